/*
 * Holds text tests, marquee captions and the update check for the main window. is_all_double_byte
 * tells whether two bytes form one double-byte character, and marquee_frames uses that to drop a
 * whole character per step. update_available compares version strings through Version.
 */
#include "ui/main/text_checks.h"

#include "script/regex_matcher.h"
#include "text/text_helpers.h"
#include "text/text_search.h"
#include "text/version.h"

namespace vokalin {

bool is_all_double_byte(std::string_view t, bool use_pattern) {
    // Blanks and the two-byte sequence are removed only to measure the length. For example, " a "
    // leaves one byte and gives false.
    const std::string stripped = replace_all(replace_all(t, " ", ""), "\xA1\xA1", "");
    const std::size_t m = stripped.size();
    if (m <= 1) return false;
    if (use_pattern) return regex_test("^[\\u4e00-\\u9fa5]{1,}$", t);
    // Bytes of t itself are tested, as many as the stripped text has.
    for (std::size_t i = 0; i < m; ++i) {
        if (static_cast<unsigned char>(t[i]) < 0x80) return false;
    }
    return true;
}

std::string marquee_full_text(std::string_view status_text) {
    return std::string(56, ' ') + std::string(status_text);
}

std::vector<std::string> marquee_frames(std::string_view full) {
    std::vector<std::string> frames;
    frames.reserve(full.size());
    std::string current(full);
    for (std::size_t step = 0; step < full.size(); ++step) {
        const bool pair = current.size() >= 2 && is_all_double_byte(current.substr(0, 2));
        // Two high bytes leave together, so a caption never splits a double-byte character. Once
        // current is empty, the min makes each erase remove nothing, so the remaining frames stay
        // empty.
        current.erase(0, std::min<std::size_t>(pair ? 2 : 1, current.size()));
        frames.push_back(current);
    }
    return frames;
}

bool update_available(std::string_view current_version, std::string_view latest_version) {
    return Version(current_version) < Version(latest_version);
}

}  // namespace vokalin

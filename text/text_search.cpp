/*
 * Searches, splits and trims byte strings that may hold GBK text. The search functions step
 * forward by whole characters from their starting point, so they do not match against the trail
 * byte of a two-byte character they have walked past. find_text and find_last_text return 1-based
 * positions with 0 for not found, and find_text also takes a 1-based start; replace_all, split_on
 * and contains_text build on these. Case folding changes only ASCII letters, so the bytes of
 * double-byte characters are always compared exactly.
 */
#include "text/text_search.h"

namespace vokalin {
namespace {

unsigned char fold(unsigned char c, bool ignore_case) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

bool matches_at(std::string_view text, std::size_t index, std::string_view needle,
                bool ignore_case) {
    // Every caller keeps index at or below text.size(), so the subtraction cannot wrap; the check
    // also rejects needles that would run past the end.
    if (needle.size() > text.size() - index) return false;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        if (fold(static_cast<unsigned char>(text[index + k]), ignore_case) !=
            fold(static_cast<unsigned char>(needle[k]), ignore_case)) {
            return false;
        }
    }
    return true;
}

constexpr char FULL_WIDTH_BLANK[] = "\xA1\xA1";

}  // namespace

std::size_t char_length(std::string_view text, std::size_t index) {
    // A byte of 0x80 or more takes two bytes, unless it is the last byte; that byte counts alone,
    // so a step never goes past the end.
    if (index + 1 < text.size() && static_cast<unsigned char>(text[index]) >= 0x80) return 2;
    return 1;
}

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t start,
                      bool ignore_case) {
    if (needle.empty()) return 0;
    // Start 0 is treated like 1, and the walk begins at start - 1 exactly as given. A start past
    // the end finds nothing.
    for (std::size_t i = start == 0 ? 0 : start - 1; i < text.size(); i += char_length(text, i)) {
        if (matches_at(text, i, needle, ignore_case)) return i + 1;
    }
    return 0;
}

std::size_t find_last_text(std::string_view text, std::string_view needle, std::size_t limit,
                           bool ignore_case) {
    // limit is a byte count, and a match must end within the first limit bytes. Example: "abab"
    // with "ab" and limit 3 gives 1, because the second "ab" ends at byte 4.
    if (needle.empty() || limit < needle.size()) return 0;
    std::size_t found = 0;
    // Scans from the start and keeps the last match, since character boundaries are only known by
    // walking forwards.
    for (std::size_t i = 0; i + needle.size() <= limit && i < text.size();
         i += char_length(text, i)) {
        if (matches_at(text, i, needle, ignore_case)) found = i + 1;
    }
    return found;
}

bool contains_text(std::string_view text, std::string_view needle, bool ignore_case) {
    return find_text(text, needle, 1, ignore_case) != 0;
}

std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement, bool ignore_case) {
    std::string out;
    std::size_t from = 0;  // 0-based index of the first byte not yet copied
    // Each search resumes after the previous replacement, so replaced text is never rescanned and
    // overlapping matches are not counted twice. An empty needle finds nothing, so the text comes
    // back unchanged.
    while (std::size_t pos = find_text(text, needle, from + 1, ignore_case)) {
        out.append(text.substr(from, pos - 1 - from));
        out.append(replacement);
        from = pos - 1 + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

std::vector<std::string> split_on(std::string_view text, std::string_view separator) {
    std::vector<std::string> items;
    // Adjacent separators give an empty item between them, but a trailing separator adds none.
    // Example: "a,,b," gives "a", "" and "b".
    if (text.empty()) return items;
    if (separator.empty()) {
        items.emplace_back(text);
        return items;
    }
    std::size_t from = 0;
    while (std::size_t pos = find_text(text, separator, from + 1)) {
        items.emplace_back(text.substr(from, pos - 1 - from));
        from = pos - 1 + separator.size();
    }
    if (from < text.size()) items.emplace_back(text.substr(from));
    return items;
}

std::string trim_blanks(std::string_view text) {
    // Walk whole characters so that a blank is never taken out of the middle of one.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        const bool blank =
            (len == 1 && text[i] == ' ') || (len == 2 && text.substr(i, 2) == FULL_WIDTH_BLANK);
        if (!blank) {
            if (begin == text.size()) begin = i;
            end = i + len;
        }
        i += len;
    }
    // Empty or all-blank text leaves begin at size and end at 0, giving an empty result.
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool is_blank_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        // Unlike trim_blanks, tabs and line breaks also count as blank here; empty text counts as
        // blank.
        const bool blank = (len == 1 && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                                         text[i] == '\n')) ||
                           (len == 2 && text.substr(i, 2) == FULL_WIDTH_BLANK);
        if (!blank) return false;
        i += len;
    }
    return true;
}

bool starts_with_text(std::string_view text, std::string_view prefix, bool ignore_case) {
    return text.size() >= prefix.size() && matches_at(text, 0, prefix, ignore_case);
}

bool ends_with_text(std::string_view text, std::string_view suffix, bool ignore_case) {
    // Compares the tail bytes directly, without walking character boundaries.
    return text.size() >= suffix.size() &&
           matches_at(text, text.size() - suffix.size(), suffix, ignore_case);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Only A to Z change, so bytes of 0x80 or more pass through as they are.
    for (auto& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c), true));
    return out;
}

}  // namespace vokalin

/*
 * Copies each character with an empty reading slot, so text and readings always keep the same
 * length. A valid mark is dropped, and its syllable goes into the slot of the Chinese character
 * just copied.
 */
#include "reading/reading_marks.h"

#include "reading/syllable.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

constexpr std::size_t LONGEST_MARK = 10;  // "[=zhuang1]"

}  // namespace

MarkedText take_reading_marks(std::u32string_view text) {
    MarkedText marked;
    marked.text.reserve(text.size());
    marked.readings.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'[' && i + 1 < text.size() && text[i + 1] == U'=' && !marked.text.empty() &&
            is_han(marked.text.back())) {
            // The ']' must lie within LONGEST_MARK characters of '['. For "[=hang2]", close is 7
            // and the syllable is "hang2".
            const std::size_t close = text.substr(i, LONGEST_MARK + 1).find(U']');
            if (close != std::u32string_view::npos) {
                std::string syllable;
                for (const char32_t c : text.substr(i + 2, close - 2)) {
                    // A non-ASCII character empties the syllable, so the check fails and the mark
                    // stays text.
                    if (c >= 0x80) {
                        syllable.clear();
                        break;
                    }
                    syllable.push_back(static_cast<char>(c));
                }
                if (is_pinyin_syllable(syllable)) {
                    marked.readings.back() = syllable;
                    // Jumps to ']', which the loop's ++i then passes. A second mark right after
                    // writes over the same slot.
                    i += close;
                    continue;
                }
            }
        }
        marked.text.push_back(text[i]);
        marked.readings.emplace_back();
    }
    return marked;
}

}  // namespace vokalin::reading

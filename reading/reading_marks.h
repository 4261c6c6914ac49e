#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// A text without its reading marks: "行[=hang2]" sets the reading of the
// character before the mark. A mark that is not a pinyin syllable with a tone
// digit 1-5, or that does not follow a Chinese character, stays text.
struct MarkedText {
    std::u32string text;
    // per character of text: the reading set for it, or empty
    std::vector<std::string> readings;
};

MarkedText take_reading_marks(std::u32string_view text);

}  // namespace vokalin::reading

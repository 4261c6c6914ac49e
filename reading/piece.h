#pragma once

#include <string>
#include <string_view>

namespace vokalin::reading {

enum class Language { mandarin, cantonese, english };

// "cmn", "yue", "en"
std::string_view language_code(Language language);

// The language of its English name ("Mandarin", "Cantonese", "English", as
// the voice table gives it); Mandarin for any other.
constexpr Language language_named(std::string_view name) {
    if (name == "Cantonese") return Language::cantonese;
    if (name == "English") return Language::english;
    return Language::mandarin;
}

// A run of a text in one language, as it is spoken.
struct Piece {
    Language language = Language::mandarin;
    // mandarin: pinyin syllables with tone digits, one blank between them
    // ("yin2 hang2"); cantonese: the characters; english: the words.
    std::string text;
    // english: the letters are spelled one by one ("K T V")
    bool spelled = false;
    // The punctuation after the piece (',' '.' '?' '!' ';' ':'), or 0 when the
    // next piece follows without a pause.
    char ending = 0;
};

}  // namespace vokalin::reading

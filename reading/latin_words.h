#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// A word in Latin letters inside Chinese text, and how it is spoken.
struct LatinWord {
    enum Kind {
        PINYIN,   // pinyin with tone digits written by the user: "ni3", "zhong1guo2"
        SPELLED,  // capitals (and digits): spelled letter by letter, "KTV", "MP3"
        ENGLISH,  // a word spoken in English, "Excel", "GitHub"
    } kind;
    std::vector<std::string> syllables;  // PINYIN: "zhong1", "guo2"
};

// token: ASCII letters, digits, and "'" or "-" between letters.
LatinWord classify_latin(std::string_view token);

// "KTV" -> "K T V"
std::string spell_out(std::string_view token);

}  // namespace vokalin::reading

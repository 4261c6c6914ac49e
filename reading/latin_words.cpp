#include "reading/latin_words.h"

#include "reading/syllable.h"

namespace vokalin::reading {
namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "zhong1guo2" -> {"zhong1", "guo2"}; empty when it is not all pinyin in
// lower case (a capital makes "A4" a paper size, not the syllable a4). A
// syllable is taken whole up to its tone digit, so "xian1" stays one syllable.
std::vector<std::string> pinyin_syllables(std::string_view token) {
    std::vector<std::string> syllables;
    std::string current;
    for (const char c : token) {
        if (is_lower(c)) {
            current.push_back(c);
        } else if (c >= '1' && c <= '5' && !current.empty()) {
            current.push_back(c);
            if (!is_pinyin_syllable(current)) return {};
            syllables.push_back(std::move(current));
            current.clear();
        } else {
            return {};
        }
    }
    if (!current.empty()) return {};
    return syllables;
}

}  // namespace

LatinWord classify_latin(std::string_view token) {
    if (auto syllables = pinyin_syllables(token); !syllables.empty())
        return {LatinWord::PINYIN, std::move(syllables)};
    bool has_lower = false;
    bool has_letter = false;
    for (const char c : token) {
        has_lower = has_lower || is_lower(c);
        has_letter = has_letter || is_upper(c) || is_lower(c);
    }
    if (has_letter && !has_lower) return {LatinWord::SPELLED, {}};
    return {LatinWord::ENGLISH, {}};
}

std::string spell_out(std::string_view token) {
    std::string out;
    for (const char c : token) {
        if (!is_upper(c) && !is_lower(c) && !is_digit(c)) continue;
        if (!out.empty()) out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

}  // namespace vokalin::reading

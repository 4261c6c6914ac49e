#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// One character of a text as it will be read, after numbers and signs have
// become Chinese words.
struct Unit {
    char32_t ch;
    // Index in the normalizer's input of the character this one comes from
    // (for the characters of a number: its first character).
    std::uint32_t source;
    // The character came from a number or sign (not written by the user).
    bool generated = false;
    // A 一 (or 不) that keeps its own tone whatever follows: digits read one by
    // one, ordinals, 十一, 三点一.
    bool keep_tone = false;
};

// Numbers, dates, times, percentages, currencies, units, signs and full-width
// forms become Chinese characters; everything else (Chinese text, Latin
// letters, punctuation, blanks) passes through as it is. Digits written right
// after a Latin letter ("ni3", "MP3") are left alone.
std::vector<Unit> normalize(std::u32string_view text);

}  // namespace vokalin::reading

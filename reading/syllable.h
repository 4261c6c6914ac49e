#pragma once

#include <string_view>

namespace vokalin::reading {

// A Mandarin syllable without its tone, in lower case with "v" for ü: "hang",
// "lve"; "r" after it for erhua is not part of it.
bool is_pinyin_base(std::string_view base);

// A syllable with its tone digit 1-5 (5 the neutral tone): "hang2", "nv3".
bool is_pinyin_syllable(std::string_view syllable);

// The tone digit of a syllable ("hang2" -> 2), 0 when it has none.
int tone_of(std::string_view syllable);

}  // namespace vokalin::reading

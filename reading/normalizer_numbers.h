#pragma once

// Reading numbers as Chinese characters: whole numbers with 万 and 亿,
// decimals, and digits one by one.

#include <cstddef>
#include <string_view>
#include <vector>

#include "reading/normalizer.h"

namespace vokalin::reading::detail {

// Where the generated characters go, and the input character they come from.
struct Output {
    std::vector<Unit>& units;
    std::size_t source = 0;

    void say(char32_t c, bool keep_tone = false);
    void say(std::u32string_view word);
    // A character of the input that stays as it is.
    void keep(char32_t c, std::size_t index);
};

struct NumberStyle {
    bool ordinal = false;           // 第二千: never 两
    bool lone_liang = false;        // a number that is just 2 is 两 (2个 两个)
    bool lone_one_changes = false;  // a number that is just 1 changes tone (1个 一个 yí gè)
};

// Whole numbers above 16 digits are read digit by digit.
inline constexpr std::size_t MAX_GROUPED_DIGITS = 16;

// digits: ASCII digits, any count, leading zeros allowed.
void read_integer(Output& out, std::string_view digits, NumberStyle style = {});
void read_decimal(Output& out, std::string_view whole, std::string_view fraction);
// One character a digit; 1 is 幺 in codes and phone numbers, else 一 keeping its tone.
void read_digits(Output& out, std::string_view digits, bool yao);

}  // namespace vokalin::reading::detail

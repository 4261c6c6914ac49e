#pragma once

// The words and signs the normalizer knows: units, currencies and the words
// around a number that tell how it is read.

#include <cstddef>
#include <span>
#include <string_view>

#include "reading/normalizer_text.h"

namespace vokalin::reading::detail {

enum class UnitKind {
    counted,      // 两 before it: 2kg 两千克
    temperature,  // a minus before the number is 零下
    power,        // ² ³ after a bare number
};

struct UnitWord {
    std::u32string_view symbol;
    std::u32string_view reading;
    UnitKind kind = UnitKind::counted;
};

struct CurrencySign {
    std::u32string_view symbol;
    std::u32string_view reading;
    bool yuan = false;  // amounts with one or two decimals are read in 元, 角 and 分
};

// 100 for %, 1000 for ‰, 10000 for ‱, else 0.
int per_base(char32_t c);

// The longest unit written at i that does not run on into a Latin word; its
// length goes to length.
const UnitWord* unit_at(const Text& text, std::size_t i, std::size_t& length);
// The longest currency sign at i.
const CurrencySign* currency_at(const Text& text, std::size_t i);

// Words after a number that count something: a lone 2 before them is 两.
extern const std::span<const std::u32string_view> MEASURE_WORDS;
// Words that start like a measure word but are not one (年级, 分之).
extern const std::span<const std::u32string_view> NOT_MEASURE_WORDS;
// Hours: 2点 is 两点 but the 一 of 1点 keeps its tone.
extern const std::span<const std::u32string_view> HOUR_WORDS;
// Words before a number that make it a code read digit by digit.
extern const std::span<const std::u32string_view> CODE_CONTEXT_WORDS;
// Words after a number of three or more digits that make it a code (302房间).
extern const std::span<const std::u32string_view> CODE_SUFFIX_WORDS;
// Words before a number after which a minus is 零下.
extern const std::span<const std::u32string_view> TEMPERATURE_WORDS;
// Words around two numbers that make them a score (3:2, 3-2).
extern const std::span<const std::u32string_view> SCORE_BEFORE_WORDS;
extern const std::span<const std::u32string_view> SCORE_AFTER_WORDS;
// Words after "2000年" that make it a duration, not a year.
extern const std::span<const std::u32string_view> DURATION_AFTER_YEAR_WORDS;
// Words that make a number with a leading zero a date or an hour (03月).
extern const std::span<const std::u32string_view> DATE_WORDS;
// Words before a number of one to four digits followed by 年 that make it a year.
extern const std::span<const std::u32string_view> ERA_WORDS;
// Characters skipped when looking for a context word before a number (电话：).
extern const std::u32string_view CONTEXT_FILLERS;

}  // namespace vokalin::reading::detail

#pragma once

// The pass over the text that finds number patterns and says them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/normalizer.h"
#include "reading/normalizer_numbers.h"
#include "reading/normalizer_tables.h"
#include "reading/normalizer_text.h"

namespace vokalin::reading::detail {

// A number with what is written around it: sign, currency, percent, unit.
struct Term {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t number_end = 0;
    char32_t sign = 0;  // '-', '+', U'±' or 0
    const CurrencySign* currency = nullptr;
    bool currency_said = false;
    std::string whole;
    std::string fraction;
    bool point = false;
    std::size_t magnitude_end = 0;  // 万 or 亿 kept before the unit or currency (180万km², ¥3万)
    int per = 0;                    // 100, 1000 or 10000 for %, ‰, ‱
    const UnitWord* unit = nullptr;
    bool yuan = false;  // an amount in 元 with its decimals

    bool plain() const { return currency == nullptr && per == 0 && unit == nullptr && !yuan; }
};

// How a term is said inside a larger pattern.
struct TermReading {
    NumberStyle style;
    bool temperature = false;
    int per = 0;  // said when the term has none of its own (the 3 of 3-5%)
    bool hide_currency = false;
};

// A time of day, 21:30 or 21:30:15.
struct Clock {
    bool valid = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::size_t end = 0;
};

class Reader {
  public:
    Reader(const Text& text, std::vector<Unit>& units) : text_(text), out_{units} {}
    void run();

  private:
    // normalizer.cpp: what starts at a character; numbers and what joins them
    std::size_t step(std::size_t i);
    std::size_t digit_run(std::size_t i);
    std::size_t glued(std::size_t i);
    std::size_t numbers(std::size_t i, NumberStyle style);
    std::size_t ratio(const Term& first, char32_t connector);
    std::size_t fraction(const Term& numerator);
    std::size_t range(const Term& first, NumberStyle style);

    // normalizer_patterns.cpp: signs before and between numbers
    std::size_t sign_or_operator(std::size_t i);
    std::size_t operator_word(std::size_t i);
    std::size_t range_after_word(std::size_t i);
    bool operand_before(std::size_t i) const;
    bool operand_after(std::size_t i) const;

    // normalizer.cpp: a number with its sign, currency, percent sign and unit
    bool parse_term(std::size_t i, Term& term);
    std::size_t parse_number(std::size_t i, Term& term);
    void attach_currency(Term& term, const CurrencySign* currency);
    void say_term(const Term& term, const TermReading& how);
    void say_sign(char32_t sign, bool temperature);
    void say_yuan(const Term& term);
    NumberStyle style_for(const Term& term, NumberStyle base) const;
    bool temperature_of(const Term& term) const;

    // normalizer_patterns.cpp: years, dates, times, codes and phone numbers
    std::size_t year(std::size_t i);
    std::size_t date(std::size_t i);
    std::size_t time(std::size_t i);
    std::size_t dotted(std::size_t i);
    std::size_t code(std::size_t i);
    std::size_t phone(std::size_t i);
    std::size_t phone_abroad(std::size_t i);
    Clock clock_at(std::size_t i) const;
    void say_clock(const Clock& clock, std::size_t source);

    // normalizer.cpp: what is written around a number
    bool counted_at(std::size_t i) const;
    bool liang_at(std::size_t i) const;
    bool quantity_at(std::size_t i) const;
    bool context_before(std::size_t i, std::span<const std::u32string_view> words) const;
    int value(std::size_t from, std::size_t to) const;  // short runs only
    void keep(std::size_t from, std::size_t to);

    const Text& text_;
    Output out_;
    // Thousands grouping is known to fail for runs that start before this.
    std::size_t grouping_fails_before_ = 0;
    // Where the last Latin unit or "x" that was said ends: digits after it are a
    // new number (1h30min, 2x3), not part of a Latin word.
    std::size_t latin_said_end_ = 0;
};

}  // namespace vokalin::reading::detail

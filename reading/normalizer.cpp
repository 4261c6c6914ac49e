/*
 * Turns folded text into the units to be read, one step at a time. Reader::run asks step for the
 * end of what it read at i; when nothing matched, it keeps the original character and moves one
 * on. Digits go through digit_run, which tries the glued, ordinal and pattern readers before
 * numbers. numbers parses a Term (sign, currency, digits, magnitude, unit or per sign) with
 * parse_term, then says it as a ratio, fraction, range or lone term through say_term. Each spoken
 * character takes the source index set on out_ just before it is said, and latin_said_end_ and
 * grouping_fails_before_ carry state from one step to the next.
 */
#include "reading/normalizer.h"

#include <cstdint>
#include <limits>
#include <string>

#include "reading/normalizer_reader.h"

namespace vokalin::reading {

namespace detail {

void Reader::run() {
    std::size_t i = 0;
    while (i < text_.size()) {
        const std::size_t next = step(i);
        // A step that returns 0, or an index not past i, read nothing; the else branch then still
        // advances one character, so the loop always ends.
        if (next > i) {
            i = next;
        } else {
            out_.keep(text_.original(i), i);
            ++i;
        }
    }
}

// Chooses a reader by the character at i; each returns the end of what it consumed, or 0. A
// currency sign is read as a number only when a digit follows it, directly or after one blank ("¥
// 100"); otherwise 0 leaves the sign to run.
std::size_t Reader::step(std::size_t i) {
    const char32_t c = text_.at(i);
    if (text_.digit(i)) return digit_run(i);
    if (is_sign(c)) return sign_or_operator(i);
    if (const CurrencySign* currency = currency_at(text_, i)) {
        std::size_t k = i + currency->symbol.size();
        if (text_.blank(k)) ++k;
        return text_.digit(k) ? numbers(i, {}) : 0;
    }
    if (is_range_dash(c)) return range_after_word(i);
    return operator_word(i);
}

std::size_t Reader::digit_run(std::size_t i) {
    // A digit right after Latin letters belongs to that word, unless those letters were a unit
    // that say_term just read and that ends exactly here (latin_said_end_).
    if (text_.latin(i - 1) && i != latin_said_end_) return glued(i);
    if (text_.before(i) == U'第') return numbers(i, NumberStyle{.ordinal = true});
    // The patterns are tried in this order and the first non-zero end wins; only when none matches
    // is the run read as a plain number.
    for (auto pattern :
         {&Reader::year, &Reader::date, &Reader::time, &Reader::dotted, &Reader::code}) {
        if (const std::size_t end = (this->*pattern)(i)) return end;
    }
    return numbers(i, {});
}

// Digits that belong to a Latin word or to pinyin: MP3, ni3, v1.2.
std::size_t Reader::glued(std::size_t i) {
    // The digit run and any further ".digits" runs are kept as written, so "v1.2" stays one piece.
    std::size_t end = text_.run_end(i);
    while (text_.at(end) == '.' && text_.digit(end + 1)) end = text_.run_end(end + 1);
    keep(i, end);
    return end;
}

// A number, signed or not, and what follows it: a ratio, a fraction, a range.
std::size_t Reader::numbers(std::size_t i, NumberStyle style) {
    Term first;
    // No digit where the term should start: the 0 makes run keep the character.
    if (!parse_term(i, first)) return 0;
    const std::size_t e = first.end;
    if (first.plain() && text_.at(e) == ':' && text_.digit(e + 1)) return ratio(first, ':');
    // 1-2 is read as a score (一比二) only with a score word before the first number (up to two
    // fillers between) or right after the second, after at most one blank; otherwise the dash may
    // still start a range below.
    if (first.plain() && !first.point && text_.at(e) == '-' && text_.digit(e + 1)) {
        std::size_t after = text_.run_end(e + 1);
        if (text_.blank(after)) ++after;
        if (context_before(first.start, SCORE_BEFORE_WORDS) ||
            text_.starts_with_any(after, SCORE_AFTER_WORDS)) {
            return ratio(first, '-');
        }
    }
    // A slash outside a formula may make a fraction; when fraction declines, the range and the
    // plain reading are still tried.
    if (first.plain() && !first.point && text_.at(e) == '/' && !text_.in_formula(e)) {
        if (const std::size_t end = fraction(first)) return end;
    }
    if (const std::size_t end = range(first, style)) return end;
    TermReading how;
    how.style = style_for(first, style);
    how.temperature = temperature_of(first);
    say_term(first, how);
    return first.end;
}

// Says the first number, then 比 and each following number for as long as the connector and a digit
// follow: 1:2:3 reads 一比二比三. A dash joins only two numbers. Each 比 takes the connector's index as
// its source.
std::size_t Reader::ratio(const Term& first, char32_t connector) {
    out_.source = first.start;
    say_sign(first.sign, false);
    if (first.point) {
        read_decimal(out_, first.whole, first.fraction);
    } else {
        read_integer(out_, first.whole);
    }
    std::size_t k = first.end;
    while (text_.at(k) == connector && text_.digit(k + 1)) {
        Term next;
        const std::size_t end = parse_number(k + 1, next);
        out_.source = k;
        out_.say(U'比');
        out_.source = k + 1;
        if (next.point) {
            read_decimal(out_, next.whole, next.fraction);
        } else {
            read_integer(out_, next.whole);
        }
        k = end;
        if (connector == '-') break;
    }
    return k;
}

std::size_t Reader::fraction(const Term& numerator) {
    const std::size_t from = numerator.end + 1;
    // The denominator is the digit run after the slash; one starting with 0 is not taken as a
    // fraction.
    if (!text_.digit(from) || text_.at(from) == '0') return 0;
    const std::size_t to = text_.run_end(from);
    const char32_t after = text_.at(to);
    // A denominator followed by another slash, point or colon and a digit is not a fraction
    // (3/8/2025, 1/2.5).
    if ((after == '/' || after == '.' || after == ':') && text_.digit(to + 1)) return 0;
    // the middle of 3/8/2025
    if (text_.before(numerator.start) == '/' && text_.digit(numerator.start - 2)) return 0;
    out_.source = numerator.start;
    say_sign(numerator.sign, false);
    // The denominator is said first: 3/8 reads 八分之三, with any sign before it.
    read_integer(out_, text_.digits(from, to));
    out_.say(U"分之");
    read_integer(out_, numerator.whole);
    return to;
}

// 3-5, 3~5个, 3%-5%, -5~3℃, ¥3-5.
std::size_t Reader::range(const Term& first, NumberStyle style) {
    std::size_t s = first.end;
    // One blank may stand before a range dash such as ~; a plain '-' must follow the number
    // directly, stay outside a formula and have a digit or currency sign after it.
    if (text_.blank(s) && is_range_dash(text_.at(s + 1))) ++s;
    const char32_t sep = text_.at(s);
    std::size_t b = s + 1;
    if (sep == '-') {
        if (s != first.end || text_.in_formula(s)) return 0;
        if (!text_.digit(b) && currency_at(text_, b) == nullptr) return 0;
    } else if (is_range_dash(sep)) {
        // After a range dash, one blank may also stand before the second number.
        if (text_.blank(b)) ++b;
    } else {
        return 0;
    }
    Term second;
    if (!parse_term(b, second)) return 0;
    // A currency written only on the first number applies to both: in ¥3-5, both ends are amounts
    // of that currency.
    if (first.currency != nullptr && second.currency == nullptr) {
        attach_currency(second, first.currency);
    }
    const Term& start = first;
    const NumberStyle second_style = style_for(second, style);
    NumberStyle first_style = style;
    // The first number takes its 两 rule from the second, whose measure word follows both: 2-3个
    // reads 两到三个.
    first_style.lone_liang = second_style.lone_liang;
    const bool temperature = temperature_of(first) || temperature_of(second);

    TermReading how;
    how.style = first_style;
    how.temperature = temperature;
    // Each end takes the other's per sign when it has none, so 3-5% reads 百分之三到百分之五.
    how.per = second.per;
    // When both ends carry the same currency, it is said only once, after the second number.
    how.hide_currency = second.currency == first.currency;
    say_term(start, how);
    // Blanks around the dash are kept as written, and the dash itself becomes 到.
    keep(first.end, s);
    out_.source = s;
    out_.say(U'到');
    keep(s + 1, b);
    how.style = second_style;
    how.per = first.per;
    how.hide_currency = false;
    say_term(second, how);
    return second.end;
}

// A number with what is written around it: its sign, currency, percent sign, unit.

bool Reader::parse_term(std::size_t i, Term& term) {
    term = Term{};
    term.start = i;
    // An optional sign, then an optional currency sign with one blank after it, may come before
    // the digits; with no digit there, the term fails.
    std::size_t k = i;
    if (is_sign(text_.at(k))) term.sign = text_.at(k++);
    const CurrencySign* currency = currency_at(text_, k);
    if (currency != nullptr) {
        k += currency->symbol.size();
        if (text_.blank(k)) ++k;  // ¥ 100
    }
    if (!text_.digit(k)) return false;
    term.end = parse_number(k, term);
    // With a currency, attach_currency settles the magnitude characters and the end; no unit or
    // per sign is looked for.
    if (currency != nullptr) {
        attach_currency(term, currency);
        return true;
    }
    // 180万km²: the 万 stays between the number and its unit
    std::size_t m = term.end;
    while (m - term.end < 2 && (text_.at(m) == U'万' || text_.at(m) == U'亿')) ++m;
    // At most two 万 or 亿 may stand between number and unit, and one blank may follow them only
    // when the next character is not blank as well.
    std::size_t s = m;
    if (text_.blank(s) && !text_.blank(s + 1)) ++s;
    // A per sign counts only right after the digits, with no 万 between; the term then ends just
    // past it.
    if (const int per = per_base(text_.at(s)); per != 0 && m == term.end) {
        term.per = per;
        term.end = s + 1;
        return true;
    }
    std::size_t length = 0;
    if (const UnitWord* unit = unit_at(text_, s, length)) {
        // A one-letter unit after a blank that follows Latin text is not taken, unless that Latin
        // text was itself just said as a unit.
        const bool letter = length == 1 && is_ascii_letter(unit->symbol[0]);
        const bool after_word =
            text_.blank(i - 1) && text_.latin(i - 2) && i - 1 != latin_said_end_;
        // "iPhone 5s" has no seconds
        if (!letter || !after_word) {
            term.unit = unit;
            // Only with a unit does the term take in the 万 or 亿 characters; without one they stay
            // outside the term and run keeps them as text.
            term.magnitude_end = m;
            term.end = s + length;
            return true;
        }
    }
    const std::size_t decimals = term.fraction.size();
    // 元 right after a decimal with one or two places makes a price, read by say_yuan, and the 元
    // joins the term.
    if (text_.at(term.end) == U'元' && term.point && decimals >= 1 && decimals <= 2) {
        term.yuan = true;
        term.end += 1;
    }
    return true;
}

std::size_t Reader::parse_number(std::size_t i, Term& term) {
    const std::size_t run = text_.run_end(i);
    std::size_t whole_end = run;
    // Comma grouping is tried only when the first run has at most three digits, and only from
    // where a grouping last failed onwards, so the numbers inside a failed list are not scanned
    // again.
    if (run - i <= 3 && i >= grouping_fails_before_ && text_.original(run) == ',' &&
        text_.digit(run + 1)) {
        std::size_t g = run;
        bool grouped = true;
        while (text_.original(g) == ',' && text_.digit(g + 1)) {
            const std::size_t group_end = text_.run_end(g + 1);
            // Each group after a comma needs exactly three digits: 1,234,567 is one number, while
            // in 1,23 the grouping fails and the comma is left to run.
            if (group_end - (g + 1) != 3) {
                grouped = false;
                grouping_fails_before_ = group_end;
                break;
            }
            g = group_end;
        }
        if (grouped) whole_end = g;
    }
    term.whole = text_.digits(i, whole_end);
    std::size_t end = whole_end;
    // A point counts only with a digit after it, so in "3." the number ends at the 3.
    if (text_.at(end) == '.' && text_.digit(end + 1)) {
        const std::size_t fraction_end = text_.run_end(end + 1);
        term.fraction = text_.digits(end + 1, fraction_end);
        term.point = true;
        end = fraction_end;
    }
    term.number_end = end;
    term.magnitude_end = end;
    return end;
}

// ¥3万元: the 万 stays, the 元 is already written, so ¥ says nothing.
void Reader::attach_currency(Term& term, const CurrencySign* currency) {
    // Up to two 万, 亿, 千 or 百 after the number stay with it as its magnitude. The currency counts
    // as written when its reading follows them, or, for a yuan currency, 元, 块 or 圆 does; it is
    // then not said again.
    term.currency = currency;
    std::size_t m = term.number_end;
    while (m - term.number_end < 2 && (text_.at(m) == U'万' || text_.at(m) == U'亿' ||
                                       text_.at(m) == U'千' || text_.at(m) == U'百')) {
        ++m;
    }
    term.magnitude_end = m;
    const char32_t after = text_.at(m);
    const bool yuan_written = after == U'元';
    const bool written = text_.starts_with(m, currency->reading) ||
                         (currency->yuan && (yuan_written || after == U'块' || after == U'圆'));
    const std::size_t decimals = term.fraction.size();
    // A yuan price needs no magnitude and one or two decimals, with 元 either unwritten or written
    // as 元: ¥12.50 and ¥12.50元 both read 十二点五元, while in ¥12.5块 the number reads as a plain
    // decimal and the 块 stays.
    term.yuan = currency->yuan && m == term.number_end && term.point && decimals >= 1 &&
                decimals <= 2 && (!written || yuan_written);
    term.currency_said = !written && !term.yuan;
    // A written 元 of a price joins the term, so it is not said twice.
    term.end = term.yuan && written ? m + 1 : m;
}

void Reader::say_term(const Term& term, const TermReading& how) {
    // The sign, per word and number point at the term's start; when magnitude characters follow,
    // the source moves to the last of them for the unit and currency readings.
    out_.source = term.start;
    say_sign(term.sign, how.temperature);
    // A term's own per sign wins over one passed from the other end of a range.
    switch (term.per != 0 ? term.per : how.per) {
        case 100:
            out_.say(U"百分之");
            break;
        case 1000:
            out_.say(U"千分之");
            break;
        case 10000:
            out_.say(U"万分之");
            break;
        default:
            break;
    }
    if (term.yuan) {
        say_yuan(term);
    } else if (term.point) {
        read_decimal(out_, term.whole, term.fraction);
    } else {
        read_integer(out_, term.whole, how.style);
    }
    keep(term.number_end, term.magnitude_end);
    if (term.magnitude_end > term.number_end) out_.source = term.magnitude_end - 1;
    if (term.unit != nullptr) {
        out_.say(term.unit->reading);
        // Marks where the unit's letters end, so digits right there are not glued to them.
        latin_said_end_ = term.end;
    }
    if (term.currency != nullptr && term.currency_said && !how.hide_currency) {
        out_.say(term.currency->reading);
    }
}

void Reader::say_sign(char32_t sign, bool temperature) {
    // For temperatures, - and + read 零下 and 零上 rather than 负 and 正.
    if (sign == '-') out_.say(temperature ? U"零下" : U"负");
    if (sign == '+') out_.say(temperature ? U"零上" : U"正");
    if (sign == U'±') out_.say(U"正负");
}

// An amount in 元 as a newsreader says it: 12.5元 十二点五元, 1234.50元
// 一千二百三十四点五元, 3.00元 三元 (the zeros a price is written with are not said).
void Reader::say_yuan(const Term& term) {
    const NumberStyle counted{.lone_liang = true, .lone_one_changes = true};
    // Trailing zeros of the decimals are dropped; with none left, the whole is read as counted, so
    // 2.00元 reads 两元.
    std::string fraction = term.fraction;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty())
        read_integer(out_, term.whole, counted);
    else
        read_decimal(out_, term.whole, fraction);
    out_.say(U'元');
}

NumberStyle Reader::style_for(const Term& term, NumberStyle base) const {
    const bool unit_counts = term.unit != nullptr && term.unit->kind == UnitKind::counted;
    // A number counts something when it has a currency or is a price, has a counted unit, or is
    // plain with a measure word after it. Counted numbers say 两 for a lone 2, and a lone 1 may
    // change tone for them or with a temperature unit.
    const bool counted = term.currency != nullptr || term.yuan || unit_counts ||
                         (term.plain() && counted_at(term.end));
    // liang_at also accepts hour words after a plain number.
    base.lone_liang = counted || (term.plain() && liang_at(term.end));
    base.lone_one_changes =
        counted || (term.unit != nullptr && term.unit->kind == UnitKind::temperature);
    return base;
}

bool Reader::temperature_of(const Term& term) const {
    // A unit decides alone. Without one, 度 right after a plain number, or a temperature word
    // before it (through up to two fillers), marks a temperature.
    if (term.unit != nullptr) return term.unit->kind == UnitKind::temperature;
    return (term.plain() && text_.at(term.end) == U'度') ||
           context_before(term.start, TEMPERATURE_WORDS);
}

bool Reader::counted_at(std::size_t i) const {
    if (text_.blank(i)) ++i;
    // Excluded words are checked first, so a text matching both lists is not counted.
    if (text_.starts_with_any(i, NOT_MEASURE_WORDS)) return false;
    return text_.starts_with_any(i, MEASURE_WORDS);
}

bool Reader::liang_at(std::size_t i) const {
    return counted_at(i) || text_.starts_with_any(text_.blank(i) ? i + 1 : i, HOUR_WORDS);
}

// Whether what follows a number makes it an amount rather than a code.
bool Reader::quantity_at(std::size_t i) const {
    // An amount has a measure or hour word, a per sign or a unit after it, with one blank allowed
    // first.
    if (liang_at(i)) return true;
    if (text_.blank(i)) ++i;
    std::size_t length = 0;
    return per_base(text_.at(i)) != 0 || unit_at(text_, i, length) != nullptr;
}

bool Reader::context_before(std::size_t i, std::span<const std::u32string_view> words) const {
    // The words must end at i, or before one or two filler characters; the search stops at the
    // text's start or at the first non-filler.
    for (int skipped = 0;; ++skipped) {
        if (text_.ends_with_any(i, words)) return true;
        if (skipped == 2 || i == 0 ||
            CONTEXT_FILLERS.find(text_.at(i - 1)) == std::u32string_view::npos) {
            return false;
        }
        --i;
    }
}

int Reader::value(std::size_t from, std::size_t to) const {
    int v = 0;
    // At most nine digits are taken, so v stays below 10^9 and fits an int.
    for (std::size_t k = from; k < to && k - from < 9; ++k) {
        v = v * 10 + static_cast<int>(text_.at(k) - '0');
    }
    return v;
}

void Reader::keep(std::size_t from, std::size_t to) {
    // Copies the original characters of [from, to) with their own indices, which Output::keep
    // marks as not generated.
    for (std::size_t k = from; k < to; ++k) out_.keep(text_.original(k), k);
}

}  // namespace detail

std::vector<Unit> normalize(std::u32string_view text) {
    std::vector<Unit> units;
    try {
        // Room for one unit per input character; spoken numbers may still grow the vector.
        units.reserve(text.size());
        const detail::Text folded(text);
        detail::Reader(folded, units).run();
    } catch (...) {
        // Out of memory: the text as it is, or nothing.
        units.clear();
        // On an exception, the text passes through as it is, each character with its own index
        // clamped to the uint32_t range; if even that throws, the result is empty.
        try {
            constexpr std::size_t MAX = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t i = 0; i < text.size(); ++i) {
                units.push_back(Unit{text[i], static_cast<std::uint32_t>(i < MAX ? i : MAX)});
            }
        } catch (...) {
            units.clear();
        }
    }
    return units;
}

}  // namespace vokalin::reading

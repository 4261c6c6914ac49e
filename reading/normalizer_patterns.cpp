// Numbers that are not amounts (years, dates, times of day, versions and
// addresses, codes and phone numbers) and the signs around numbers (负5, 3+5=8,
// 5>3, 1920x1080).

#include <string>

#include "reading/normalizer_reader.h"

namespace vokalin::reading::detail {

namespace {

// Accepts an ASCII hyphen or any character is_range_dash accepts. year() and time() say such a
// separator as 到, while 至 and 到 written out are kept as they are.
bool range_sign(char32_t c) {
    return c == '-' || is_range_dash(c);
}

// A half-open span [from, to) built with run_end, so it covers one digit run. size() is its digit
// count, and it is zero when from is not on a digit.
struct Run {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t size() const { return to - from; }
};

// Bounds the runs array in phone(): collection stops at the sixth group even when more groups
// follow.
constexpr int MAX_PHONE_RUNS = 6;

}  // namespace

// 2025年, 公元前221年, 2025-2026年, 1998-2002.
std::size_t Reader::year(std::size_t i) {
    // Exactly four digits led by 1 or 2, so any value from 1000 to 2999.
    const auto year_like = [this](std::size_t from, std::size_t to) {
        return to - from == 4 && (text_.at(from) == '1' || text_.at(from) == '2');
    };
    const std::size_t e = text_.run_end(i);
    // A number right after 公元 or 公元前 may have fewer than four digits (公元前221年) and still be a
    // year, but only when 年 follows directly.
    const bool era = text_.ends_with_any(i, ERA_WORDS) && e - i <= 4;
    if (!year_like(i, e) && !era) return 0;
    // With 年 the year is said one character per digit, unless a duration word follows (2000年来,
    // 2000年左右), which leaves it as an amount. After 公元 the duration check is skipped. Only the
    // digits are consumed; 年 stays for the next step.
    if (text_.at(e) == U'年' && (era || !text_.starts_with_any(e + 1, DURATION_AFTER_YEAR_WORDS))) {
        out_.source = i;
        read_digits(out_, text_.digits(i, e), false);
        return e;
    }
    // A range needs a four-digit first year, so an era year without 年 stops here.
    if (!year_like(i, e)) return 0;
    const std::size_t s = e;
    const bool sign = range_sign(text_.at(s));
    // The separator may be a hyphen, a range dash, or 至 or 到 written out; anything else ends the
    // match.
    if (!sign && text_.at(s) != U'至' && text_.at(s) != U'到') return 0;
    const std::size_t b = s + 1;
    const std::size_t be = text_.run_end(b);
    // The second year must be strictly later: 2025-2026 passes, while 2026-2025 and 2025-2025 do
    // not.
    if (!year_like(b, be) || value(b, be) <= value(i, e)) return 0;
    // Without a closing 年, only a dash range inside 1900 to 2099 counts. It is refused when the
    // text goes on like a date (1998-2002-05) or a quantity follows. So 1998-2002 passes and
    // 1850-1900 does not.
    if (text_.at(be) != U'年') {
        const char32_t after = text_.at(be);
        const bool date_goes_on =
            (range_sign(after) || after == '/' || after == '.' || after == ':') &&
            text_.digit(be + 1);
        if (!sign || value(i, e) < 1900 || value(b, be) > 2099 || date_goes_on || quantity_at(be)) {
            return 0;
        }
    }
    out_.source = i;
    read_digits(out_, text_.digits(i, e), false);
    // A dash is spoken as 到 and credited to the dash's index; a written 至 or 到 is kept as it
    // stands.
    if (sign) {
        out_.source = s;
        out_.say(U'到');
    } else {
        out_.keep(text_.original(s), s);
    }
    out_.source = b;
    read_digits(out_, text_.digits(b, be), false);
    return be;
}

// 2025-03-08, 2025/3/8, 2025.3.8.
std::size_t Reader::date(std::size_t i) {
    // Only a four-digit run led by 1 or 2 can start a date.
    const std::size_t e = text_.run_end(i);
    if (e - i != 4 || (text_.at(i) != '1' && text_.at(i) != '2')) return 0;
    const char32_t sep = text_.at(e);
    if (sep != '-' && sep != '/' && sep != '.') return 0;
    const Run month{e + 1, text_.run_end(e + 1)};
    // The month has one or two digits and must be followed by the same separator that follows the
    // year, so 2025-3/8 is no date.
    if (month.size() < 1 || month.size() > 2 || text_.at(month.to) != sep) return 0;
    const Run day{month.to + 1, text_.run_end(month.to + 1)};
    if (day.size() < 1 || day.size() > 2) return 0;
    const int m = value(month.from, month.to);
    const int d = value(day.from, day.to);
    // The day is checked only against 31, whatever the month.
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    const char32_t after = text_.at(day.to);
    // A further group after the day, such as 2025.3.8.1 or a digit after a colon, means something
    // other than a date, so nothing is taken.
    if ((after == sep || after == '.' || after == ':') && text_.digit(day.to + 1)) return 0;
    out_.source = i;
    // The year is read digit by digit, and month and day as whole numbers (read_integer accepts
    // the leading zero of 03). So 2025-03-08 gives the year digits, 年, 三月, 八日.
    read_digits(out_, text_.digits(i, e), false);
    out_.say(U'年');
    read_integer(out_, text_.digits(month.from, month.to));
    out_.say(U'月');
    read_integer(out_, text_.digits(day.from, day.to));
    // 日 is added only when the text does not already write 日 or 号. Those are not consumed, so they
    // are said once, from the text.
    if (after != U'日' && after != U'号') out_.say(U'日');
    return day.to;
}

Clock Reader::clock_at(std::size_t i) const {
    Clock clock;
    const Run hour{i, text_.run_end(i)};
    // Needs an hour of one or two digits, a colon, then exactly two minute digits; anything else
    // returns the clock with valid still false.
    if (hour.size() < 1 || hour.size() > 2 || text_.at(hour.to) != ':') return clock;
    const Run minute{hour.to + 1, text_.run_end(hour.to + 1)};
    if (minute.size() != 2) return clock;
    clock.hour = value(hour.from, hour.to);
    clock.minute = value(minute.from, minute.to);
    clock.end = minute.to;
    // Seconds are optional, but a colon followed by a digit commits to them: 9:05:7 is rejected
    // outright rather than read as 9:05.
    if (text_.at(minute.to) == ':' && text_.digit(minute.to + 1)) {
        const Run second{minute.to + 1, text_.run_end(minute.to + 1)};
        if (second.size() != 2) return clock;
        clock.second = value(second.from, second.to);
        clock.end = second.to;
    }
    const char32_t after = text_.at(clock.end);
    // Yet another ':' or '.' group, as in 1:23:45.6, rejects the whole clock.
    if ((after == ':' || after == '.') && text_.digit(clock.end + 1)) return clock;
    // Hour 24 is allowed so 24:00 reads, though nothing then limits the minutes to zero.
    clock.valid = clock.hour <= 24 && clock.minute <= 59 && clock.second <= 59;
    return clock;
}

void Reader::say_clock(const Clock& clock, std::size_t source) {
    // For minutes and seconds: 0 is 零, 1 to 9 get a leading 零 (9:05 becomes 九点零五分), and 10 and up
    // are whole numbers.
    const auto two_digits = [this](int v) {
        if (v == 0) {
            out_.say(U'零');
        } else if (v < 10) {
            out_.say(U'零');
            read_digits(out_, std::to_string(v), false);
        } else {
            read_integer(out_, std::to_string(v));
        }
    };
    out_.source = source;
    // lone_liang makes 2:30 start with 两点.
    read_integer(out_, std::to_string(clock.hour), NumberStyle{.lone_liang = true});
    out_.say(U'点');
    // 8:00 and 8:00:00 are just 八点. A zero minute with nonzero seconds is still said: 9:00:15
    // becomes 九点零分十五秒.
    if (clock.minute == 0 && clock.second == 0) return;
    two_digits(clock.minute);
    out_.say(U'分');
    if (clock.second != 0) {
        two_digits(clock.second);
        out_.say(U'秒');
    }
}

// 9:05, 21:30:15, 8:00-17:00; a score such as 比分3:20 is no time.
std::size_t Reader::time(std::size_t i) {
    const Clock clock = clock_at(i);
    if (!clock.valid) return 0;
    // One blank may sit between the time and a score word, as in 3:20 胜.
    const std::size_t after = text_.blank(clock.end) ? clock.end + 1 : clock.end;
    if (context_before(i, SCORE_BEFORE_WORDS) || text_.starts_with_any(after, SCORE_AFTER_WORDS)) {
        return 0;
    }
    say_clock(clock, i);
    const std::size_t s = clock.end;
    // A dash followed by a second valid clock makes a range: 8:00-17:00 becomes 八点到十七点. If the
    // second clock fails, only the first is consumed and the dash is left.
    if (range_sign(text_.at(s)) && text_.digit(s + 1)) {
        const Clock until = clock_at(s + 1);
        if (until.valid) {
            out_.source = s;
            out_.say(U'到');
            say_clock(until, s + 1);
            return until.end;
        }
    }
    return clock.end;
}

// 192.168.1.1 digit by digit, versions 3.0.1 and 10.15.7 number by number.
std::size_t Reader::dotted(std::size_t i) {
    // At least three groups are needed; two groups such as 3.5 are left for decimals.
    const std::size_t first = text_.run_end(i);
    if (text_.at(first) != '.' || !text_.digit(first + 1)) return 0;
    const std::size_t second = text_.run_end(first + 1);
    if (text_.at(second) != '.' || !text_.digit(second + 1)) return 0;

    std::size_t end = i;
    std::size_t groups = 0;
    bool address = true;
    // The first pass only counts groups and tests each for at most three digits and a value of at
    // most 255. The length test comes first, so value() only sees short runs.
    for (std::size_t k = i;; k = end + 1) {
        end = text_.run_end(k);
        ++groups;
        address = address && end - k <= 3 && value(k, end) <= 255;
        if (text_.at(end) != '.' || !text_.digit(end + 1)) break;
    }
    // Exactly four such groups make an address, read digit by digit with 1 as 幺. 3.0.1 has three
    // groups and is read number by number: 三点零点一.
    address = address && groups == 4;

    out_.source = i;
    for (std::size_t k = i;; k = end + 1) {
        end = text_.run_end(k);
        if (k != i) out_.say(U'点');
        const std::string group = text_.digits(k, end);
        // Outside addresses, a group with a leading zero (10.05.2) is read digit by digit, with 1
        // as 一.
        if (address || (group.size() > 1 && group[0] == '0')) {
            read_digits(out_, group, address);
        } else {
            read_integer(out_, group);
        }
        if (text_.at(end) != '.' || !text_.digit(end + 1)) break;
    }
    return end;
}

// Numbers read digit by digit: phone numbers, codes, numbers with a leading zero.
std::size_t Reader::code(std::size_t i) {
    // Grouped phone numbers are tried first; a single run falls through to the checks below.
    if (const std::size_t end = phone(i)) return end;
    const std::size_t e = text_.run_end(i);
    const std::size_t n = e - i;
    // A dot or comma followed by a digit makes this run the first part of a longer number, so it
    // is not a code.
    const bool decimal = (text_.at(e) == '.' || text_.original(e) == ',') && text_.digit(e + 1);
    bool digits = false;
    // A leading zero with two or more digits (007) is a code, unless a date or hour word follows
    // (03月, 08点).
    if (text_.at(i) == '0' && n >= 2) {
        digits = !decimal && !text_.starts_with_any(e, DATE_WORDS);
    } else if (n >= 3 && text_.starts_with_any(e, CODE_SUFFIX_WORDS)) {
        digits = true;
    } else if (!decimal && !quantity_at(e)) {
        // Counts trailing zeros; the n bound stops the count at the run's length when every digit
        // is zero.
        std::size_t zeros = 0;
        while (zeros < n && text_.at(e - 1 - zeros) == '0') ++zeros;
        // The run is read digit by digit in four cases: three or more digits after a code word, a
        // run longer than MAX_GROUPED_DIGITS, eleven digits led by 1, or seven or more digits with
        // fewer than four trailing zeros. So 1234567 is a code and 1230000 an amount.
        digits = (n >= 3 && context_before(i, CODE_CONTEXT_WORDS)) || n > MAX_GROUPED_DIGITS ||
                 (n == 11 && text_.at(i) == '1') || (n >= 7 && zeros < 4);
    }
    if (!digits) return 0;
    out_.source = i;
    read_digits(out_, text_.digits(i, e), true);
    return e;
}

// 010-12345678, 400-800-1234, 138 0013 8000.
std::size_t Reader::phone(std::size_t i) {
    Run runs[MAX_PHONE_RUNS];
    char32_t seps[MAX_PHONE_RUNS] = {};
    int count = 0;
    // Collects digit runs joined by a single '-' or ' ' that has a digit after it. seps[r] holds
    // the separator after run r.
    for (std::size_t k = i;;) {
        runs[count] = Run{k, text_.run_end(k)};
        const char32_t sep = text_.at(runs[count].to);
        ++count;
        if (count == MAX_PHONE_RUNS || (sep != '-' && sep != ' ') ||
            !text_.digit(runs[count - 1].to + 1)) {
            break;
        }
        seps[count - 1] = sep;
        k = runs[count - 1].to + 1;
    }
    if (count < 2) return 0;
    const bool context = context_before(i, CODE_CONTEXT_WORDS);
    // Tries the longest prefix of runs first, then drops runs from the end until one fits, so
    // extra groups after a number do not spoil it.
    for (int m = count; m >= 2; --m) {
        std::size_t total = 0;
        bool dashes = true;
        bool all_three = true;
        bool all_two = true;
        for (int r = 0; r < m; ++r) {
            total += runs[r].size();
            all_three = all_three && runs[r].size() >= 3;
            all_two = all_two && runs[r].size() >= 2;
            if (r + 1 < m) dashes = dashes && seps[r] == '-';
        }
        const std::size_t head = runs[0].size();
        // mobile is 3-4-4 led by 1, as in 138 0013 8000. landline is two or three runs led by 0,
        // with a three- or four-digit area code and 7 or 8 digits after it; 010-12345678 is 3 + 8.
        const bool mobile =
            m == 3 && text_.at(i) == '1' && head == 3 && runs[1].size() == 4 && runs[2].size() == 4;
        const bool landline = m <= 3 && text_.at(i) == '0' && head >= 3 && head <= 4 &&
                              total - head >= 7 && total - head <= 8;
        // service needs dashes only, three or more runs of at least three digits, and 10 to 12
        // digits in all; 400-800-1234 is 3 + 3 + 4. named needs a code context word before it and
        // runs of at least two digits, with at least 5 digits if dashed or 7 if spaced.
        const bool service = dashes && m >= 3 && all_three && total >= 10 && total <= 12;
        const bool named = context && all_two && total >= (dashes ? 5 : 7);
        if (!(mobile || landline || service || named) || quantity_at(runs[m - 1].to)) continue;
        for (int r = 0; r < m; ++r) {
            // Separators are kept as written. Each group is read with 1 as 幺 and credited to its
            // first digit.
            if (r > 0) out_.keep(text_.original(runs[r].from - 1), runs[r].from - 1);
            out_.source = runs[r].from;
            read_digits(out_, text_.digits(runs[r].from, runs[r].to), true);
        }
        return runs[m - 1].to;
    }
    return 0;
}

// +86 138 0013 8000, +8613800138000.
std::size_t Reader::phone_abroad(std::size_t i) {
    // i is the '+', and the country code is the digit run right after it; no digits there means no
    // phone number.
    const Run country{i + 1, text_.run_end(i + 1)};
    if (country.size() == 0) return 0;
    std::size_t total = country.size();
    std::size_t end = country.to;
    // Only a country code of up to three digits may be followed by groups joined by a space or
    // dash. A longer first run, as in +8613800138000, is the whole number.
    if (country.size() <= 3) {
        while ((text_.at(end) == ' ' || text_.at(end) == '-') && text_.digit(end + 1)) {
            const std::size_t next = text_.run_end(end + 1);
            total += next - (end + 1);
            end = next;
        }
    }
    // Needs ten digits in all: +86 138 0013 8000 has 2 + 3 + 4 + 4 = 13.
    if (total < 10) return 0;
    out_.source = i;
    out_.say(U'加');
    // Every digit is said alone with 1 as 幺. source moves to the first digit of each group, and
    // spaces and dashes are kept.
    for (std::size_t k = i + 1; k < end; ++k) {
        if (text_.digit(k)) {
            if (!text_.digit(k - 1)) out_.source = k;
            read_digits(out_, std::string(1, static_cast<char>(text_.at(k))), true);
        } else {
            out_.keep(text_.original(k), k);
        }
    }
    return end;
}

std::size_t Reader::sign_or_operator(std::size_t i) {
    const char32_t c = text_.at(i);
    // right and left step over one blank to reach the operands.
    const std::size_t right = text_.blank(i + 1) ? i + 2 : i + 1;
    const std::size_t left = text_.blank(i - 1) ? i - 2 : i - 1;
    // A binary reading needs operands on both sides. A Latin letter on the left counts only when a
    // digit is on the right.
    const bool between =
        operand_before(i) && operand_after(right) && (!text_.latin(left) || text_.digit(right));
    // "3 -5" is three and minus five, "3 - 5" a subtraction, "3-5" a range
    const bool formula = text_.in_formula(i);
    const bool spaced = text_.blank(i - 1) && text_.blank(i + 1);
    // A blank before the sign but none after, outside a formula, marks a sign: in 3 -5 the minus
    // belongs to 5.
    const bool sign_spacing = text_.blank(i - 1) && !text_.blank(i + 1) && !formula;
    if (between && !sign_spacing) {
        std::u32string_view word;
        // When between operands, + is 加 and ± is 正负. - is 减 only in a formula or with blanks on
        // both sides, so 3-5 gets no word here.
        if (c == '+') {
            word = U"加";
        } else if (c == U'±') {
            word = U"正负";
        } else if (formula || spaced) {
            word = U"减";
        }
        if (!word.empty()) {
            out_.source = i;
            out_.say(word);
            return i + 1;
        }
    }
    // Not an operator: + may start a phone number abroad, and - may join a range after a word, as
    // in 1月1日-1月3日.
    if (c == '+') {
        if (const std::size_t end = phone_abroad(i)) return end;
    }
    if (c == '-') {
        if (const std::size_t end = range_after_word(i)) return end;
    }
    // After a digit, letter, closing bracket or percent sign, the sign is not taken as the sign of
    // what follows, and nothing is consumed.
    const char32_t prev = text_.before(i);
    if (is_ascii_digit(prev) || is_ascii_letter(prev) || prev == ')' || prev == ']' ||
        prev == '%') {
        return 0;
    }
    std::size_t k = i + 1;
    // A currency sign may sit between the sign and the digits (-¥5). The whole term from the sign
    // on is then read by numbers().
    if (const CurrencySign* currency = currency_at(text_, k)) k += currency->symbol.size();
    return text_.digit(k) ? numbers(i, {}) : 0;
}

// 1月1日-1月3日, 3天~5天: the first number is already said.
std::size_t Reader::range_after_word(std::size_t i) {
    // For '-' the digit must follow directly; for other signs one blank may be skipped first.
    const std::size_t b = text_.at(i) != '-' && text_.blank(i + 1) ? i + 2 : i + 1;
    if (!text_.digit(b)) return 0;
    // Looks back at most three characters (i-1 to i-3, never past index 0), and each one passed
    // must be an ideograph or a degree sign. A digit found two or three back makes a range: in
    // 1月1日-1月3日, i-1 is 日 and i-2 is 1, so the dash is said 到. A digit right at i-1 ends the
    // search with no match.
    for (std::size_t j = 2; j <= 4 && j <= i + 1; ++j) {
        const char32_t p = text_.at(i + 1 - j);
        if (is_ascii_digit(p) && j > 2) {
            out_.source = i;
            out_.say(U'到');
            return i + 1;
        }
        if (!is_ideograph(p) && p != U'℃' && p != U'℉' && p != U'°') return 0;
    }
    return 0;
}

std::size_t Reader::operator_word(std::size_t i) {
    const char32_t c = text_.at(i);
    const std::size_t right = text_.blank(i + 1) ? i + 2 : i + 1;
    const bool left_operand = operand_before(i);
    const bool right_operand = operand_after(right);
    const std::size_t left = text_.blank(i - 1) ? i - 2 : i - 1;
    const bool left_digit = text_.digit(left);
    // A digit on the right counts, also after a sign as in = -3.
    const bool right_digit =
        text_.digit(right) ||
        ((text_.at(right) == '-' || text_.at(right) == '+') && text_.digit(right + 1));
    const bool left_number = left_operand && !text_.latin(left);
    // An equals-type sign is read when a number on the left has an operand or ? on its right
    // (3+5=?), or whenever a digit follows.
    const bool equation = (left_number && (right_operand || text_.at(right) == '?')) || right_digit;
    std::u32string_view word;
    switch (c) {
        case U'×':
            if (left_operand && right_operand) word = U"乘";
            break;
        // * needs digits on both sides, with one blank allowed on each.
        case '*':
            if (left_digit && right_digit) word = U"乘";
            break;
        // Only digits touching the x on both sides qualify. A 0 before it counts only when another
        // digit precedes that 0, so 10x20 passes.
        case 'x':
        case 'X':
            // 1920x1080, but not 0x1F
            if (text_.digit(i - 1) && text_.digit(i + 1) &&
                (text_.at(i - 1) != '0' || text_.digit(i - 2))) {
                word = U"乘";
                latin_said_end_ = i + 1;
            }
            break;
        case U'÷':
            if (left_operand && right_operand) word = U"除以";
            break;
        case '/':
            // / is division only inside a formula, so 3/4 outside one gets no word here.
            if (text_.in_formula(i) && left_operand && right_operand) word = U"除以";
            break;
        case '=':
            if (equation) word = U"等于";
            break;
        case U'≠':
            if (equation) word = U"不等于";
            break;
        case U'≈':
            if (right_digit) word = U"约等于";
            break;
        case '>':
            // Not after - or =, so the arrows -> and => are not read as 大于.
            if (right_digit && text_.before(i) != '-' && text_.before(i) != '=') word = U"大于";
            break;
        case '<':
            if (right_digit) word = U"小于";
            break;
        case U'≥':
            if (right_digit) word = U"大于等于";
            break;
        case U'≤':
            if (right_digit) word = U"小于等于";
            break;
        case '^':
            // 2^10 becomes 的十次方 after the base that stands before i. The exponent digits are
            // consumed here as well.
            if (left_digit && text_.digit(i + 1)) {
                const std::size_t end = text_.run_end(i + 1);
                out_.source = i;
                out_.say(U'的');
                read_integer(out_, text_.digits(i + 1, end));
                out_.say(U"次方");
                return end;
            }
            break;
        default:
            break;
    }
    if (word.empty()) return 0;
    out_.source = i;
    out_.say(word);
    return i + 1;
}

bool Reader::operand_before(std::size_t i) const {
    // Looks one character back, skipping one blank; there is nothing before index 0.
    if (i == 0) return false;
    std::size_t k = i - 1;
    if (text_.blank(k)) {
        if (k == 0) return false;
        --k;
    }
    const char32_t c = text_.at(k);
    // k + 1 equal to latin_said_end_ means k is the last character of a Latin unit or x already
    // said, and that counts as an operand.
    if (k + 1 == latin_said_end_) return true;  // 30cm×40cm
    // Letters count only inside a formula, so a plain word before a sign is no operand.
    return is_ascii_digit(c) || c == ')' || c == '%' || c == U'²' || c == U'³' ||
           (text_.in_formula(i) && is_ascii_letter(c));
}

bool Reader::operand_after(std::size_t i) const {
    // An operand starts with a digit, an opening bracket, or, inside a formula, a letter.
    const char32_t c = text_.at(i);
    return is_ascii_digit(c) || c == '(' || (text_.in_formula(i) && is_ascii_letter(c));
}

}  // namespace vokalin::reading::detail

/*
 * Spells digit strings as Chinese numerals into an Output, which records each character with the
 * current source index and marks it as generated. read_integer strips leading zeros. It then reads
 * a lone 1 or 2 specially, reads longer numbers by sections of four digits, and reads numbers past
 * MAX_GROUPED_DIGITS digit by digit. read_decimal and read_digits build on these.
 */
#include "reading/normalizer_numbers.h"

#include <cstdint>
#include <limits>

namespace vokalin::reading::detail {

namespace {

constexpr std::u32string_view DIGIT_WORDS = U"零一二三四五六七八九";
constexpr std::u32string_view PLACE_WORDS = U"个十百千";  // index 0 is never said

std::uint32_t source_index(std::size_t i) {
    constexpr std::size_t MAX = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(i < MAX ? i : MAX);
}

int section_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// d: 1 to 16 digits, the first not 0.
void read_grouped(Output& out, std::string_view d, NumberStyle style) {
    const std::size_t n = d.size();
    const std::size_t top = (n - 1) / 4;
    bool spoken = false;
    bool zero = false;
    // Sections of four digits are read from the highest one: k is 3 for the 万亿 section, 2 for 亿
    // and 1 for 万. 120305 reads 十二万零三百零五: a zero after something spoken sets zero, and a single 零
    // is said before the next non-zero digit.
    for (std::size_t k = top + 1; k-- > 0;) {
        const std::size_t hi = n - 4 * k;
        const std::size_t lo = hi >= 4 ? hi - 4 : 0;
        const int value = section_value(d.substr(lo, hi - lo));
        const int below_value = k >= 3 ? section_value(d.substr(hi, 4)) : 0;
        if (value == 0) {
            if (spoken) zero = true;
            continue;
        }
        for (std::size_t p = lo; p < hi; ++p) {
            const int digit = d[p] - '0';
            const std::size_t place = hi - 1 - p;
            if (digit == 0) {
                if (spoken) zero = true;
                continue;
            }
            if (zero) {
                out.say(U'零');
                zero = false;
            }
            // counts_section: the whole section is this one digit, as in 20000 (两万) but not in
            // 120000 (十二万).
            const bool counts_section = place == 0 && value == digit && k > 0;
            if (digit == 1 && place == 1 && !spoken) {
                // 十五, 十万: no 一 at the start of a number
            } else if (digit == 2 && !style.ordinal && (place == 3 || counts_section)) {
                out.say(U'两');
            } else if (digit == 1) {
                // 一 keeps its tone except before 百, 千 or a section word (一百, 一万).
                out.say(U'一', !(place >= 2 || counts_section));
            } else {
                out.say(DIGIT_WORDS[digit]);
            }
            if (place > 0) out.say(PLACE_WORDS[place]);
            spoken = true;
        }
        zero = false;  // zeros at the end of a section are not read
        if (k == 3) {
            // An empty 亿 section below says nothing, so 万亿 is said here: 1000000000000 reads 一万亿,
            // while 1000100000000 reads 一万零一亿.
            out.say(below_value == 0 ? std::u32string_view(U"万亿") : std::u32string_view(U"万"));
        } else if (k == 2) {
            out.say(U'亿');
        } else if (k == 1) {
            out.say(U'万');
        }
    }
}

}  // namespace

void Output::say(char32_t c, bool keep_tone) {
    units.push_back(Unit{c, source_index(source), true, keep_tone});
}

void Output::say(std::u32string_view word) {
    for (char32_t c : word) say(c);
}

void Output::keep(char32_t c, std::size_t index) {
    units.push_back(Unit{c, source_index(index), false, false});
}

void read_integer(Output& out, std::string_view digits, NumberStyle style) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        out.say(U'零');
        return;
    }
    digits.remove_prefix(first);
    // Strings longer than MAX_GROUPED_DIGITS are read one digit at a time.
    if (digits.size() > MAX_GROUPED_DIGITS) {
        read_digits(out, digits, false);
    } else if (digits == "1") {
        // A lone 1 keeps its tone for ordinals, or when the style does not let it change.
        out.say(U'一', style.ordinal || !style.lone_one_changes);
    } else if (digits == "2") {
        out.say(style.lone_liang && !style.ordinal ? U'两' : U'二');
    } else {
        read_grouped(out, digits, style);
    }
}

void read_decimal(Output& out, std::string_view whole, std::string_view fraction) {
    read_integer(out, whole);
    out.say(U'点');
    read_digits(out, fraction, false);
}

void read_digits(Output& out, std::string_view digits, bool yao) {
    for (char c : digits) {
        // Characters other than digits are skipped; 1 is 幺 when yao is set, else 一 keeping its
        // tone.
        if (c < '0' || c > '9') continue;
        if (c == '1') {
            out.say(yao ? U'幺' : U'一', !yao);
        } else {
            out.say(DIGIT_WORDS[static_cast<std::size_t>(c - '0')]);
        }
    }
}

}  // namespace vokalin::reading::detail

/*
 * Keeps the input beside a folded copy of the same length, so each index names the same character
 * in both. The constructor also records, for each index, where its digit run ends and whether it
 * lies inside a formula. The query methods then compare words against the folded copy, so a Text
 * is built once per input before any lookup.
 */
#include "reading/normalizer_text.h"

namespace vokalin::reading::detail {

namespace {

bool formula_sign(char32_t c) {
    switch (c) {
        case '+':
        case '-':
        case '*':
        case '/':
        case '(':
        case ')':
        case '.':
        case '%':
        case '^':
        case '<':
        case '>':
        case '=':
        case ' ':
        case U'×':
        case U'÷':
        case U'±':
        case U'≈':
        case U'≠':
        case U'≤':
        case U'≥':
        case U'²':
        case U'³':
            return true;
        default:
            return is_ascii_digit(c) || is_ascii_letter(c);
    }
}

bool equals_sign(char32_t c) {
    return c == '=' || c == U'≈' || c == U'≠';
}

}  // namespace

// Full-width ASCII maps down by 0xFEE0 (full-width A, 0xFF21, becomes 0x41). A few space, minus,
// wave-dash and currency variants map to one form. Each character maps to exactly one character,
// which keeps indices aligned with the original.
char32_t fold(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    switch (c) {
        case 0x3000:  // ideographic space
        case 0x00A0:
            return ' ';
        case 0x2212:  // minus sign
        case 0xFE63:
            return '-';
        case 0x301C:  // wave dash
        case 0x223C:
            return '~';
        case 0xFFE5:
            return U'¥';
        case 0xFFE1:
            return U'£';
        default:
            return c;
    }
}

Text::Text(std::u32string_view original) : original_(original) {
    const std::size_t n = original.size();
    folded_.resize(n);
    for (std::size_t i = 0; i < n; ++i) folded_[i] = fold(original[i]);

    run_end_.resize(n);
    // Filled backwards so each digit copies the end found for the digit after it. In ab123c,
    // indices 2 to 4 get 5, and each non-digit gets its own index, which gives empty runs.
    for (std::size_t i = n; i-- > 0;) {
        if (!digit(i)) {
            run_end_[i] = i;
        } else {
            run_end_[i] = digit(i + 1) ? run_end_[i + 1] : i + 1;
        }
    }

    // A maximal stretch of formula characters, spaces and letters included, is marked only if it
    // holds =, ≈ or ≠, or is directly followed by 等于. So 3 - 5 = -2 is a formula and 3-5 alone is
    // not.
    formula_.assign(n, false);
    std::size_t i = 0;
    while (i < n) {
        if (!formula_sign(folded_[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool equals = false;
        while (end < n && formula_sign(folded_[end]))
            equals = equals_sign(folded_[end++]) || equals;
        equals = equals || starts_with(end, U"等于");
        if (equals) {
            for (std::size_t k = i; k < end; ++k) formula_[k] = true;
        }
        i = end;
    }
}

// to is clamped to the text size, and non-digits inside the span are skipped.
std::string Text::digits(std::size_t from, std::size_t to) const {
    std::string out;
    if (to > size()) to = size();
    if (from < to) out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        if (digit(i)) out.push_back(static_cast<char>(at(i)));
    }
    return out;
}

// Compares folded characters, so full-width input matches ASCII words. The bounds test is written
// as size() - i so it cannot overflow.
bool Text::starts_with(std::size_t i, std::u32string_view word) const {
    if (i > size() || size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (folded_[i + k] != word[k]) return false;
    }
    return true;
}

// Matches a word that ends just before i.
bool Text::ends_with(std::size_t i, std::u32string_view word) const {
    if (i > size() || i < word.size()) return false;
    return starts_with(i - word.size(), word);
}

bool Text::starts_with_any(std::size_t i, std::span<const std::u32string_view> words) const {
    for (std::u32string_view word : words) {
        if (starts_with(i, word)) return true;
    }
    return false;
}

bool Text::ends_with_any(std::size_t i, std::span<const std::u32string_view> words) const {
    for (std::u32string_view word : words) {
        if (ends_with(i, word)) return true;
    }
    return false;
}

}  // namespace vokalin::reading::detail

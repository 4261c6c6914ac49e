#pragma once

// The text as the normalizer's patterns see it: full-width forms folded to
// ASCII, digit runs measured once, so that every look-up costs a constant.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading::detail {

// Full-width forms and a few look-alike signs as the ASCII character they stand for.
char32_t fold(char32_t c);

inline bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_sign(char32_t c) {
    return c == '-' || c == '+' || c == U'±';
}
// Signs between two numbers that always mean a range (a "-" may be a minus).
inline bool is_range_dash(char32_t c) {
    return c == '~' || c == U'—' || c == U'–';
}
inline bool is_ideograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

class Text {
  public:
    explicit Text(std::u32string_view original);

    std::size_t size() const { return folded_.size(); }
    // The folded character at i; 0 past the end (so at(i - 1) at 0 is 0 as well).
    char32_t at(std::size_t i) const { return i < folded_.size() ? folded_[i] : 0; }
    char32_t before(std::size_t i) const { return i == 0 ? 0 : at(i - 1); }
    char32_t original(std::size_t i) const { return i < folded_.size() ? original_[i] : 0; }

    bool digit(std::size_t i) const { return is_ascii_digit(at(i)); }
    bool latin(std::size_t i) const { return is_ascii_letter(at(i)); }
    bool blank(std::size_t i) const { return at(i) == ' ' || at(i) == '\t'; }

    // The end of the digit run that covers i; i itself when at(i) is no digit.
    std::size_t run_end(std::size_t i) const { return i < run_end_.size() ? run_end_[i] : i; }
    // The digits in [from, to) as ASCII, leaving out anything else (thousands commas).
    std::string digits(std::size_t from, std::size_t to) const;

    bool starts_with(std::size_t i, std::u32string_view word) const;
    // Whether the text just before i ends with word.
    bool ends_with(std::size_t i, std::u32string_view word) const;
    bool starts_with_any(std::size_t i, std::span<const std::u32string_view> words) const;
    bool ends_with_any(std::size_t i, std::span<const std::u32string_view> words) const;

    // Whether i lies in a stretch of numbers, letters and signs that holds an
    // equals sign: there "-" is minus and "/" is a division.
    bool in_formula(std::size_t i) const { return i < formula_.size() && formula_[i]; }

  private:
    std::u32string_view original_;
    std::u32string folded_;
    std::vector<std::size_t> run_end_;
    std::vector<bool> formula_;
};

}  // namespace vokalin::reading::detail

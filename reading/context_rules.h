#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// Readings of polyphonic characters by the characters around them, from a
// file a linguist can extend (data/context_rules.txt explains its form).
class ContextRules {
  public:
    // Reads the rules in text; false and a message naming the line on a
    // malformed rule.
    bool parse(std::string_view text, std::string& error);

    // The reading the first matching rule gives phrase[at], or an empty view.
    std::string_view reading_for(std::u32string_view phrase, std::size_t at) const;

    std::size_t size() const { return rules_.size(); }

  private:
    struct Element {
        enum Kind { LITERAL, CLASS, NOT_CLASS, NUMERAL, PHRASE_START, PHRASE_END } kind;
        std::u32string chars;  // LITERAL: one character; CLASS, NOT_CLASS: the set
    };
    struct Pattern {
        std::vector<Element> before;  // nearest first
        std::vector<Element> after;
    };
    struct Rule {
        char32_t ch;
        std::string reading;
        std::vector<Pattern> patterns;
    };

    static bool matches(const Pattern& pattern, std::u32string_view phrase, std::size_t at);

    std::vector<Rule> rules_;
    // index of the first rule of each character, sorted by character
    std::vector<std::pair<char32_t, std::size_t>> first_rule_;
};

}  // namespace vokalin::reading

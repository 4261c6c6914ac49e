/*
 * Parses a plain-text file of rules that give a Chinese character a reading when the characters
 * around it match a pattern, and answers lookups for one position in a phrase. parse turns each
 * line into a Rule of one character, one pinyin reading and one or more Patterns. A pattern is
 * split at its "_" into elements before the character, stored nearest first, and elements after
 * it. parse also builds first_rule_, a character-sorted index that reading_for searches before it
 * calls matches on each pattern of each candidate rule.
 */
#include "reading/context_rules.h"

#include <algorithm>

#include "reading/syllable.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

// The characters a {数} element accepts: the digits zero to ten, the place words up to a hundred
// million, and 两, 几 and 半.
constexpr std::u32string_view NUMERALS = U"零〇一二三四五六七八九十百千万亿两几半";

bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\u3000';
}

// The blank-separated fields of a line, up to a "#" that starts a comment.
std::vector<std::u32string> fields_of(std::u32string_view line) {
    std::vector<std::u32string> fields;
    std::u32string current;
    for (const char32_t c : line) {
        // Everything from "#" to the end of the line is ignored, so "#" can never be part of a
        // pattern.
        if (c == U'#') break;
        if (is_blank(c)) {
            if (!current.empty()) fields.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) fields.push_back(std::move(current));
    return fields;
}

}  // namespace

// Replaces any earlier rules. On the first malformed line it sets error, leaves rules_ and
// first_rule_ empty and returns false, so a failed parse never leaves a partial rule set in use.
bool ContextRules::parse(std::string_view text, std::string& error) {
    rules_.clear();
    first_rule_.clear();
    const std::u32string all = utf8_to_u32(text);
    std::size_t line_number = 0;
    // The bound is "<=" so a last line with no newline is still read. When the text ends in "\n",
    // one extra empty line is read and skipped.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(U'\n', start);
        if (end == std::u32string::npos) end = all.size();
        ++line_number;
        const std::vector<std::u32string> fields =
            fields_of(std::u32string_view(all).substr(start, end - start));
        start = end + 1;
        // Blank lines and comment-only lines give no fields and are skipped, but they still count
        // toward line_number in messages.
        if (fields.empty()) continue;
        const auto fail = [&](const std::string& why) {
            error = "context rules, line " + std::to_string(line_number) + ": " + why;
            rules_.clear();
            return false;
        };
        if (fields.size() < 3) return fail("a rule is CHARACTER READING PATTERN...");
        if (fields[0].size() != 1 || !is_han(fields[0][0]))
            return fail("not one Chinese character");
        // The first field is the character, the second its reading, and every later field is a
        // separate pattern. Any one of them matching gives the reading.
        Rule rule{fields[0][0], u32_to_utf8(fields[1]), {}};
        if (!is_pinyin_syllable(rule.reading))
            return fail("\"" + rule.reading + "\" is no pinyin syllable with a tone digit");
        for (std::size_t f = 2; f < fields.size(); ++f) {
            const std::u32string& text_pattern = fields[f];
            Pattern pattern;
            std::vector<Element> elements;
            // Records how many elements came before "_". That count is the split point between the
            // before part and the after part.
            std::size_t hole = std::u32string::npos;
            for (std::size_t i = 0; i < text_pattern.size(); ++i) {
                const char32_t c = text_pattern[i];
                if (c == U'_') {
                    if (hole != std::u32string::npos) return fail("two \"_\" in one pattern");
                    hole = elements.size();
                } else if (c == U'^' && elements.empty() && hole == std::u32string::npos) {
                    elements.push_back({Element::PHRASE_START, {}});
                } else if (c == U'$' && i + 1 == text_pattern.size()) {
                    elements.push_back({Element::PHRASE_END, {}});
                } else if (c == U'[') {
                    const std::size_t close = text_pattern.find(U']', i);
                    if (close == std::u32string::npos) return fail("\"[\" without \"]\"");
                    // "[^...]" negates the set. The "^" is dropped from the stored set by
                    // offsetting both the start and the length with the bool.
                    const bool negated = i + 1 < close && text_pattern[i + 1] == U'^';
                    std::u32string set =
                        text_pattern.substr(i + 1 + negated, close - i - 1 - negated);
                    if (set.empty()) return fail("an empty [ ]");
                    elements.push_back({negated ? Element::NOT_CLASS : Element::CLASS, set});
                    i = close;
                } else if (c == U'{') {
                    if (text_pattern.compare(i, 3, U"{数}") != 0) return fail("only {数} is known");
                    elements.push_back({Element::NUMERAL, {}});
                    // Together with the loop's ++i this skips the three characters of "{数}".
                    i += 2;
                } else if (is_han(c)) {
                    elements.push_back({Element::LITERAL, std::u32string(1, c)});
                } else {
                    return fail("unexpected \"" + u32_to_utf8(std::u32string(1, c)) + "\"");
                }
            }
            if (hole == std::u32string::npos) return fail("a pattern without \"_\"");
            // before takes the elements ahead of the hole in reverse, so the nearest comes first.
            // For "^一_下" the elements are [^, 一, 下] with hole 2: before becomes [一, ^] and after
            // becomes [下].
            pattern.before.assign(
                elements.rbegin() + static_cast<std::ptrdiff_t>(elements.size() - hole),
                elements.rend());
            pattern.after.assign(elements.begin() + static_cast<std::ptrdiff_t>(hole),
                                 elements.end());
            for (const Element& e : pattern.before)
                if (e.kind == Element::PHRASE_END) return fail("\"$\" before \"_\"");
            for (const Element& e : pattern.after)
                if (e.kind == Element::PHRASE_START) return fail("\"^\" after \"_\"");
            rule.patterns.push_back(std::move(pattern));
        }
        rules_.push_back(std::move(rule));
    }
    // This holds one entry for every rule, not only the first. stable_sort keeps rules for the
    // same character in file order, so the first rule in the file that matches wins.
    for (std::size_t i = 0; i < rules_.size(); ++i) first_rule_.emplace_back(rules_[i].ch, i);
    std::stable_sort(first_rule_.begin(), first_rule_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

// Walks outward from phrase[at]. It goes left through before, starting at the boundary just before
// the character, and right through after, starting just past it. Anchors test a boundary and
// consume no character.
bool ContextRules::matches(const Pattern& pattern, std::u32string_view phrase, std::size_t at) {
    const auto element_matches = [&](const Element& e, std::size_t position, bool before) {
        switch (e.kind) {
            case Element::PHRASE_START:
                return before && position == 0;
            case Element::PHRASE_END:
                return !before && position == phrase.size();
            default:
                break;
        }
        const std::size_t index = before ? position - 1 : position;
        // Running off either end of the phrase fails the element, so a rule needing a neighbour
        // never matches at the phrase edge.
        if ((before && position == 0) || (!before && position >= phrase.size())) return false;
        const char32_t c = phrase[index];
        switch (e.kind) {
            case Element::LITERAL:
                return c == e.chars[0];
            case Element::CLASS:
                return e.chars.find(c) != std::u32string::npos;
            case Element::NOT_CLASS:
                // A negated class still needs a Chinese character there. A Latin letter or
                // punctuation next to the character does not satisfy [^...].
                return is_han(c) && e.chars.find(c) == std::u32string::npos;
            case Element::NUMERAL:
                return NUMERALS.find(c) != std::u32string_view::npos;
            default:
                return false;
        }
    };
    std::size_t position = at;  // boundary before the character
    for (const Element& e : pattern.before) {
        if (!element_matches(e, position, true)) return false;
        if (e.kind != Element::PHRASE_START) --position;
    }
    position = at + 1;
    for (const Element& e : pattern.after) {
        if (!element_matches(e, position, false)) return false;
        if (e.kind != Element::PHRASE_END) ++position;
    }
    return true;
}

std::string_view ContextRules::reading_for(std::u32string_view phrase, std::size_t at) const {
    if (at >= phrase.size()) return {};
    const char32_t ch = phrase[at];
    // Finds the first index entry for ch. The loop then visits every rule for ch in file order.
    // The view returned points into rules_, so it stays valid only until the next parse or until
    // this object is destroyed.
    auto it = std::lower_bound(first_rule_.begin(), first_rule_.end(), ch,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    for (; it != first_rule_.end() && it->first == ch; ++it) {
        const Rule& rule = rules_[it->second];
        for (const Pattern& pattern : rule.patterns)
            if (matches(pattern, phrase, at)) return rule.reading;
    }
    return {};
}

}  // namespace vokalin::reading

/*
 * Reads a line-based list of corrections into a vector sorted by characters and answers lookups by
 * binary search. Each line holds a word of two or more Chinese characters, followed by one pinyin
 * syllable per character or by a lone "-". A "#" starts a comment. Any malformed line empties the
 * list, so it holds either the whole file or nothing.
 */
#include "reading/word_readings.h"

#include <algorithm>

#include "reading/syllable.h"
#include "reading/utf.h"

namespace vokalin::reading {

bool WordReadings::parse(std::string_view text, std::string& error) {
    words_.clear();
    std::size_t line_number = 0;
    // The <= lets a last line without a newline be read. A final newline yields one more empty
    // line, which is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) fields.emplace_back(line.substr(i, j - i));
            i = j;
        }
        if (fields.empty()) continue;
        const auto fail = [&](const std::string& why) {
            error = "word readings, line " + std::to_string(line_number) + ": " + why;
            // Clearing here keeps the words of earlier lines from surviving a failed parse.
            words_.clear();
            return false;
        };
        Word word{utf8_to_u32(fields[0]), {}};
        if (word.chars.size() < 2 || !std::all_of(word.chars.begin(), word.chars.end(),
                                                  [](char32_t c) { return is_han(c); }))
            return fail("a word is two Chinese characters or more");
        // A lone "-" keeps the word with empty syllables, which marks a lexicon word as not taken.
        if (fields.size() == 2 && fields[1] == "-") {
            words_.push_back(std::move(word));
            continue;
        }
        // "银行 yin2 hang2" has three fields for two characters. Any other count fails.
        if (fields.size() != word.chars.size() + 1)
            return fail("give one syllable per character, or \"-\"");
        for (std::size_t k = 1; k < fields.size(); ++k) {
            if (!is_pinyin_syllable(fields[k]))
                return fail("\"" + fields[k] + "\" is no pinyin syllable with a tone digit");
            word.syllables.push_back(fields[k]);
        }
        words_.push_back(std::move(word));
    }
    // The binary searches in find and starting_with rely on this one sort. A word listed twice
    // keeps both entries.
    std::sort(words_.begin(), words_.end(),
              [](const Word& a, const Word& b) { return a.chars < b.chars; });
    return true;
}

const WordReadings::Word* WordReadings::find(std::u32string_view chars) const {
    const auto it = std::lower_bound(
        words_.begin(), words_.end(), chars,
        [](const Word& w, std::u32string_view c) { return std::u32string_view(w.chars) < c; });
    // Only an exact match counts. A longer word sharing the prefix, which sorts after it, is
    // refused.
    return it != words_.end() && it->chars == chars ? &*it : nullptr;
}

std::vector<const WordReadings::Word*> WordReadings::starting_with(char32_t c) const {
    std::vector<const Word*> found;
    auto it = std::lower_bound(words_.begin(), words_.end(), c,
                               [](const Word& w, char32_t first) { return w.chars[0] < first; });
    for (; it != words_.end() && it->chars[0] == c; ++it)
        if (!it->syllables.empty()) found.push_back(&*it);
    return found;
}

}  // namespace vokalin::reading

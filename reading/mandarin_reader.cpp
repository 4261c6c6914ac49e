#include "reading/mandarin_reader.h"

#include <cmath>
#include <limits>
#include <span>

#include "reading/syllable.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

constexpr std::u32string_view DIGIT_NUMERALS = U"零〇一二三四五六七八九十两";

// a word the corrections add counts as a word of middling frequency
const double ADDED_WORD = std::log(1e-9);

bool is_digit_numeral(char32_t c) {
    return DIGIT_NUMERALS.find(c) != std::u32string_view::npos;
}

// A word of the cut: its characters, and the readings the lexicon or its
// corrections give it (none for a character alone).
struct Word {
    std::size_t start = 0;
    std::size_t length = 1;
    std::span<const SyllableId> syllables;
    const std::vector<std::string>* corrected = nullptr;
};

// The most probable cut of the phrase into lexicon words and single
// characters: the largest sum of log frequencies, by dynamic programming.
std::vector<Word> cut_into_words(std::u32string_view chars, const Lexicon& lexicon,
                                 const WordReadings& corrections) {
    const std::size_t n = chars.size();
    std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
    // the best word ending at each position
    std::vector<Word> last(n + 1);
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto relax = [&](const Word& word, double score) {
            if (score > best[i + word.length]) {
                best[i + word.length] = score;
                last[i + word.length] = word;
            }
        };
        relax({i, 1, {}, nullptr}, best[i] + lexicon.char_log_frequency(chars[i]));
        for (const WordReadings::Word* added : corrections.starting_with(chars[i])) {
            const std::size_t length = added->chars.size();
            if (chars.substr(i, length) == added->chars && !lexicon.find(added->chars))
                relax({i, length, {}, &added->syllables}, best[i] + ADDED_WORD);
        }
        for (std::size_t length = 2; i + length <= n && length <= lexicon.longest_word();
             ++length) {
            const std::u32string_view candidate = chars.substr(i, length);
            const auto entry = lexicon.find(candidate);
            if (!entry) break;
            const WordReadings::Word* fix = entry->is_word ? corrections.find(candidate) : nullptr;
            if (entry->is_word && !(fix && fix->syllables.empty()))
                relax({i, length, entry->syllables, fix ? &fix->syllables : nullptr},
                      best[i] + entry->log_frequency);
            if (!entry->has_longer) break;
        }
    }
    std::vector<Word> words;
    for (std::size_t end = n; end > 0; end -= last[end].length) words.push_back(last[end]);
    return {words.rbegin(), words.rend()};
}

// 一 and 不 as a word of their own change their tone by what follows.
std::string changed_tone(const std::vector<HanChar>& phrase,
                         const std::vector<std::string>& readings, std::size_t at) {
    const char32_t c = phrase[at].simplified;
    const bool at_end = at + 1 == phrase.size();
    const char32_t before = at > 0 ? phrase[at - 1].simplified : 0;
    const char32_t after = at_end ? 0 : phrase[at + 1].simplified;
    const int next_tone = at_end ? 0 : tone_of(readings[at + 1]);
    if (c == U'一') {
        if (at_end || before == U'第' || is_digit_numeral(before) || is_digit_numeral(after))
            return "yi1";
        if (before == after) return "yi5";  // 看一看
        return next_tone == 4 || next_tone == 5 ? "yi2" : next_tone == 0 ? "yi1" : "yi4";
    }
    if (at_end) return "bu4";
    if (before == after) return "bu5";  // 好不好
    return next_tone == 4 ? "bu2" : "bu4";
}

}  // namespace

void read_mandarin_phrase(const std::vector<HanChar>& phrase, const Lexicon& lexicon,
                          const WordReadings& corrections, const ContextRules& rules,
                          std::vector<std::string>& syllables) {
    std::u32string chars;
    chars.reserve(phrase.size());
    for (const HanChar& c : phrase) chars.push_back(c.simplified);

    std::vector<std::string> readings(phrase.size());
    std::vector<bool> alone(phrase.size(), false);
    for (const Word& word : cut_into_words(chars, lexicon, corrections)) {
        if (word.length > 1) {
            for (std::size_t k = 0; k < word.length; ++k) {
                readings[word.start + k] =
                    word.corrected ? (*word.corrected)[k]
                                   : std::string(lexicon.syllable_text(word.syllables[k]));
            }
            continue;
        }
        const std::size_t at = word.start;
        alone[at] = true;
        if (const std::string_view rule = rules.reading_for(chars, at); !rule.empty()) {
            readings[at] = rule;
        } else if (const auto known = lexicon.readings(chars[at]); !known.empty()) {
            readings[at] = lexicon.syllable_text(known.front());
        }
    }
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        if (!phrase[i].forced.empty()) readings[i] = phrase[i].forced;
    }
    // Tone changes look at the readings as written, so they are decided first
    // and applied after.
    std::vector<std::string> changed(phrase.size());
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        const char32_t c = phrase[i].simplified;
        if ((c != U'一' && c != U'不') || !phrase[i].forced.empty()) continue;
        const bool between_same = i > 0 && i + 1 < phrase.size() &&
                                  phrase[i - 1].simplified == phrase[i + 1].simplified &&
                                  phrase[i - 1].simplified != c;
        if (phrase[i].keep_tone)
            changed[i] = c == U'一' ? "yi1" : "bu4";
        else if (between_same && !is_digit_numeral(phrase[i - 1].simplified))
            changed[i] = c == U'一' ? "yi5" : "bu5";  // 看一看, 要不要, whatever the lexicon says
        else if (alone[i])
            changed[i] = changed_tone(phrase, readings, i);
    }
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        if (!changed[i].empty()) readings[i] = changed[i];
    }
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        std::string& reading = readings[i];
        // erhua: a neutral 儿 inside a word, or a 儿 that no word took after
        // another character, joins the syllable before it
        const bool suffix = alone[i] ? phrase[i].forced.empty() : reading == "er5";
        if (phrase[i].simplified == U'儿' && suffix && i > 0 && !syllables.empty() &&
            tone_of(syllables.back()) != 0 && syllables.back().back() != 'r' &&
            phrase[i - 1].simplified != U'儿') {
            syllables.back() += 'r';
            continue;
        }
        if (reading.empty()) {
            std::string written;
            append_utf8(written, phrase[i].written);
            syllables.push_back(std::move(written));
        } else {
            syllables.push_back(std::move(reading));
        }
    }
}

}  // namespace vokalin::reading

#pragma once

#include <string>
#include <vector>

#include "reading/context_rules.h"
#include "reading/lexicon.h"
#include "reading/word_readings.h"

namespace vokalin::reading {

// A Chinese character of a phrase, as the reader gets it.
struct HanChar {
    char32_t written;     // as in the text
    char32_t simplified;  // looked up in the lexicon and the rules
    std::string forced;   // a reading the user set ("hang2"), or empty
    bool keep_tone = false;
};

// Reads one phrase of Chinese characters (between punctuation): cuts it into
// the most probable words, reads each word from the lexicon (or its
// corrections), a character of its
// own by the context rules or its most frequent reading, then applies the tone
// changes of 一 and 不 and the neutral tone of particles. Appends one syllable
// per character to syllables; an erhua 儿 joins the syllable before it
// ("dian3r"), a character the lexicon does not know is appended as it is.
void read_mandarin_phrase(const std::vector<HanChar>& phrase, const Lexicon& lexicon,
                          const WordReadings& corrections, const ContextRules& rules,
                          std::vector<std::string>& syllables);

}  // namespace vokalin::reading

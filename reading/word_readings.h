#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// Corrections to the lexicon's words, from a file a linguist can extend
// (data/word_readings.txt explains its form): a word read otherwise than the
// lexicon has it, a word it lacks, or one of its words that is no word.
class WordReadings {
  public:
    // False and a message naming the line on a malformed line.
    bool parse(std::string_view text, std::string& error);

    struct Word {
        std::u32string chars;
        std::vector<std::string> syllables;  // empty: the lexicon's word is not taken
    };
    // The correction for exactly these characters, or nullptr.
    const Word* find(std::u32string_view chars) const;
    // The corrections that add or read words, starting with this character.
    std::vector<const Word*> starting_with(char32_t c) const;

  private:
    std::vector<Word> words_;  // sorted by chars
};

}  // namespace vokalin::reading

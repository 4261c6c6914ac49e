#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reading/context_rules.h"
#include "reading/lexicon.h"
#include "reading/piece.h"
#include "reading/simplifier.h"
#include "reading/word_readings.h"

namespace vokalin::reading {

// From a text to what a voice says: numbers and signs become words, Chinese
// is read word by word with its tones, Latin words go to English, and the
// reading marks "[=hang2]" the user wrote set the reading of the character
// before them. The speech engine speaks exactly these pieces.
class FrontEnd {
  public:
    // The lexicon, its corrections and the rules from the data folder (see data_folder.h), and
    // OpenCC; nullptr and a message in error when any of them is missing or
    // damaged.
    static std::unique_ptr<FrontEnd> load(const std::string& folder, std::string& error);

    // Mandarin: everything; Cantonese: numbers and signs only, the characters
    // are left to the voice; English: the text as it is.
    std::vector<Piece> read(std::u32string_view text, Language language) const;

  private:
    FrontEnd() = default;

    std::unique_ptr<Lexicon> lexicon_;
    WordReadings corrections_;
    ContextRules rules_;
    std::unique_ptr<Simplifier> simplifier_;
};

inline constexpr const char* LEXICON_FILE = "lexicon.bin";
inline constexpr const char* CONTEXT_RULES_FILE = "context_rules.txt";
inline constexpr const char* WORD_READINGS_FILE = "word_readings.txt";

}  // namespace vokalin::reading

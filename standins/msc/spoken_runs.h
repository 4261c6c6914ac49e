#pragma once

#include <string>
#include <vector>

#include "reading/piece.h"

namespace vokalin::msc_standin {

// What the engine is given in one call: the pieces of one language, joined,
// with their punctuation, in the session's voice or in the English voice.
struct SpokenRun {
    bool english_voice = false;  // the English voice of a Chinese text
    bool markup = false;         // SSML (letters to spell)
    std::string text;
    bool pause_after = false;  // a sentence pause at its end (the end of the text)
};

// The engine's calls for the pieces of one text. English pieces of an English
// voice's text stay in the session's voice.
std::vector<SpokenRun> spoken_runs(const std::vector<reading::Piece>& pieces,
                                   reading::Language text_language);

}  // namespace vokalin::msc_standin

/*
 * Turns the pieces of one text into engine calls. Neighbouring plain pieces with the same voice
 * are joined with a space, and each spelled piece becomes its own SSML run. Only the final run
 * asks for a pause.
 */
#include "standins/msc/spoken_runs.h"

namespace vokalin::msc_standin {

std::vector<SpokenRun> spoken_runs(const std::vector<reading::Piece>& pieces,
                                   reading::Language text_language) {
    std::vector<SpokenRun> runs;
    for (const reading::Piece& piece : pieces) {
        // The English voice is used only for English pieces inside a non-English text.
        const bool english_voice = piece.language == reading::Language::english &&
                                   text_language != reading::Language::english;
        std::string text;
        if (piece.spelled) {
            text = "<say-as interpret-as=\"characters\">";
            // Blanks are dropped, so "A B C" is spelled as ABC.
            for (const char c : piece.text)
                if (c != ' ') text.push_back(c);
            text += "</say-as>";
        } else {
            text = piece.text;
        }
        if (piece.ending != 0) text.push_back(piece.ending);
        // pieces of one voice go in one call, unless one is markup
        if (!runs.empty() && runs.back().english_voice == english_voice && !piece.spelled &&
            !runs.back().markup) {
            runs.back().text.push_back(' ');
            runs.back().text += text;
        } else {
            runs.push_back({english_voice, piece.spelled, std::move(text), false});
        }
    }
    // Empty input gives no runs.
    if (!runs.empty()) runs.back().pause_after = true;
    return runs;
}

}  // namespace vokalin::msc_standin

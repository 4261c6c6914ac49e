/*
 * Prints how a program text would be spoken. The text is cut into segments with the same lengths
 * the synthesis job uses, and each segment goes from the program encoding to UTF-8 and then
 * UTF-32. The silences of pause marks are dropped, and the front end splits the remaining text
 * into pieces tagged by language, printed one per line. run_reading gets the text, loads the front
 * end from the data folder beside the running program, and writes all lines at once to standard
 * output.
 */
#include "cli/reading_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/speech_start.h"
#include "cli/text_input.h"
#include "job/split_text.h"
#include "reading/data_folder.h"
#include "reading/pause_marks.h"
#include "reading/utf.h"
#include "speech/voices.h"
#include "text/text_encoding.h"

namespace vokalin::cli {
namespace {

reading::Language language_of(int voice) {
    // voice must be a valid index into VOICES; its language name is mapped to the front end's
    // language.
    return reading::language_named(language_name(VOICES[static_cast<std::size_t>(voice)].language));
}

}  // namespace

std::string reading_lines(const std::string& program_text, int voice,
                          const reading::FrontEnd& front_end) {
    const reading::Language language = language_of(voice);
    std::string lines;
    // cut and read as the job and the speech library do
    std::vector<std::string> segments;
    // The segment lengths are chosen from the text itself, as for a real job.
    split_text(program_text, segments, segment_lengths_for(program_text));
    for (const std::string& segment : segments) {
        const std::u32string text = reading::utf8_to_u32(to_utf8(segment));
        for (const reading::TextPiece& piece : reading::split_pause_marks(text)) {
            // A silence piece carries no text to read, so it yields no line.
            if (piece.silence_ms > 0) continue;
            for (const reading::Piece& spoken :
                 front_end.read(reading::utf8_to_u32(piece.utf8), language)) {
                // Each line is the piece's language code, a tab and the piece's text.
                lines += reading::language_code(spoken.language);
                lines += '\t';
                lines += spoken.text;
                lines += '\n';
            }
        }
    }
    return lines;
}

int run_reading(const ReadingOptions& options) {
    std::string error;
    std::string text;
    if (!command_text(options.text, options.file, options.encoding, text, error)) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    const std::string folder = reading::reading_data_folder(reading::running_program_folder());
    const auto front_end = reading::FrontEnd::load(folder, error);
    if (!front_end) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    const std::string lines = reading_lines(text, options.voice, *front_end);
    // Both the write and the flush are checked, so a full disk or a closed pipe becomes a runtime
    // failure with the system's reason.
    if (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size() ||
        std::fflush(stdout) != 0) {
        report(std::string("cannot write the reading: ") + std::strerror(errno));
        return EXIT_FAILURE_RUNTIME;
    }
    return EXIT_OK;
}

}  // namespace vokalin::cli

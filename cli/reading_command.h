#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "reading/front_end.h"

namespace vokalin::cli {

// The reading of a program text (GBK) for a voice, as the speech library
// speaks it: one line per piece, the language code, a tab, the piece.
std::string reading_lines(const std::string& program_text, int voice,
                          const reading::FrontEnd& front_end);

// vokalin-cli reading: prints how the text will be spoken.
int run_reading(const ReadingOptions& options);

}  // namespace vokalin::cli

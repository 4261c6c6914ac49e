#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"

namespace vokalin::cli {

// vokalin-cli recognize: prints the text spoken in an audio file. Returns the
// exit status.
int run_recognize(const RecognizeOptions& options);

// The user's words for a recognition error code of the speech library.
std::string recognition_error_text(std::int32_t code);

}  // namespace vokalin::cli

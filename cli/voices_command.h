#pragma once

#include <string>

namespace vokalin::cli {

// The voice list: index, name, language and the window's entry, one voice a line.
std::string voices_table();

// vokalin-cli voices: prints the voice list. Returns the exit status.
int run_voices();

}  // namespace vokalin::cli

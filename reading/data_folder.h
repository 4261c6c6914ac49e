#pragma once

#include <string>

namespace vokalin::reading {

// The folder of the reading data (the lexicon and the rules) for a program in
// program_folder: VOKALIN_READING_DATA when set, else the first of these that
// holds a lexicon: "reading" beside the program, "../share/vokalin/reading"
// from it (an installed program), the folder the build made, the folder the
// installation put it in. When none does, the first candidate, so that the
// error names where it was looked for.
std::string reading_data_folder(const std::string& program_folder);

// The folder of the running executable.
std::string running_program_folder();

}  // namespace vokalin::reading

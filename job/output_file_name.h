#pragma once

#include <filesystem>
#include <string>

namespace vokalin {

// The saved file's name (GBK) for the text of the file name box: one name
// that stays in the audio folder and shows in it, ending in ".wav".
std::string output_file_name(std::string name);

// Why a file could not be saved (errno), in the user's words (GBK).
std::string save_failure_reason(int error_number);

// Whether the job can save at path, asked before it starts: the folder is
// made when it is missing, then a file of the same name length is tried in
// it with room for a WAV header. 0 when that worked, otherwise the errno
// saving would fail with in the end.
int check_save_path(const std::filesystem::path& path);

}  // namespace vokalin

#pragma once

#include <string>

namespace vokalin {

// The saved file's name (GBK) for the text of the file name box: one name
// that stays in the audio folder and shows in it, ending in ".wav".
std::string output_file_name(std::string name);

}  // namespace vokalin

#pragma once

#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace vokalin::cli {

// The 16-bit mono PCM of a WAV file and its sample rate.
struct WavAudio {
    int sample_rate = 0;
    Bytes pcm;
};

// Reads a RIFF/WAVE (or RF64) file of 16-bit mono PCM at 16000 or 8000 Hz.
// False with error set for anything else; a data chunk longer than the file
// (a recording that was cut off) ends with the file.
bool read_wav(std::string_view file, WavAudio& audio, std::string& error);

}  // namespace vokalin::cli

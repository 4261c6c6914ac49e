#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace vokalin::cli {

// The audio of a file in any layout libsndfile reads (WAV of every sample
// format, WAVE_FORMAT_EXTENSIBLE and RF64 included, FLAC, Ogg, MP3, ...), as
// 16-bit mono PCM at the given rate: the channels are mixed, the rate is
// converted with libsoxr. A file already in that form keeps its samples.
// False with error set when the file cannot be read (in libsndfile's words),
// holds no audio or more than most_seconds of it.
bool read_audio(std::string_view file, int rate, std::size_t most_seconds, Bytes& pcm,
                std::string& error);

}  // namespace vokalin::cli

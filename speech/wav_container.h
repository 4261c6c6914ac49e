#pragma once

#include <cstdint>

#include "platform/bytes.h"

namespace vokalin {

// The most data bytes a plain RIFF header can declare: its RIFF size field
// (data + 36) must stay below 0xFFFFFFFF, which RF64 readers take as "see ds64".
inline constexpr std::uint64_t PLAIN_WAV_LIMIT = 0xFFFFFFFFull - 37;

// The header of a WAV file holding data_bytes of 16-bit mono PCM at 16000
// samples per second: the plain 44-byte RIFF header up to PLAIN_WAV_LIMIT,
// beyond it the 80-byte RF64 header (RIFF with 64-bit sizes in a "ds64" chunk).
Bytes wav_header(std::uint64_t data_bytes);
// The same with the layout chosen by the caller.
Bytes wav_header(std::uint64_t data_bytes, bool rf64);

// The image of a RIFF/WAVE file: the header for the audio's size followed by
// the audio bytes unchanged.
Bytes wrap_wav(const Bytes& audio);

}  // namespace vokalin

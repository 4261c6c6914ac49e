/*
 * Builds the header of a 16-bit mono 16 kHz PCM WAV file as little-endian bytes and puts it in
 * front of audio. The one-argument wav_header picks the layout by size: the 44-byte RIFF header,
 * or above PLAIN_WAV_LIMIT the 80-byte RF64 header, whose real sizes sit in a ds64 chunk while its
 * 32-bit size fields hold all ones. Both layouts share the same 24-byte format chunk, and wrap_wav
 * builds its header from the audio's size.
 */
#include "speech/wav_container.h"

#include <cstring>

namespace vokalin {
namespace {

constexpr std::uint16_t CHANNELS = 1;
constexpr std::uint32_t SAMPLE_RATE = 16000;
constexpr std::uint16_t BITS = 16;
// 1 × 16 / 8 = 2 bytes per frame; it also turns the data size into the ds64 sample count.
constexpr std::uint16_t BLOCK_ALIGN = CHANNELS * BITS / 8;

// Lowest byte first, so 0x0102 is written as 02 01.
void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_text(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

void put_format(Bytes& out) {
    put_text(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, CHANNELS);
    put_u32(out, SAMPLE_RATE);
    // Byte rate: 1 × 16000 × 16 / 8 = 32000 per second.
    put_u32(out, CHANNELS * SAMPLE_RATE * BITS / 8);
    put_u16(out, BLOCK_ALIGN);
    put_u16(out, BITS);
}

}  // namespace

Bytes wav_header(std::uint64_t n) {
    return wav_header(n, n > PLAIN_WAV_LIMIT);
}

Bytes wav_header(std::uint64_t n, bool rf64) {
    Bytes out;
    if (!rf64) {
        out.reserve(44);
        put_text(out, "RIFF");
        // RIFF size counts everything after the first 8 bytes: the 36 remaining header bytes plus
        // the data.
        put_u32(out, static_cast<std::uint32_t>(n + 36));
        put_text(out, "WAVE");
        put_format(out);
        put_text(out, "data");
        put_u32(out, static_cast<std::uint32_t>(n));
        return out;
    }
    out.reserve(80);
    put_text(out, "RF64");
    // All ones tells RF64 readers to take this size from ds64; the data size below does the same.
    put_u32(out, 0xFFFFFFFFu);
    put_text(out, "WAVE");
    put_text(out, "ds64");
    // ds64 body: three 64-bit sizes plus the 4-byte table count, 28 bytes.
    put_u32(out, 28);
    put_u64(out, n + 72);  // RIFF size: the file less its first 8 bytes
    put_u64(out, n);       // data size
    // Sample count is frames: 32000 data bytes give 16000, one second.
    put_u64(out, n / BLOCK_ALIGN);
    put_u32(out, 0);  // no table of other chunk sizes
    put_format(out);
    put_text(out, "data");
    put_u32(out, 0xFFFFFFFFu);
    return out;
}

Bytes wrap_wav(const Bytes& audio) {
    Bytes out = wav_header(audio.size());
    out.reserve(out.size() + audio.size());
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

}  // namespace vokalin

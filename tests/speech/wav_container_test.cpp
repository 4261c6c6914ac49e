/*
 * Checks the bytes that wrap_wav and wav_header produce by reading each little-endian header field
 * at its fixed offset. This covers the 44-byte plain header for 16 kHz 16-bit mono PCM and the
 * 80-byte RF64 header used past PLAIN_WAV_LIMIT.
 */
#include "speech/wav_container.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vokalin {
namespace {

// The top byte is widened before the shift by 24, because a uint8_t promoted to int and shifted
// that far overflows int for bytes of 0x80 and above.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t u16_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WrapWav, HeaderFieldsForSeveralSizes) {
    // Sizes cover empty data, odd sizes and one second of audio.
    for (std::size_t n : {0u, 1u, 3u, 32000u}) {
        Bytes audio(n);
        for (std::size_t i = 0; i < n; ++i) audio[i] = static_cast<std::uint8_t>(i * 7);
        const Bytes wav = wrap_wav(audio);
        ASSERT_EQ(wav.size(), n + 44) << n;  // no pad byte after odd data
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus
        // the data.
        EXPECT_EQ(u32_at(wav, 4), n + 36);
        EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(u32_at(wav, 16), 16u);
        // The format fields say PCM, one channel, 16000 Hz, 32000 bytes a second, 2-byte frames
        // and 16 bits.
        EXPECT_EQ(u16_at(wav, 20), 1);
        EXPECT_EQ(u16_at(wav, 22), 1);
        EXPECT_EQ(u32_at(wav, 24), 16000u);
        EXPECT_EQ(u32_at(wav, 28), 32000u);
        EXPECT_EQ(u16_at(wav, 32), 2);
        EXPECT_EQ(u16_at(wav, 34), 16);
        EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
        EXPECT_EQ(u32_at(wav, 40), n);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), wav.begin() + 44));
    }
}

// 10 plus 20 data bytes under a single 44-byte header make 74, and the result differs from two
// wrapped halves joined together.
TEST(WrapWav, ConcatenatedSegmentsGetOneHeader) {
    const Bytes a(10, 1), b(20, 2);
    Bytes whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    const Bytes wav = wrap_wav(whole);
    EXPECT_EQ(wav.size(), 74u);
    EXPECT_EQ(u32_at(wav, 40), 30u);
    EXPECT_NE(wav, [&] {
        Bytes two = wrap_wav(a);
        const Bytes wb = wrap_wav(b);
        two.insert(two.end(), wb.begin(), wb.end());
        return two;
    }());
}

std::uint64_t u64_at(const Bytes& b, std::size_t at) {
    return u32_at(b, at) | (static_cast<std::uint64_t>(u32_at(b, at + 4)) << 32);
}

// The last size a plain header can declare, and the first that needs RF64.
TEST(WavHeader, PlainUpToTheLimitThenRf64) {
    // At this size the RIFF field reads n + 36 = 0xFFFFFFFE and the data field reads 0xFFFFFFDA.
    // This is the largest size a plain header is tested to carry.
    const std::uint64_t limit = 0xFFFFFFFFull - 37;
    EXPECT_EQ(PLAIN_WAV_LIMIT, limit);
    const Bytes plain = wav_header(limit);
    ASSERT_EQ(plain.size(), 44u);
    EXPECT_EQ(std::memcmp(plain.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32_at(plain, 4), 0xFFFFFFFEu);
    EXPECT_EQ(u32_at(plain, 40), 0xFFFFFFDAu);

    // Just past the limit, 5 GiB, and 2^40 + 1, an odd size whose frame count truncates.
    for (const std::uint64_t n :
         {limit + 1, std::uint64_t{5} << 30, (std::uint64_t{1} << 40) + 1}) {
        const Bytes h = wav_header(n);
        ASSERT_EQ(h.size(), 80u) << n;
        EXPECT_EQ(std::memcmp(h.data(), "RF64", 4), 0);
        // In RF64 the 32-bit RIFF and data sizes are all ones. The real sizes sit in the 28-byte
        // ds64 chunk: the 64-bit file size less 8, the data size, the frame count, and a table
        // length of 0.
        EXPECT_EQ(u32_at(h, 4), 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(h.data() + 8, "WAVEds64", 8), 0);
        EXPECT_EQ(u32_at(h, 16), 28u);
        EXPECT_EQ(u64_at(h, 20), n + 72);  // the file's size less 8
        EXPECT_EQ(u64_at(h, 28), n);
        EXPECT_EQ(u64_at(h, 36), n / 2);  // sample frames
        EXPECT_EQ(u32_at(h, 44), 0u);
        EXPECT_EQ(std::memcmp(h.data() + 48, "fmt ", 4), 0);
        EXPECT_EQ(u32_at(h, 52), 16u);
        EXPECT_EQ(u16_at(h, 56), 1);
        EXPECT_EQ(u16_at(h, 58), 1);
        EXPECT_EQ(u32_at(h, 60), 16000u);
        EXPECT_EQ(u32_at(h, 64), 32000u);
        EXPECT_EQ(u16_at(h, 68), 2);
        EXPECT_EQ(u16_at(h, 70), 16);
        EXPECT_EQ(std::memcmp(h.data() + 72, "data", 4), 0);
        EXPECT_EQ(u32_at(h, 76), 0xFFFFFFFFu);
    }
}

}  // namespace
}  // namespace vokalin

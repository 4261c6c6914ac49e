/*
 * decode reads a whole file through libsndfile as interleaved 16-bit samples along with its
 * format, channel count and rate. A file that cannot be opened yields zeros and no samples.
 */
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vokalin::test {

// An audio file as libsndfile reads it back: nothing when it cannot.
struct Decoded {
    int format = 0;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

inline Decoded decode(const std::filesystem::path& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return d;
    d.format = info.format;
    d.channels = info.channels;
    d.rate = info.samplerate;
    d.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    // This shrinks the buffer to the count actually read, so a short read leaves no zero padding.
    d.samples.resize(static_cast<std::size_t>(
        sf_read_short(file, d.samples.data(), static_cast<sf_count_t>(d.samples.size()))));
    sf_close(file);
    return d;
}

}  // namespace vokalin::test

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vokalin::bass {

// A decoded sound: interleaved samples plus what positions are counted in.
struct Sound {
    int channels = 0;
    int rate = 0;
    int bytes_per_sample = 2;  // of the source format; positions count these
    std::vector<float> samples;
    // Plain 16-bit files keep their samples as they are, in place of samples:
    // converting a long file up front would delay its start.
    std::vector<std::int16_t> pcm16;
    std::string tags;  // "name=value" lines, empty when the source has none

    std::size_t frames() const {
        return (pcm16.empty() ? samples.size() : pcm16.size()) / static_cast<std::size_t>(channels);
    }
    float sample(std::size_t frame, int channel) const {
        const std::size_t i =
            frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel);
        return pcm16.empty() ? samples[i] : static_cast<float>(pcm16[i]) / 32768.0f;
    }
    std::uint64_t bytes_per_frame() const {
        return static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bytes_per_sample);
    }
};

// Decodes any format libsndfile reads. std::nullopt for data it cannot read.
std::optional<Sound> decode_sound(std::span<const std::uint8_t> bytes);

// A plain 16-bit PCM WAV file read straight into its samples; std::nullopt for
// any other file, which is then read whole and given to decode_sound.
std::optional<Sound> read_plain_pcm16_file(const char* name);

}  // namespace vokalin::bass

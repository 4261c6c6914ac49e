#include "cli/audio_input.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vokalin::cli {
namespace {

constexpr sf_count_t BLOCK_FRAMES = 4096;

// libsndfile reads the file from memory, so standard input, which cannot be
// sought, is read like any file.
struct MemoryFile {
    std::string_view bytes;
    sf_count_t at = 0;
};

MemoryFile& memory(void* user) {
    return *static_cast<MemoryFile*>(user);
}

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(memory(user).bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = memory(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.at;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(file.bytes.size());
    if (offset < -base) return -1;
    // Past the end is allowed, as for a file: reads there give nothing.
    file.at = base + offset;
    return file.at;
}

sf_count_t memory_read(void* to, sf_count_t count, void* user) {
    MemoryFile& file = memory(user);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(size - file.at, 0, std::max<sf_count_t>(count, 0));
    if (n > 0) std::memcpy(to, file.bytes.data() + file.at, static_cast<std::size_t>(n));
    file.at += n;
    return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return memory(user).at;
}

void append_samples(Bytes& pcm, const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = std::isnan(samples[i]) ? 0.0f : samples[i];
        // libsndfile scales 16-bit samples by 1/32768, so this gives them back exactly.
        const auto value = static_cast<std::int16_t>(
            std::lrint(std::clamp(sample * 32768.0f, -32768.0f, 32767.0f)));
        const auto bits = static_cast<std::uint16_t>(value);
        pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
}

// Mono samples at the file's rate in, 16-bit samples at the wanted rate out.
class RateConverter {
  public:
    RateConverter(int from, int to, std::string& error) {
        if (from == to) return;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failure = nullptr;
        soxr_ = soxr_create(from, to, 1, &failure, &io, &quality, nullptr);
        if (failure) {
            error = "cannot convert its rate of " + std::to_string(from) + " Hz: " + failure;
            soxr_ = nullptr;
            ok_ = false;
        }
        // put() goes on while the buffer comes back full, so any rate fits.
        out_.resize(static_cast<std::size_t>(BLOCK_FRAMES));
    }
    ~RateConverter() {
        if (soxr_) soxr_delete(soxr_);
    }
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool ok() const { return ok_; }

    // Null samples flush what the converter still holds.
    void put(const float* samples, std::size_t count, Bytes& pcm) {
        if (!soxr_) {
            append_samples(pcm, samples, count);
            return;
        }
        const bool flush = samples == nullptr;
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(soxr_, samples, count, &used, out_.data(), out_.size(), &made)) return;
            append_samples(pcm, out_.data(), made);
            if (flush ? made == 0 : used >= count && made < out_.size()) return;
            if (!flush) {
                samples += used;
                count -= used;
            }
        }
    }

  private:
    soxr_t soxr_ = nullptr;
    bool ok_ = true;
    std::vector<float> out_;
};

std::string too_long(std::uint64_t seconds, std::size_t most_seconds) {
    return std::to_string(seconds) + " seconds of audio; at most " + std::to_string(most_seconds) +
           " can be recognized at once";
}

}  // namespace

bool read_audio(std::string_view file, int rate, std::size_t most_seconds, Bytes& pcm,
                std::string& error) {
    pcm.clear();
    MemoryFile bytes{file};
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    SNDFILE* const opened = sf_open_virtual(&io, SFM_READ, &info, &bytes);
    if (!opened) {
        error = std::string("libsndfile cannot read this file: ") + sf_strerror(nullptr);
        return false;
    }
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound(opened, sf_close);
    // The length is known before decoding for most files; a long file at a low
    // rate would otherwise grow many times over in the conversion.
    const std::uint64_t file_seconds =
        info.frames > 0 && info.frames < SF_COUNT_MAX
            ? static_cast<std::uint64_t>(info.frames) / static_cast<std::uint64_t>(info.samplerate)
            : 0;
    if (file_seconds > most_seconds) {
        error = too_long(file_seconds, most_seconds);
        return false;
    }
    RateConverter converter(info.samplerate, rate, error);
    if (!converter.ok()) return false;

    // A file whose length was not known, or was wrong, stops a second past the most.
    const std::size_t most_bytes = (most_seconds + 1) * static_cast<std::size_t>(rate) * 2;
    // Blocks short enough that each gives at most a block's worth at the new rate.
    const sf_count_t block =
        std::clamp<sf_count_t>(BLOCK_FRAMES * info.samplerate / std::max(rate, 1), 1, BLOCK_FRAMES);
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> frames(static_cast<std::size_t>(block) * channels);
    std::vector<float> mono(static_cast<std::size_t>(block));
    while (pcm.size() <= most_bytes) {
        const sf_count_t got = sf_readf_float(sound.get(), frames.data(), block);
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
            mono[i] = sum / static_cast<float>(channels);
        }
        converter.put(mono.data(), count, pcm);
    }
    converter.put(nullptr, 0, pcm);
    const std::size_t seconds = pcm.size() / 2 / static_cast<std::size_t>(rate);
    if (seconds > most_seconds) {
        error = too_long(seconds, most_seconds);
        return false;
    }
    if (pcm.empty()) {
        // A decoder that fails at once says why; otherwise the file has no frames.
        error = sf_error(sound.get()) != SF_ERR_NO_ERROR
                    ? std::string("libsndfile cannot read this file: ") + sf_strerror(sound.get())
                    : "the file holds no audio";
        return false;
    }
    return true;
}

}  // namespace vokalin::cli

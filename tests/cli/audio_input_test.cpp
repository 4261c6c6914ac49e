// The audio a file to recognize holds, as 16-bit mono samples at 16000 Hz,
// whatever layout, sample format, channel count or rate the file has.

#include "cli/audio_input.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace vokalin::testing {
namespace {

constexpr int RATE = 16000;
constexpr double SECONDS = 0.5;

// The sound every file holds: two tones well inside the band of an 8000 Hz file.
double tone(double t) {
    return 0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
           0.2 * std::sin(2 * std::numbers::pi * 1234 * t + 0.5);
}

// Only in the two channels of a stereo file, with opposite signs, so that it
// is gone from their mix.
double difference(double t) {
    return 0.15 * std::sin(2 * std::numbers::pi * 300 * t);
}

std::int16_t sixteen_bit(double sample) {
    return static_cast<std::int16_t>(std::lrint(sample * 32768));
}

// A growing file in memory for libsndfile to write.
struct MemoryFile {
    std::string bytes;
    sf_count_t at = 0;
};

SF_VIRTUAL_IO memory_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* file = static_cast<MemoryFile*>(user);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file->at
                                                     : static_cast<sf_count_t>(file->bytes.size());
        file->at = base + offset;
        return file->at;
    };
    io.read = [](void* to, sf_count_t count, void* user) {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - file->at));
        std::memcpy(to, file->bytes.data() + file->at, static_cast<std::size_t>(n));
        file->at += n;
        return n;
    };
    io.write = [](const void* from, sf_count_t count, void* user) {
        auto* file = static_cast<MemoryFile*>(user);
        const auto end = static_cast<std::size_t>(file->at + count);
        if (file->bytes.size() < end) file->bytes.resize(end);
        std::memcpy(file->bytes.data() + file->at, from, static_cast<std::size_t>(count));
        file->at += count;
        return count;
    };
    io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->at; };
    return io;
}

// A file of format (libsndfile's numbers) with the interleaved samples.
std::string sound_file(int format, int rate, int channels, const std::vector<double>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    MemoryFile memory;
    SF_VIRTUAL_IO io = memory_io();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        // 16-bit samples as they are, so that reading them back must be exact.
        std::vector<short> shorts;
        for (const double sample : samples) shorts.push_back(sixteen_bit(sample));
        sf_writef_short(file, shorts.data(), frames);
    } else {
        sf_writef_double(file, samples.data(), frames);
    }
    sf_close(file);
    return memory.bytes;
}

// The same with the sound.
std::string sound_file(int format, int rate, int channels) {
    std::vector<double> samples;
    for (int i = 0; i < static_cast<int>(SECONDS * rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        if (channels == 1) {
            samples.push_back(tone(t));
        } else {
            samples.push_back(tone(t) + difference(t));
            samples.push_back(tone(t) - difference(t));
        }
    }
    return sound_file(format, rate, channels, samples);
}

std::vector<std::int16_t> samples_of(const Bytes& pcm) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    }
    return samples;
}

// The sound at 16000 Hz as a 16-bit file holds it.
std::vector<std::int16_t> expected_samples() {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < static_cast<int>(SECONDS * RATE); ++i) {
        samples.push_back(sixteen_bit(tone(double(i) / RATE)));
    }
    return samples;
}

struct Layout {
    const char* name;
    int format;
    int rate;
    int channels;
    // Largest and root-mean-square difference from the 16-bit samples, away
    // from the ends where a rate converter's filter starts and stops.
    int largest_difference;
    double rms_difference;
};

class AudioInput : public ::testing::TestWithParam<Layout> {};

TEST_P(AudioInput, GivesTheSameMonoSamplesAt16000Hz) {
    const Layout& layout = GetParam();
    const std::string file = sound_file(layout.format, layout.rate, layout.channels);
    Bytes pcm;
    std::string error;
    ASSERT_TRUE(cli::read_audio(file, RATE, 600, pcm, error)) << error;
    const std::vector<std::int16_t> got = samples_of(pcm);
    const std::vector<std::int16_t> want = expected_samples();
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 1.0);

    const std::size_t margin = layout.rate == RATE ? 0 : RATE / 20;
    int largest = 0;
    double squares = 0;
    std::size_t compared = 0;
    for (std::size_t i = margin; i + margin < want.size() && i < got.size(); ++i) {
        const int d = std::abs(got[i] - want[i]);
        largest = std::max(largest, d);
        squares += double(d) * d;
        ++compared;
    }
    EXPECT_LE(largest, layout.largest_difference);
    EXPECT_LE(std::sqrt(squares / double(compared)), layout.rms_difference);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioInput,
    ::testing::Values(
        // the same samples, in the layout recorders write for 16-bit mono too
        Layout{"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, RATE, 1, 0, 0},
        Layout{"plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, 0, 0},
        Layout{"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1, 0, 0},
        // finer sample formats round to the nearest 16-bit step
        Layout{"24bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, RATE, 1, 1, 0.5},
        Layout{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, RATE, 1, 1, 0.5},
        // coarser ones keep their own steps (256 of 16-bit's for 8 bits)
        Layout{"8bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, RATE, 1, 256, 128},
        Layout{"stereo-44100.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3, 1},
        Layout{"telephone-8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 3, 1},
        Layout{"float-48000-stereo.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, 2, 3, 1},
        Layout{"lossy.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, RATE, 1, 1500, 300}),
    [](const ::testing::TestParamInfo<Layout>& param) {
        std::string name = param.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(AudioInput, FloatSamplesBeyondFullScaleStopAtIt) {
    const std::string file = sound_file(SF_FORMAT_WAV | SF_FORMAT_FLOAT, RATE, 1,
                                        {2.0, -2.0, 1.0, -1.0, 0.5, std::nan("")});
    Bytes pcm;
    std::string error;
    ASSERT_TRUE(cli::read_audio(file, RATE, 600, pcm, error)) << error;
    EXPECT_EQ(samples_of(pcm), (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 16384, 0}));
}

TEST(AudioInputRefused, SaysWhatLibsndfileFound) {
    const std::string wav = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1);
    // the header of a WAV file with no samples after it
    std::string empty = wav.substr(0, 44);
    empty[40] = empty[41] = empty[42] = empty[43] = '\0';
    struct Case {
        const char* what;
        std::string file;
        std::string error;
        std::size_t most_seconds = 600;
    };
    const Case cases[] = {
        {"text", "Good morning.\n", "libsndfile cannot read this file: Format not recognised."},
        {"nothing", "", "libsndfile cannot read this file: Format not recognised."},
        {"format chunk only", wav.substr(0, 36),
         "libsndfile cannot read this file: Error in WAV file. No 'data' chunk marker."},
        {"no samples", empty, "the file holds no audio"},
        {"longer than the most",
         sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, std::vector<double>(RATE * 5 / 2)),
         "2 seconds of audio; at most 1 can be recognized at once", 1},
        // refused before it is decoded: at 16000 Hz it would be 3 GB
        {"long at a low rate",
         sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<double>(100000, 0.1)),
         "100000 seconds of audio; at most 600 can be recognized at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pcm;
        std::string error;
        EXPECT_FALSE(cli::read_audio(c.file, RATE, c.most_seconds, pcm, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(AudioInputCutOff, ReadsWhatIsThere) {
    // A file copied while it was recorded claims the data of the whole recording;
    // a recorder that was stopped leaves the largest size it could.
    const std::string wav = sound_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1);
    ASSERT_EQ(wav.substr(36, 4), "data");
    const std::string cut = wav.substr(0, 44 + 2000);
    for (const std::string& size : {wav.substr(40, 4), std::string(4, '\xFF')}) {
        const std::string file = cut.substr(0, 40) + size + cut.substr(44);
        Bytes pcm;
        std::string error;
        ASSERT_TRUE(cli::read_audio(file, RATE, 600, pcm, error)) << error;
        const auto want = expected_samples();
        EXPECT_EQ(samples_of(pcm), std::vector<std::int16_t>(want.begin(), want.begin() + 1000));
    }
}

}  // namespace
}  // namespace vokalin::testing

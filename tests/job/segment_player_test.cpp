// The segment player on SDL's disk driver: what reaches the device is the
// segments' audio one after the other, without anything in between.

#include "job/segment_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_player.h"
#include "platform/library_placement.h"
#include "platform/platform.h"
#include "speech/wav_container.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

// The rate the disk driver writes at, against the 16 kHz of the segment files, so every segment is
// resampled on its way out.
constexpr int DEVICE_RATE = 44100;
constexpr int SEGMENT_RATE = 16000;

// Reads the raw device file as native floats until a read comes up short, so a partial float at
// the end is dropped.
std::vector<float> read_floats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> values;
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
    return values;
}

// Samples 1..1000 repeating, never 0, different in every segment.
std::vector<std::int16_t> segment_samples(int frames, int seed) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
        samples.push_back(static_cast<std::int16_t>((i + seed) % 1000 + 1));
    return samples;
}

Bytes pcm_bytes(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (const std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// What the audio library makes of one 16 kHz stream at the device rate.
void append_at_device_rate(const std::vector<std::int16_t>& samples, std::vector<float>& out) {
    // One device frame advances 16000/44100 ≈ 0.3628 input samples. Each output frame interpolates
    // linearly between sample i and the next one, or repeats the last sample at the end. For
    // example, position 0.3628 gives samples[0] + (samples[1] − samples[0])·0.3628, scaled by
    // 1/32768.
    const double step = static_cast<double>(SEGMENT_RATE) / DEVICE_RATE;
    const std::size_t total = samples.size();
    for (double position = 0.0; static_cast<std::size_t>(position) < total; position += step) {
        const auto i = static_cast<std::size_t>(position);
        const std::size_t j = i + 1 < total ? i + 1 : i;
        const auto frac = static_cast<float>(position - static_cast<double>(i));
        const float a = static_cast<float>(samples[i]) / 32768.0f;
        const float b = static_cast<float>(samples[j]) / 32768.0f;
        out.push_back(a + (b - a) * frac);
    }
}

class SegmentPlayerTest : public ::testing::Test {
  protected:
    // Set once for the whole suite, before any player init: the library is copied into a private
    // libs folder that the platform loads libraries from, and SDL is told to use its disk driver
    // and write to output.raw.
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("segment_player_test_" + std::to_string(getpid()));
        fs::create_directories(folder_ / "libs");
        fs::permissions(folder_ / "libs", fs::perms::owner_all);
        fs::copy_file(fs::path(VOKALIN_STANDIN_DIR) / "bass.dll", folder_ / "libs" / "bass.dll");
        platform::set_library_directory(folder_ / "libs");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder_ / "output.raw").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override {
        // Each test starts from an empty cache, so segment files of an earlier test cannot be
        // played.
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        ASSERT_TRUE(player_.init());
    }
    void TearDown() override { player_.free(); }

    void write_segment(std::size_t k, const std::vector<std::int16_t>& samples) {
        std::string error;
        // Segments are stored as WAV files named by their 1-based index, and they are written
        // atomically, so the player never sees a half-written file.
        ASSERT_TRUE(platform::write_file_atomically(cache_ / std::to_string(k),
                                                    wrap_wav(pcm_bytes(samples)), error));
    }

    // The left channel from the first sound on; closes the device.
    std::vector<float> recorded() {
        // The device is freed first, so that output.raw holds everything that was played.
        player_.free();
        const std::vector<float> all = read_floats(folder_ / "output.raw");
        std::vector<float> left;
        bool sound = false;
        // The frames are interleaved stereo, so the even indices are the left channel. The leading
        // zeros from before the first sound are skipped.
        for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
            sound = sound || all[i] != 0.0f;
            if (sound) left.push_back(all[i]);
        }
        return left;
    }

    static fs::path folder_;
    fs::path cache_ = folder_ / "cache";
    AudioPlayer player_;
    PlaybackState playback_;
};
fs::path SegmentPlayerTest::folder_;

TEST_F(SegmentPlayerTest, SegmentsFollowEachOtherWithoutAGap) {
    // The lengths include a one-sample segment, so a segment shorter than one output step must
    // still join up exactly.
    const int lengths[] = {5000, 3333, 1, 7001};
    std::vector<float> expected;
    for (std::size_t k = 1; k <= std::size(lengths); ++k) {
        const auto samples = segment_samples(lengths[k - 1], static_cast<int>(k) * 77);
        write_segment(k, samples);
        append_at_device_rate(samples, expected);
    }
    // job_thread must match the id the player is given; clearing it, as the stop case does, ends
    // playback.
    playback_.job_thread = 7;
    SegmentPlayer segments(player_, playback_, cache_, 7);
    // All four files are reported before run(), which returns once the last one has played.
    segments.files_written(std::size(lengths));
    segments.run();

    const std::vector<float> left = recorded();
    ASSERT_GT(left.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The floats are compared exactly, so the resampling above must match the audio library's
        // frame for frame, and any inserted silence shifts every frame after it.
        ASSERT_EQ(left[i], expected[i]) << "output frame " << i;
    }
    // The frame right after the expected audio must be silent, so nothing is played after the last
    // segment.
    EXPECT_EQ(left[expected.size()], 0.0f);
}

TEST_F(SegmentPlayerTest, FilesWrittenWhileOneSoundsStillFollowWithoutAGap) {
    std::vector<float> expected;
    const auto first = segment_samples(16000, 1);
    const auto second = segment_samples(4000, 2);
    append_at_device_rate(first, expected);
    append_at_device_rate(second, expected);
    write_segment(1, first);
    playback_.job_thread = 3;
    SegmentPlayer segments(player_, playback_, cache_, 3);
    std::thread playing([&] { segments.run(); });
    // segment 1 sounds for a second; segment 2 arrives in the meantime
    while (playback_.current_stream == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const StreamHandle one = playback_.current_stream;
    write_segment(2, second);
    segments.files_written(2);
    playing.join();
    // Segment 2 was given a stream of its own.
    EXPECT_NE(playback_.current_stream, one);

    const std::vector<float> left = recorded();
    ASSERT_GT(left.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(left[i], expected[i]) << "output frame " << i;
    }
}

TEST_F(SegmentPlayerTest, PlaybackEndsWhenTheNextFileIsMissingAtTheEnd) {
    // File 3 exists, but only file 1 is reported, so run() must stop after 1600 samples, a tenth
    // of a second, without waiting for file 2.
    write_segment(1, segment_samples(1600, 1));
    write_segment(3, segment_samples(1600, 3));
    playback_.job_thread = 5;
    SegmentPlayer segments(player_, playback_, cache_, 5);
    segments.files_written(1);
    const auto start = std::chrono::steady_clock::now();
    segments.run();
    // a tenth of a second of sound, and no wait for file 2
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::vector<float> expected;
    append_at_device_rate(segment_samples(1600, 1), expected);
    const std::vector<float> left = recorded();
    ASSERT_GT(left.size(), expected.size());
    EXPECT_EQ(left[expected.size()], 0.0f);
}

// The calling thread's user and system CPU time. The microsecond parts are added as a duration, so
// a sum above one million carries over correctly.
std::chrono::microseconds thread_cpu_time() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(SegmentPlayerTest, AFileReportedButNotWrittenIsWaitedOutWithoutSpinning) {
    // a second of sound, then file 2, which could not be written
    write_segment(1, segment_samples(SEGMENT_RATE, 1));
    playback_.job_thread = 4;
    SegmentPlayer segments(player_, playback_, cache_, 4);
    // File 2 is reported but never written, so the player must wait out segment 1's second of
    // sound and then give up. Under 100 ms of CPU time in that wait shows that it sleeps rather
    // than polls.
    segments.files_written(2);
    const auto cpu_before = thread_cpu_time();
    const auto start = std::chrono::steady_clock::now();
    segments.run();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_LT(thread_cpu_time() - cpu_before, std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(cache_ / "2"));
}

TEST_F(SegmentPlayerTest, StopEndsPlaybackAtOnce) {
    // A 30-second segment, so playback is surely still running when the stop comes.
    write_segment(1, segment_samples(16000 * 30, 1));
    playback_.job_thread = 9;
    SegmentPlayer segments(player_, playback_, cache_, 9);
    segments.files_written(1);
    std::thread playing([&] { segments.run(); });
    while (playback_.current_stream == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto stop = std::chrono::steady_clock::now();
    // Clearing job_thread asks the player to stop, and wake() makes it see this before its timed
    // wait ends.
    playback_.job_thread = 0;
    segments.wake();
    playing.join();
    // at once, not after the player's next look at its stream
    EXPECT_LT(std::chrono::steady_clock::now() - stop,
              std::chrono::milliseconds(SegmentPlayer::PLAYER_WAIT_MS));
    // is_active returns 0 once the stream has been freed.
    EXPECT_EQ(player_.is_active(playback_.current_stream), 0);  // freed
}

}  // namespace
}  // namespace vokalin

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standins/bass/bass_api.h"
#include "tests/standins/bass/wav_writer.h"

namespace vokalin {
namespace {

namespace fs = std::filesystem;
using test::SampleFormat;

constexpr std::uint64_t FAILED64 = ~std::uint64_t{0};
constexpr std::uint32_t FAILED32 = ~std::uint32_t{0};

// Each test opens the device on SDL's disk driver; output() closes it and
// returns what reached the "device".
class Device : public ::testing::Test {
  protected:
    // SDL reads these variables when the device opens, so they are set before any BASS_Init. The
    // folder name carries the process id, so two test processes don't share it.
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("bass_standin_test_" + std::to_string(getpid()));
        fs::create_directories(folder_);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder_ / "output.raw").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override { ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)); }
    // Closing an already closed device only returns false, so tests that close it themselves do no
    // harm here.
    void TearDown() override { BASS_Free(); }

    // left channel of the output; closes the device so the file is complete
    std::vector<float> output_left() {
        BASS_Free();
        const auto all = test::read_floats((folder_ / "output.raw").string());
        std::vector<float> left;
        // Left samples sit at even indices, and a lone trailing float is skipped.
        for (std::size_t i = 0; i + 1 < all.size(); i += 2) left.push_back(all[i]);
        return left;
    }
    std::vector<float> output_right() {
        BASS_Free();
        const auto all = test::read_floats((folder_ / "output.raw").string());
        std::vector<float> right;
        for (std::size_t i = 1; i < all.size(); i += 2) right.push_back(all[i]);
        return right;
    }

    static std::string file(const std::string& name) { return (folder_ / name).string(); }

    // A memory stream (first argument 1) over the whole buffer from offset 0.
    static std::uint32_t memory_stream(const std::vector<std::uint8_t>& wav) {
        return BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
    }

    // Starts from the beginning and waits until the stream reports 0, stopped.
    static void play_to_end(std::uint32_t handle) {
        ASSERT_TRUE(BASS_ChannelPlay(handle, 1));
        ASSERT_TRUE(test::await([&] { return BASS_ChannelIsActive(handle) == 0; }));
    }

    static fs::path folder_;
};
fs::path Device::folder_;

// Returns values.size() when every value is zero. Used to skip the silence before a stream's first
// frame.
std::size_t first_nonzero(const std::vector<float>& values) {
    std::size_t i = 0;
    while (i < values.size() && values[i] == 0.0f) ++i;
    return i;
}

// value k/128 with k = 1..100, so every format holds it exactly and no sample is 0
std::vector<double> marker_signal(int frames, int channels) {
    std::vector<double> samples;
    for (int i = 0; i < frames; ++i) {
        const double v = ((i % 100) + 1) / 128.0;
        samples.push_back(v);
        // The second channel gets the negated value, so swapped or duplicated channels are caught.
        if (channels > 1) samples.push_back(-v);
    }
    return samples;
}

struct FormatCase {
    SampleFormat format;
    int channels;
    // Channels times bytes per sample; 24-bit stereo gives 6.
    int bytes_per_frame;
};

TEST_F(Device, EveryPcmFormatReachesTheDeviceSampleForSample) {
    const FormatCase cases[] = {{SampleFormat::u8, 1, 1},  {SampleFormat::s16, 1, 2},
                                {SampleFormat::s16, 2, 4}, {SampleFormat::s24, 2, 6},
                                {SampleFormat::s32, 1, 4}, {SampleFormat::f32, 2, 8}};
    constexpr int FRAMES = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes per frame " << c.bytes_per_frame);
        // Closing and reopening the device for each format keeps each case's output apart.
        BASS_Free();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        const std::string path = file("format.wav");
        test::write_file(
            path, test::make_wav(44100, c.channels, c.format, marker_signal(FRAMES, c.channels)));
        const std::uint32_t h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u);
        const std::uint64_t length = BASS_ChannelGetLength(h, 0);
        // Lengths count decoded bytes, so 1000 frames of 24-bit stereo give 6000.
        EXPECT_EQ(length, std::uint64_t{FRAMES} * c.bytes_per_frame);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, length), FRAMES / 44100.0);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, FRAMES / 44100.0), length);
        play_to_end(h);
        // Playing to the end leaves the position at the length, not back at 0.
        EXPECT_EQ(BASS_ChannelGetPosition(h, 0), length);

        BASS_Free();
        const auto all = test::read_floats(file("output.raw"));
        std::vector<float> left, right;
        for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
            left.push_back(all[i]);
            right.push_back(all[i + 1]);
        }
        const std::size_t start = first_nonzero(left);
        ASSERT_LE(start + FRAMES, left.size());
        // Values of k/128 are exact in every format and in float, so equality holds. Mono goes to
        // both output channels, which is why right equals v.
        for (int i = 0; i < FRAMES; ++i) {
            const float v = static_cast<float>(((i % 100) + 1) / 128.0);
            ASSERT_EQ(left[start + i], v) << "frame " << i;
            ASSERT_EQ(right[start + i], c.channels > 1 ? -v : v) << "frame " << i;
        }
        // Everything after the stream's last frame is silent.
        EXPECT_EQ(first_nonzero(std::vector<float>(left.begin() + start + FRAMES, left.end())),
                  left.size() - start - FRAMES)
            << "sound after the end of the stream";
    }
}

std::vector<double> constant(double value, int frames) {
    return std::vector<double>(frames, value);
}

TEST_F(Device, StreamsMixAndMasterVolumeScales) {
    const auto a = test::make_wav(44100, 1, SampleFormat::s16, constant(0.25, 8000));
    const auto b = test::make_wav(44100, 1, SampleFormat::s16, constant(0.125, 8000));
    const std::uint32_t ha = memory_stream(a);
    const std::uint32_t hb = memory_stream(b);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hb, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(ha, 1));
    ASSERT_TRUE(BASS_ChannelPlay(hb, 1));
    ASSERT_TRUE(test::await(
        [&] { return BASS_ChannelIsActive(ha) == 0 && BASS_ChannelIsActive(hb) == 0; }));
    auto left = output_left();
    // 0.25 and 0.125 add up to 0.375 wherever the streams overlap, so the mix is a plain sum.
    EXPECT_GT(std::count(left.begin(), left.end(), 0.375f), 1000);

    // output_left closed the device, so it is opened again for the volume part.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_SetVolume(0.5f));
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 0.5f);
    // Values outside 0 to 1 are refused and leave the volume at 0.5.
    EXPECT_FALSE(BASS_SetVolume(1.5f));
    EXPECT_FALSE(BASS_SetVolume(-0.1f));
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 0.5f);
    const std::uint32_t h = memory_stream(a);
    play_to_end(h);
    left = output_left();
    // Every one of the 8000 frames of 0.25 comes out halved to 0.125.
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.125f), 8000);
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.25f), 0);
}

TEST_F(Device, OtherRatesAreResampledToTheDeviceRate) {
    const struct {
        int rate;
        int frames;
        int output_frames;
    } cases[] = {{16000, 1600, 4410}, {48000, 4800, 4410}, {8000, 400, 2205}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        BASS_Free();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        const std::uint32_t h =
            memory_stream(test::make_wav(c.rate, 1, SampleFormat::s16, constant(0.25, c.frames)));
        play_to_end(h);
        const auto left = output_left();
        EXPECT_NEAR(std::count(left.begin(), left.end(), 0.25f), c.output_frames, 2);
    }
    // a 500 Hz tone stays a 500 Hz tone: 50 periods in a tenth of a second
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const std::uint32_t h = memory_stream(
        test::make_wav(16000, 1, SampleFormat::s16, test::sine(16000, 1, 500.0, 0.5, 1600)));
    play_to_end(h);
    const auto left = output_left();
    int rising = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
        // Each crossing from negative to non-negative ends one period.
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++rising;
    }
    EXPECT_NEAR(rising, 50, 1);
}

// An end sync that starts the next stream: the next one's first sample follows
// the last sample of the one before, also when the end falls inside a device
// buffer and when the next one was started on another thread.
struct Chain {
    // Streams are kept in play order. next_index is the next one to start, and ended counts end
    // syncs. Both are atomic because sync callbacks update them while the test thread polls ended.
    std::vector<std::uint32_t> streams;
    std::atomic<int> ended{0};
    std::atomic<int> next_index{1};
};

// The end-sync callback. The post-increment gives each call its own index, so the first end starts
// stream 1. Past the last stream it only counts the end.
void start_next(std::uint32_t, std::uint32_t, std::uint32_t data, void* user) {
    auto* chain = static_cast<Chain*>(user);
    EXPECT_EQ(data, 0u);
    const int next = chain->next_index++;
    if (next < static_cast<int>(chain->streams.size())) {
        EXPECT_TRUE(BASS_ChannelPlay(chain->streams[static_cast<std::size_t>(next)], 1));
    }
    ++chain->ended;
}

TEST_F(Device, EndSyncStartsTheNextStreamAtTheNextSample) {
    // lengths that end inside a 512-frame buffer, at its edge and a stream of one frame
    const int lengths[] = {700, 1024, 1, 333, 2000};
    Chain chain;
    std::vector<float> expected;
    int value = 0;
    for (const int frames : lengths) {
        std::vector<double> samples;
        for (int i = 0; i < frames; ++i) {
            // value runs from 1 to 1000 and wraps, carrying on across stream boundaries, so the
            // whole chain should play as one unbroken count. Each value over 32768 is exact in 16
            // bits.
            value = value % 1000 + 1;
            samples.push_back(value / 32768.0);
            expected.push_back(static_cast<float>(value / 32768.0));
        }
        const std::uint32_t h = memory_stream(test::make_wav(44100, 1, SampleFormat::s16, samples));
        ASSERT_NE(h, 0u);
        chain.streams.push_back(h);
    }
    for (const std::uint32_t h : chain.streams) {
        // Every stream gets an end sync at mixing time, whose callback starts the next stream.
        EXPECT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, start_next, &chain),
                  0u);
    }
    // Sync type 7 is refused, and so is a handle that was never created.
    EXPECT_EQ(BASS_ChannelSetSync(chain.streams[0], 7, 0, start_next, &chain), 0u);
    EXPECT_EQ(BASS_ChannelSetSync(12345, BASS_SYNC_END, 0, start_next, &chain), 0u);
    // A sync can be removed once, and a second removal fails. If it stayed, stream 0's end would
    // run start_next twice and start two streams at once.
    const std::uint32_t removed =
        BASS_ChannelSetSync(chain.streams[0], BASS_SYNC_END, 0, start_next, &chain);
    EXPECT_TRUE(BASS_ChannelRemoveSync(chain.streams[0], removed));
    EXPECT_FALSE(BASS_ChannelRemoveSync(chain.streams[0], removed));

    ASSERT_TRUE(BASS_ChannelPlay(chain.streams[0], 1));
    // Five ends, one per stream, although only stream 0 is started here.
    ASSERT_TRUE(test::await([&] { return chain.ended == 5; }));
    const auto left = output_left();
    const std::size_t start = first_nonzero(left);
    ASSERT_LE(start + expected.size(), left.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(left[start + i], expected[i]) << "output frame " << i;
    }
    // The frame after the last expected value is silent, so nothing extra was played.
    EXPECT_EQ(left[start + expected.size()], 0.0f);
}

TEST_F(Device, PauseKeepsTheBytePositionAndResumeContinuesThere) {
    constexpr int FRAMES = 20000;
    std::vector<double> ramp;
    // Frame i carries (i + 1)/32768, so each output value names its frame and none is zero.
    for (int i = 0; i < FRAMES; ++i) ramp.push_back((i + 1) / 32768.0);
    const auto wav = test::make_wav(44100, 1, SampleFormat::s16, ramp);
    const std::uint32_t h = memory_stream(wav);
    ASSERT_NE(h, 0u);
    // Activity codes seen in this test: 0 is stopped, 1 playing, 3 paused.
    EXPECT_EQ(BASS_ChannelIsActive(h), 0u);
    EXPECT_FALSE(BASS_ChannelPause(h)) << "a stopped stream cannot pause";

    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    EXPECT_EQ(BASS_ChannelIsActive(h), 1u);
    // 4000 bytes is frame 2000 of 20000, well inside the stream.
    ASSERT_TRUE(test::await([&] { return BASS_ChannelGetPosition(h, 0) >= 4000; }));
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), 3u);
    const std::uint64_t paused_at = BASS_ChannelGetPosition(h, 0);
    EXPECT_LT(paused_at, std::uint64_t{FRAMES} * 2);
    // Positions fall on whole 2-byte frames.
    EXPECT_EQ(paused_at % 2, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(BASS_ChannelGetPosition(h, 0), paused_at);

    // how the program resumes: set the saved position, play without restart
    ASSERT_TRUE(BASS_ChannelSetPosition(h, paused_at, 0));
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h), 1u);
    ASSERT_TRUE(test::await([&] { return BASS_ChannelIsActive(h) == 0; }));

    // each frame played once, in order, with a silent gap where it was paused
    const auto left = output_left();
    std::vector<int> played;
    std::size_t gap = 0;
    for (std::size_t i = first_nonzero(left); i < left.size(); ++i) {
        // Zeros count as gap only until all frames have played, so the silence after the end is
        // left out.
        if (left[i] == 0.0f) {
            if (static_cast<int>(played.size()) < FRAMES) ++gap;
            continue;
        }
        // Inverts the ramp: lround(value × 32768) − 1 gives the frame index.
        played.push_back(static_cast<int>(std::lround(left[i] * 32768.0f)) - 1);
    }
    ASSERT_EQ(played.size(), static_cast<std::size_t>(FRAMES));
    for (int i = 0; i < FRAMES; ++i) ASSERT_EQ(played[i], i);
    EXPECT_GE(gap, 512u) << "the pause left no silence";
}

std::vector<double> ramp(int frames) {
    std::vector<double> samples;
    for (int i = 0; i < frames; ++i) samples.push_back((i + 1) / 32768.0);
    return samples;
}

// frame numbers of the non-silent output
std::vector<int> frames_of(const std::vector<float>& left) {
    std::vector<int> frames;
    for (float v : left) {
        // Silent samples are dropped, so separate plays simply join their frame numbers.
        if (v != 0.0f) frames.push_back(static_cast<int>(std::lround(v * 32768.0f)) - 1);
    }
    return frames;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST_F(Device, PlayRestartStopAndPositionRules) {
    const auto wav = test::make_wav(44100, 1, SampleFormat::s16, ramp(800));
    const std::uint32_t h = memory_stream(wav);
    ASSERT_NE(h, 0u);
    // 800 frames of 16-bit mono are 1600 bytes. At 44100 Hz one second is 88200 bytes and 0.01 s
    // is 882.
    EXPECT_EQ(BASS_ChannelGetLength(h, 0), 1600u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, 88200), 1.0);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.01), 882u);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, -1.0), FAILED64);

    EXPECT_TRUE(BASS_ChannelSetPosition(h, 1001, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 1000u) << "positions fall on whole frames";
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 1600, 0));
    // The end, 1600, is a valid position, but anything past it is not.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 1602, 0));
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, 1)) << "only byte positions";
    EXPECT_EQ(BASS_ChannelGetPosition(h, 1), FAILED64);
    EXPECT_EQ(BASS_ChannelGetLength(h, 1), FAILED64);

    auto await_end = [&] {
        ASSERT_TRUE(test::await([&] { return BASS_ChannelIsActive(h) == 0; }));
    };
    std::vector<int> expected;
    auto expect = [&](std::vector<int> frames) {
        expected.insert(expected.end(), frames.begin(), frames.end());
    };

    // With restart, the end position set above is ignored and all 800 frames play.
    play_to_end(h);  // restart from the end position set above
    EXPECT_EQ(BASS_ChannelGetPosition(h, 0), 1600u);
    expect(range(0, 800));

    // Without restart, playing begins at byte 1400, which is frame 700.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 1400, 0));
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    await_end();
    expect(range(700, 800));

    // Restart overrides the set position.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 1400, 0));
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    await_end();
    expect(range(0, 800));

    // stop keeps the position: playing on without restart continues there
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    ASSERT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    await_end();
    expect(range(0, 800));

    ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << "a stream at its end plays again from the start";
    await_end();
    expect(range(0, 800));

    EXPECT_TRUE(BASS_StreamFree(h));
    // A freed handle cannot be freed again.
    EXPECT_FALSE(BASS_StreamFree(h));
    // All five plays in order: 800, 100, 800, 800 and 800 frames.
    EXPECT_EQ(frames_of(output_left()), expected);
}

TEST_F(Device, MemoryAndFileStreamsStartAtTheirOffset) {
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 500));
    // The WAV sits 100 bytes into a buffer filled with 0xAB.
    std::vector<std::uint8_t> padded(100 + wav.size(), 0xAB);
    std::copy(wav.begin(), wav.end(), padded.begin() + 100);

    const std::uint32_t m = BASS_StreamCreateFile(1, padded.data(), 100, padded.size(), 0);
    ASSERT_NE(m, 0u);
    // 500 frames of 16-bit mono make 1000 bytes.
    EXPECT_EQ(BASS_ChannelGetLength(m, 0), 1000u);
    // From offset 0 the padding is read as the header and refused.
    EXPECT_EQ(BASS_StreamCreateFile(1, padded.data(), 0, padded.size(), 0), 0u);

    const std::string path = file("padded.wav");
    test::write_file(path, padded);
    const std::uint32_t f = BASS_StreamCreateFile(0, path.c_str(), 100, 0, 0);
    ASSERT_NE(f, 0u);
    // With length 0, the file stream still finds the whole WAV after the offset. An explicit
    // length of the WAV's size gives the same result.
    EXPECT_EQ(BASS_ChannelGetLength(f, 0), 1000u);
    const std::uint32_t g = BASS_StreamCreateFile(0, path.c_str(), 100, wav.size(), 0);
    EXPECT_EQ(BASS_ChannelGetLength(g, 0), 1000u);
    // Memory and file streams get distinct handles.
    EXPECT_NE(f, m);
}

TEST_F(Device, TagsComeFromTheFileAndAreNullWithoutAny) {
    const auto tagged =
        test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 100), "Morning news");
    const auto plain = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 100));
    const std::uint32_t t = memory_stream(tagged);
    const std::uint32_t p = memory_stream(plain);
    ASSERT_NE(t, 0u);
    ASSERT_NE(p, 0u);
    ASSERT_NE(BASS_ChannelGetTags(t, 0), nullptr);
    // Tag type 0 gives the title as one title= string, and type 1 gives nothing.
    EXPECT_STREQ(BASS_ChannelGetTags(t, 0), "title=Morning news");
    EXPECT_EQ(BASS_ChannelGetTags(t, 1), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(p, 0), nullptr);
}

TEST_F(Device, UrlStreamsDownloadFromAServer) {
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 4000));
    httplib::Server server;
    server.Get("/tone.wav", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(wav.begin(), wav.end()), "audio/wav");
    });
    std::string padded(100, 'x');
    padded.append(wav.begin(), wav.end());
    server.Get("/padded.wav", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(padded, "audio/wav");
    });
    server.Get("/junk", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("not a sound at all", "text/plain");
    });
    // Binds to a free loopback port and then serves on its own thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::size_t delivered = 0;
    int ends = 0;
    // Both counters reach the callback through the single user pointer.
    struct Counts {
        std::size_t* bytes;
        int* ends;
    } counts{&delivered, &ends};
    const std::uint32_t h =
        BASS_StreamCreateURL((base + "/tone.wav").c_str(), 0, 0,
                             [](const void* buffer, std::uint32_t length, void* user) {
                                 auto* c = static_cast<Counts*>(user);
                                 // A null buffer marks the end of the download and is counted
                                 // once.
                                 if (buffer)
                                     *c->bytes += length;
                                 else
                                     ++*c->ends;
                             },
                             &counts);
    EXPECT_NE(h, 0u);
    // Creation returns only after the whole file has been delivered. The byte count matches, the
    // end callback has run, and the length, 4000 frames × 2 bytes, is known.
    EXPECT_EQ(BASS_ChannelGetLength(h, 0), 8000u);
    EXPECT_EQ(delivered, wav.size());
    EXPECT_EQ(ends, 1);
    play_to_end(h);

    const std::uint32_t from_offset =
        BASS_StreamCreateURL((base + "/padded.wav").c_str(), 100, 0, nullptr, nullptr);
    EXPECT_NE(from_offset, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(from_offset, 0), 8000u);
    EXPECT_EQ(BASS_StreamCreateURL((base + "/padded.wav").c_str(), 0, 0, nullptr, nullptr), 0u)
        << "the padding is no sound";

    // A missing path, a body that is not a WAV, and empty and null URLs all give 0.
    EXPECT_EQ(BASS_StreamCreateURL((base + "/missing.wav").c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreateURL((base + "/junk").c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreateURL("", 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, 0, nullptr, nullptr), 0u);
    server.stop();
    serving.join();
    EXPECT_EQ(BASS_StreamCreateURL((base + "/tone.wav").c_str(), 0, 0, nullptr, nullptr), 0u)
        << "nobody listens any more";
}

TEST_F(Device, UnreadableSourcesGiveNoStream) {
    auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 10000));
    std::vector<std::uint8_t> garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37);
    // Cut at 30 bytes, inside the format fields and before the data chunk at 36.
    std::vector<std::uint8_t> header_only(wav.begin(), wav.begin() + 30);
    std::vector<std::uint8_t> no_channels = wav;
    // Offset 22 holds the channel count, which is now 0.
    no_channels[22] = 0;
    no_channels[23] = 0;

    EXPECT_EQ(memory_stream(garbage), 0u);
    EXPECT_EQ(memory_stream(header_only), 0u);
    EXPECT_EQ(memory_stream(no_channels), 0u);
    // Zero length, an offset at the very end, and null pointers are all refused.
    EXPECT_EQ(BASS_StreamCreateFile(1, wav.data(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(1, wav.data(), wav.size(), wav.size(), 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(1, nullptr, 0, 100, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, file("missing.wav").c_str(), 0, 0, 0), 0u);
    // A directory and an empty file, with or without an offset, give no stream.
    EXPECT_EQ(BASS_StreamCreateFile(0, folder_.c_str(), 0, 0, 0), 0u);
    const std::string empty = file("empty.wav");
    test::write_file(empty, {});
    EXPECT_EQ(BASS_StreamCreateFile(0, empty.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(0, empty.c_str(), 10, 0, 0), 0u);

    // a file cut short plays what it holds
    std::vector<std::uint8_t> truncated(wav.begin(), wav.begin() + 44 + 1000);
    const std::string cut = file("truncated.wav");
    test::write_file(cut, truncated);
    const std::uint32_t h = BASS_StreamCreateFile(0, cut.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, 0), 1000u);
    play_to_end(h);
}

TEST_F(Device, InvalidHandlesFailWithoutHarm) {
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 100));
    const std::uint32_t freed = memory_stream(wav);
    ASSERT_TRUE(BASS_StreamFree(freed));
    float buffer[128];
    // Zero, a handle never made, a freed handle and all ones each make every call fail with its
    // failure value.
    for (const std::uint32_t h : {0u, 12345u, freed, FAILED32}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(BASS_ChannelPlay(h, 1));
        EXPECT_FALSE(BASS_ChannelPause(h));
        EXPECT_FALSE(BASS_ChannelStop(h));
        EXPECT_EQ(BASS_ChannelIsActive(h), 0u);
        EXPECT_EQ(BASS_ChannelGetPosition(h, 0), FAILED64);
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, 0));
        EXPECT_EQ(BASS_ChannelGetLength(h, 0), FAILED64);
        EXPECT_EQ(BASS_ChannelGetTags(h, 0), nullptr);
        EXPECT_FALSE(BASS_StreamFree(h));
        EXPECT_EQ(BASS_ChannelGetData(h, buffer, BASS_DATA_FFT256), FAILED32);
        // Bytes2Seconds signals failure with a negative number.
        EXPECT_LT(BASS_ChannelBytes2Seconds(h, 100), 0.0);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.0), FAILED64);
    }
}

TEST_F(Device, OneDevicePerProcessAndNothingWithoutIt) {
    // SetUp has already opened the device.
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "already open";
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 100));
    const std::uint32_t h = memory_stream(wav);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ChannelGetLength(h, 0), FAILED64) << "closing the device frees its streams";
    EXPECT_EQ(memory_stream(wav), 0u);
    EXPECT_FALSE(BASS_SetVolume(0.5f));
    // Without a device, the volume reads as -1.
    EXPECT_FLOAT_EQ(BASS_GetVolume(), -1.0f);
    EXPECT_FALSE(BASS_Init(-1, 5, 0, nullptr, nullptr)) << "no such output rate";
    EXPECT_FALSE(BASS_Init(-7, 44100, 0, nullptr, nullptr)) << "no such device";
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 1.0f) << "a new device starts at full volume";
}

struct SineCase {
    int rate;
    int channels;
    double frequency;
    // The expected peak bin of a 256-point FFT is frequency × 256 / rate: 1000 × 256 / 16000 = 16,
    // and 3000 Hz gives 48. The 44100 Hz cases sit exactly on bins 20 and 100.
    int bin;
};

TEST_F(Device, SpectrumOfASinePeaksInItsBand) {
    const SineCase cases[] = {{16000, 1, 1000.0, 16},
                              {16000, 1, 3000.0, 48},
                              {44100, 2, 20 * 44100.0 / 256, 20},
                              {44100, 1, 100 * 44100.0 / 256, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto wav = test::make_wav(c.rate, c.channels, SampleFormat::s16,
                                        test::sine(c.rate, c.channels, c.frequency, 0.5, 2048));
        const std::uint32_t h = memory_stream(wav);
        ASSERT_NE(h, 0u);
        // Starts 512 frames in, given in bytes at 2 per sample per channel, so the analysis window
        // lies inside the 2048-frame tone.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 512ull * 2 * c.channels, 0));
        std::array<float, 129> bins;
        // The 129th float is a sentinel, since only 128 bins may be written.
        bins.fill(-7.0f);
        EXPECT_EQ(BASS_ChannelGetData(h, bins.data(), BASS_DATA_FFT256), 512u);
        EXPECT_EQ(bins[128], -7.0f) << "wrote past 128 floats";
        const auto peak = std::max_element(bins.begin(), bins.begin() + 128) - bins.begin();
        EXPECT_EQ(peak, c.bin);
        // The peak's magnitude is close to the sine's 0.5 amplitude, and bins more than one away
        // stay below 0.01.
        EXPECT_NEAR(bins[c.bin], 0.5f, 0.05f);
        for (int k = 0; k < 128; ++k) {
            if (std::abs(k - c.bin) > 1) {
                EXPECT_LT(bins[k], 0.01f) << "bin " << k;
            }
        }
    }
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.0, 300));
    const std::uint32_t h = memory_stream(wav);
    float buffer[128];
    EXPECT_EQ(BASS_ChannelGetData(h, buffer, 512), FAILED32) << "only the FFT is served";
    // A null buffer fails as well.
    EXPECT_EQ(BASS_ChannelGetData(h, nullptr, BASS_DATA_FFT256), FAILED32);
}

// The program drives one stream from the GUI thread (pause, resume) while the
// player thread creates, polls and frees streams.
TEST_F(Device, CallsFromTwoThreadsAtOnce) {
    const auto wav = test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 1600));
    const std::uint32_t shared = memory_stream(wav);
    ASSERT_TRUE(BASS_ChannelPlay(shared, 1));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // The player side: 40 rounds of create, play, poll, FFT and free on fresh streams, counting
    // each failure.
    std::thread player([&] {
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t h = memory_stream(wav);
            if (h == 0 || !BASS_ChannelPlay(h, 1)) ++failures;
            BASS_ChannelIsActive(h);
            float bins[128];
            if (BASS_ChannelGetData(h, bins, BASS_DATA_FFT256) != 512) ++failures;
            if (!BASS_StreamFree(h)) ++failures;
        }
        done = true;
    });
    // The GUI side: pause, read the position, set it back, resume and change the volume until the
    // player thread is done. A failed position read or set counts as a failure.
    while (!done) {
        BASS_ChannelPause(shared);
        const std::uint64_t at = BASS_ChannelGetPosition(shared, 0);
        if (at == FAILED64 || !BASS_ChannelSetPosition(shared, at, 0)) ++failures;
        BASS_ChannelPlay(shared, 0);
        BASS_SetVolume(0.8f);
    }
    player.join();
    EXPECT_EQ(failures, 0);
}

bool libcurl_loaded() {
    // True if any mapping of this process names libcurl.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcurl") != std::string::npos) return true;
    }
    return false;
}

TEST(DeviceLibraries, LibcurlIsLoadedByTheFirstUrlStreamOnly) {
    // In a process of its own: a test before may have opened a URL stream.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path folder =
                fs::temp_directory_path() / ("bass-curl-" + std::to_string(getpid()));
            fs::create_directories(folder);
            const auto end = [&folder](int code, const char* why) {
                fs::remove_all(folder);
                std::fputs(why, stderr);
                std::exit(code);
            };
            const std::string path = (folder / "tone.wav").string();
            test::write_file(path,
                             test::make_wav(16000, 1, SampleFormat::s16, constant(0.1, 1600)));
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (libcurl_loaded()) end(1, "libcurl was there before the device");
            if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) end(1, "no device");
            const std::uint32_t h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
            if (h == 0 || !BASS_ChannelPlay(h, 1)) end(1, "the file does not play");
            if (libcurl_loaded()) end(1, "libcurl came with the device or a file stream");
            // nobody listens on port 1: the stream fails, after loading libcurl
            if (BASS_StreamCreateURL("http://127.0.0.1:1/tone.wav", 0, 0, nullptr, nullptr) != 0)
                end(1, "a stream from nowhere");
            if (!libcurl_loaded()) end(1, "a URL stream did not load libcurl");
            BASS_Free();
            end(0, "");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DeviceSignals, TheHostProgramCanStillBeTerminated) {
    // Opening the device must not take over SIGTERM: a child process that has
    // the device open dies of the signal at once.
    int ready[2];
    // The pipe tells the parent when the child has the device open.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Exit codes 3 and 4 mark a failed open or write. After writing, the child waits for
        // signals forever.
        if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) _exit(3);
        if (write(ready[1], "x", 1) != 1) _exit(4);
        for (;;) pause();
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the device is open
    close(ready[0]);
    close(ready[1]);
    kill(child, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls for up to 200 × 10 ms, which is 2 s.
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        // Kills the child outright so it cannot outlive the test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process ignored SIGTERM";
    }
    // The child must have died of the signal, not exited.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace vokalin

/*
 * Tests WavFileWriter, which takes PCM through open, append, and then finish or abandon. Audio
 * goes to a temporary file that must not already exist. finish leaves a complete WAV under the
 * final name and removes the temporary, while abandon, or destruction without finish, removes
 * everything. Results are compared byte for byte with wrap_wav and wav_header, and an RF64 file is
 * read back with libsndfile.
 */
#include "speech/wav_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/file_helpers.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

// Deterministic bytes that vary with the seed, so the pieces can be told apart.
Bytes pcm(std::size_t bytes, int seed) {
    Bytes audio(bytes);
    for (std::size_t i = 0; i < bytes; ++i) audio[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return audio;
}

class WavFileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder per process, emptied before and removed after each test.
        folder_ = fs::temp_directory_path() / ("wav_file_writer_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(WavFileWriterTest, StreamedFileEqualsWrapWavOfTheWholeAudio) {
    const fs::path temp = folder_ / ".part";
    const fs::path final_path = folder_ / "out.wav";
    // Zero pieces give a header-only file. Five pieces of 1000, 1333, 1666, 1999 and 2332 bytes
    // give one header over 8330 bytes.
    for (const std::size_t pieces : {0u, 1u, 5u}) {
        SCOPED_TRACE(pieces);
        fs::remove(final_path);
        WavFileWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(temp, error)) << error;
        Bytes whole;
        for (std::size_t i = 0; i < pieces; ++i) {
            const Bytes piece = pcm(1000 + i * 333, static_cast<int>(i));
            ASSERT_TRUE(writer.append(piece));
            whole.insert(whole.end(), piece.begin(), piece.end());
        }
        // nothing under the final name until the end
        EXPECT_FALSE(fs::exists(final_path));
        ASSERT_TRUE(writer.finish(final_path, error)) << error;
        EXPECT_FALSE(fs::exists(temp));
        // The header written at finish covers the total of all appends.
        EXPECT_EQ(testing::bytes_of(final_path), wrap_wav(whole));
    }
}

TEST_F(WavFileWriterTest, TheFileModeFollowsTheUmask) {
    // Under umask 022 the finished file comes out as 0644, so its mode comes from the process
    // umask. The old mask is restored before the check.
    const mode_t old = umask(022);
    WavFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(folder_ / ".part", error));
    ASSERT_TRUE(writer.finish(folder_ / "out.wav", error));
    umask(old);
    EXPECT_EQ(fs::status(folder_ / "out.wav").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(WavFileWriterTest, AbandonLeavesNothing) {
    {
        WavFileWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(folder_ / ".part", error));
        writer.append(pcm(100, 1));
        // abandon deletes the partial file and leaves the writer able to open again.
        writer.abandon();
        EXPECT_TRUE(fs::is_empty(folder_));
        ASSERT_TRUE(writer.open(folder_ / ".part", error));
        writer.append(pcm(100, 1));
    }  // going out of scope abandons too
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(WavFileWriterTest, AnExistingTemporaryFileIsNotWrittenThrough) {
    // A 14-byte file already sits at the temporary path. open must refuse it, report why, and
    // leave its contents untouched.
    std::ofstream(folder_ / ".part") << "someone else's";
    WavFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(folder_ / ".part", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testing::bytes_of(folder_ / ".part").size(), 14u);
}

// Beyond the plain header's limit (here made small) the file is RF64, which
// libsndfile reads back sample for sample.
TEST_F(WavFileWriterTest, AudioBeyondThePlainLimitIsWrittenAsRf64) {
    // 10002 bytes exceed the plain limit of 8000, so finish must write an RF64 header. The first
    // piece, 6000 bytes, ends on a frame boundary.
    const Bytes first = pcm(6000, 1), second = pcm(4002, 2);
    WavFileWriter writer(/*plain_limit=*/8000);
    std::string error;
    ASSERT_TRUE(writer.open(folder_ / ".part", error));
    ASSERT_TRUE(writer.append(first));
    ASSERT_TRUE(writer.append(second));
    ASSERT_TRUE(writer.finish(folder_ / "long.wav", error)) << error;
    // Only the finished file remains.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder_), {}).size(), 1u);

    const Bytes file = testing::bytes_of(folder_ / "long.wav");
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    Bytes expected = wav_header(whole.size(), true);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(file, expected);

    SF_INFO info{};
    SNDFILE* sound = sf_open((folder_ / "long.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    // 5001 frames, at two bytes per 16-bit mono frame.
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(whole.size() / 2));
    std::vector<short> samples(static_cast<std::size_t>(info.frames));
    EXPECT_EQ(sf_readf_short(sound, samples.data(), info.frames), info.frames);
    sf_close(sound);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Each sample read back equals its little-endian byte pair, which shows libsndfile found
        // the data right after the RF64 header.
        ASSERT_EQ(static_cast<std::uint16_t>(samples[i]), whole[2 * i] | whole[2 * i + 1] << 8);
    }
}

}  // namespace
}  // namespace vokalin

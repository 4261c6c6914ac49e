/*
 * Tests the audio file writers and the format helpers. Each writer follows one life cycle: open()
 * creates a temporary file, append() takes 16-bit little-endian mono PCM pieces, and finish()
 * moves the result to its final name. The results are checked by decoding them with libsndfile.
 * Failures and abandon() must leave no temporary file, and error_number() must report the errno of
 * the failure. Encoding MP3 and Opus must run off the caller's thread, and a write that fails on
 * that thread must still reach the caller. output_file_name, audio_format_by_name and
 * audio_format_for_path are checked against tables of cases.
 */
#include "job/audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "speech/wav_container.h"
#include "tests/support/decoded_audio.h"
#include "tests/support/file_helpers.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

// A voice-like tone of the given number of samples, as little-endian bytes.
Bytes tone(std::size_t samples) {
    // Each sample is 6000·sin(0.07i)·sin(0.001i), so it stays within ±6000 and fits an int16.
    // Sample 0 is 0, and the slow factor shapes the fast one into swells.
    Bytes audio;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto s = static_cast<std::int16_t>(6000 * std::sin(i * 0.07) * std::sin(i * 0.001));
        // The low byte comes first, then the high byte, the little-endian order the writers
        // expect.
        audio.push_back(static_cast<std::uint8_t>(s & 0xFF));
        audio.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return audio;
}

using test::decode;
using test::Decoded;

class AudioFileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named by process id so that concurrent runs do not share files, and it is
        // cleared first so that leftovers from a crashed run cannot make open() fail.
        folder_ =
            fs::temp_directory_path() / ("audio_file_writer_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// Each format decodes to the samples that went in, the lossy ones within the
// encoder's padding; pieces of odd byte counts split samples between them.
TEST_F(AudioFileWriterTest, EveryFormatDecodesToTheSamplesWritten) {
    struct Case {
        AudioFormat format;
        int container;
        int codec;
        // Only an upper allowance: the check is that the decoded count lies between samples and
        // samples + padding.
        std::size_t padding;  // extra samples the decoder may give
    };
    // 48123 samples, so the length is not a whole number of one-second blocks.
    const std::size_t samples = 16000 * 3 + 123;
    const Bytes audio = tone(samples);
    for (const Case& c : {
             Case{AudioFormat::WAV, SF_FORMAT_WAV, SF_FORMAT_PCM_16, 0},
             Case{AudioFormat::FLAC, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 0},
             Case{AudioFormat::MP3, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, 2 * 1152},
             Case{AudioFormat::OPUS, SF_FORMAT_OGG, SF_FORMAT_OPUS, 960},
             Case{AudioFormat::VORBIS, SF_FORMAT_OGG, SF_FORMAT_VORBIS, 2048},
         }) {
        const AudioFormatInfo& info = audio_format_info(c.format);
        SCOPED_TRACE(info.name);
        const fs::path temp = folder_ / ".part";
        const fs::path final_path = folder_ / (std::string("out") + info.extension);
        const auto writer = make_audio_file_writer(c.format);
        std::string error;
        ASSERT_TRUE(writer->open(temp, error)) << error;
        for (std::size_t at = 0; at < audio.size();) {
            // Pieces of 4097 bytes, an odd count, so every other boundary splits a sample's two
            // bytes. The 96246 bytes make 23 full pieces plus one of 2015.
            const std::size_t n = std::min<std::size_t>(4097, audio.size() - at);
            ASSERT_TRUE(writer->append(std::span(audio).subspan(at, n)));
            at += n;
        }
        ASSERT_TRUE(writer->finish(final_path, error)) << error;
        // finish() renames the temporary file rather than copying it, so its name must be gone.
        EXPECT_FALSE(fs::exists(temp));

        const Decoded d = decode(final_path);
        // libsndfile packs the container and the codec into one format word; the two masks
        // separate them.
        EXPECT_EQ(d.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(d.format & SF_FORMAT_SUBMASK, c.codec);
        EXPECT_EQ(d.channels, 1);
        EXPECT_EQ(d.rate, 16000);
        EXPECT_GE(d.samples.size(), samples);
        EXPECT_LE(d.samples.size(), samples + c.padding);
        if (c.padding == 0) {
            ASSERT_EQ(d.samples.size(), samples);
            // Lossless formats are spot-checked every 997th sample. For example, i = 997 rebuilds
            // the sample from bytes 1994 and 1995.
            for (std::size_t i = 0; i < samples; i += 997) {
                EXPECT_EQ(d.samples[i],
                          static_cast<std::int16_t>(audio[2 * i] | audio[2 * i + 1] << 8))
                    << i;
            }
        }
    }
}

TEST_F(AudioFileWriterTest, WavStaysTheProgramsOwnContainer) {
    const Bytes audio = tone(5000);
    const auto writer = make_audio_file_writer(AudioFormat::WAV);
    std::string error;
    ASSERT_TRUE(writer->open(folder_ / ".part", error)) << error;
    ASSERT_TRUE(writer->append(audio));
    ASSERT_TRUE(writer->finish(folder_ / "a.wav", error)) << error;
    // The WAV output must equal wrap_wav of the input byte for byte, so this format uses the
    // program's own header and not an encoder's.
    EXPECT_EQ(testing::bytes_of(folder_ / "a.wav"), wrap_wav(audio));
}

// The default qualities: MP3 at about 64 kbit/s and Opus at about 32 kbit/s.
TEST_F(AudioFileWriterTest, DefaultQualitiesGiveTheBitRatesForSpeech) {
    struct Case {
        AudioFormat format;
        double low_kbits, high_kbits;
    };
    const std::size_t seconds = 10;
    const Bytes audio = tone(16000 * seconds);
    for (const Case& c : {Case{AudioFormat::MP3, 60, 68}, Case{AudioFormat::OPUS, 20, 40}}) {
        SCOPED_TRACE(audio_format_info(c.format).name);
        const fs::path path = folder_ / "rate";
        fs::remove(path);
        const auto writer = make_audio_file_writer(c.format);
        std::string error;
        ASSERT_TRUE(writer->open(folder_ / ".part", error)) << error;
        ASSERT_TRUE(writer->append(audio));
        ASSERT_TRUE(writer->finish(path, error)) << error;
        // The file size, container overhead included, is turned into kbit/s. For example, 80000
        // bytes over 10 s gives 80000·8/10/1000 = 64.
        const double kbits = fs::file_size(path) * 8.0 / seconds / 1000;
        EXPECT_GE(kbits, c.low_kbits);
        EXPECT_LE(kbits, c.high_kbits);
    }
}

// The temporary file is made only where nothing is, and never stays behind.
TEST_F(AudioFileWriterTest, FailuresLeaveNoTemporaryFile) {
    for (const AudioFormat format : {AudioFormat::WAV, AudioFormat::MP3, AudioFormat::OPUS}) {
        SCOPED_TRACE(audio_format_info(format).name);
        const fs::path temp = folder_ / ".part";
        std::string error;
        {
            // A file already at the temporary path must make open() refuse with EEXIST and keep
            // its one byte "x", so open only creates a new file.
            std::ofstream(temp) << "x";
            const auto writer = make_audio_file_writer(format);
            EXPECT_FALSE(writer->open(temp, error));
            EXPECT_EQ(writer->error_number(), EEXIST);
            EXPECT_EQ(testing::bytes_of(temp), Bytes{'x'}) << "an existing file is left alone";
            // The file is removed so that the next block can create the temporary file.
            fs::remove(temp);
        }
        {
            const auto writer = make_audio_file_writer(format);
            ASSERT_TRUE(writer->open(temp, error)) << error;
            ASSERT_TRUE(writer->append(tone(1000)));
            // The target's folder does not exist, so the final move fails with ENOENT, and the
            // temporary file must still be deleted.
            EXPECT_FALSE(writer->finish(folder_ / "missing" / "out", error));
            EXPECT_EQ(writer->error_number(), ENOENT);
            EXPECT_FALSE(fs::exists(temp));
        }
        {
            const auto writer = make_audio_file_writer(format);
            ASSERT_TRUE(writer->open(temp, error)) << error;
            ASSERT_TRUE(writer->append(tone(1000)));
            // abandon() deletes the temporary file and makes no output file.
            writer->abandon();
            EXPECT_FALSE(fs::exists(temp));
        }
    }
}

// Reads the given clock and joins its seconds and nanoseconds into one double.
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Encoding costs about as much as making the speech: the job's thread only
// hands the audio over, the encoding is done beside it.
TEST_F(AudioFileWriterTest, EncodingIsNotDoneOnTheCallersThread) {
    const Bytes second = tone(16000);
    for (const AudioFormat format : {AudioFormat::MP3, AudioFormat::OPUS}) {
        SCOPED_TRACE(audio_format_info(format).name);
        const auto writer = make_audio_file_writer(format);
        std::string error;
        // The process clock counts every thread's CPU time, including the encoder's, while the
        // thread clock counts only this thread's.
        const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double caller_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        ASSERT_TRUE(writer->open(folder_ / ".part", error)) << error;
        // Sixty one-second pieces, a minute of speech, so the encoding cost is large enough to
        // measure.
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(writer->append(second));
        ASSERT_TRUE(writer->finish(folder_ / "out", error)) << error;
        const double caller = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - caller_start;
        const double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
        // The caller may spend less than a quarter of the whole process's CPU time, so the
        // encoding cannot be running on its thread.
        EXPECT_LT(caller, process / 4) << caller << " s of " << process << " s";
        // At least 960000 samples, so nothing handed over was lost.
        EXPECT_GE(decode(folder_ / "out").samples.size(), 60u * 16000);
    }
}

// A write failing on the encoder's thread (here a full disk, as a file size
// limit) fails the file as it would on the caller's: later appends and finish
// fail with its errno and the temporary file goes. Abandoning a file while the
// encoder is behind drops the rest at once, and the writer can start afresh.
TEST_F(AudioFileWriterTest, EncoderFailuresAndAbandoningReachTheCaller) {
    const Bytes second = tone(16000);
    const fs::path temp = folder_ / ".part";
    for (const AudioFormat format :
         {AudioFormat::MP3, AudioFormat::OPUS, AudioFormat::VORBIS, AudioFormat::FLAC}) {
        SCOPED_TRACE(audio_format_info(format).name);
        const auto writer = make_audio_file_writer(format);
        std::string error;
        {
            rlimit old_limit{};
            // Only the soft file size limit is lowered, to 4096 bytes, and the old values are kept
            // for the restore below.
            getrlimit(RLIMIT_FSIZE, &old_limit);
            // Writing past the limit raises SIGXFSZ, whose default action ends the process. With
            // the signal ignored, the write fails with EFBIG instead.
            const auto old_handler = signal(SIGXFSZ, SIG_IGN);
            rlimit limit = old_limit;
            limit.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            ASSERT_TRUE(writer->open(temp, error)) << error;
            bool refused = false;
            // The failure happens on the encoder's thread, so it shows up on some later append.
            // The loop stops at the first refusal, or after 600 seconds of audio.
            for (int i = 0; i < 600 && !refused; ++i) refused = !writer->append(second);
            EXPECT_TRUE(refused);
            // finish() after the failure must fail too, and must not create the output file.
            EXPECT_FALSE(writer->finish(folder_ / "out", error));
            setrlimit(RLIMIT_FSIZE, &old_limit);
            signal(SIGXFSZ, old_handler);
            EXPECT_EQ(writer->error_number(), EFBIG);
            EXPECT_FALSE(fs::exists(temp));
            EXPECT_FALSE(fs::exists(folder_ / "out"));
        }
        // The same writer, after a failed file, must open a new one.
        ASSERT_TRUE(writer->open(temp, error)) << error;
        // Thirty seconds are handed over, so the encoder is likely still behind when abandon() is
        // called.
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(writer->append(second));
        writer->abandon();
        EXPECT_FALSE(fs::exists(temp));
        // Abandoning clears the error number, which is EFBIG from the block above.
        EXPECT_EQ(writer->error_number(), 0);

        // A full open, append and finish after abandon() shows that nothing from the dropped file
        // is left over.
        ASSERT_TRUE(writer->open(temp, error)) << error;
        ASSERT_TRUE(writer->append(second));
        ASSERT_TRUE(writer->finish(folder_ / "out", error)) << error;
        EXPECT_GE(decode(folder_ / "out").samples.size(), 16000u);
        fs::remove(folder_ / "out");
    }
}

// The cases show the rules. An empty name gets the default name. A ".wav" extension in any case is
// swapped for the format's extension. The format's own extension is kept as it is written. Any
// other extension stays, with the format's extension added. A leading dot and "/" become "_".
TEST(AudioFormat, SavedNameGetsTheFormatsExtension) {
    struct Case {
        std::string name;
        AudioFormat format;
        std::string file;
    };
    for (const Case& c : {
             Case{gbk("音频文件"), AudioFormat::WAV, gbk("音频文件.wav")},
             Case{gbk("名.mp3"), AudioFormat::WAV, gbk("名.mp3.wav")},
             Case{gbk("音频文件"), AudioFormat::MP3, gbk("音频文件.mp3")},
             Case{"", AudioFormat::OPUS, gbk("音频文件.opus")},
             Case{"a.wav", AudioFormat::MP3, "a.mp3"},
             Case{"a.WAV", AudioFormat::FLAC, "a.flac"},
             Case{"a.mp3", AudioFormat::MP3, "a.mp3"},
             Case{"a.MP3", AudioFormat::MP3, "a.MP3"},
             Case{"a.mp3", AudioFormat::VORBIS, "a.mp3.ogg"},
             Case{".mp3", AudioFormat::MP3, "_mp3.mp3"},
             Case{".wav", AudioFormat::OPUS, "_wav.opus"},
             Case{"a/b", AudioFormat::FLAC, "a_b.flac"},
         }) {
        EXPECT_EQ(output_file_name(c.name, c.format), c.file) << c.name;
    }
}

// Names are matched without regard to case, and "ogg" and "vorbis" both give VORBIS. Paths are
// judged only by the extension of their last component, so "dir.mp3/a" and "-" give no format.
TEST(AudioFormat, FormatsByNameAndByExtension) {
    EXPECT_EQ(audio_format_by_name("MP3"), AudioFormat::MP3);
    EXPECT_EQ(audio_format_by_name("ogg"), AudioFormat::VORBIS);
    EXPECT_EQ(audio_format_by_name("vorbis"), AudioFormat::VORBIS);
    EXPECT_EQ(audio_format_by_name("aac"), std::nullopt);
    EXPECT_EQ(audio_format_by_name(""), std::nullopt);
    struct Case {
        std::string path;
        std::optional<AudioFormat> format;
    };
    for (const Case& c : {
             Case{"a.mp3", AudioFormat::MP3},
             Case{"dir/a.OPUS", AudioFormat::OPUS},
             Case{"a.ogg", AudioFormat::VORBIS},
             Case{"a.oga", AudioFormat::VORBIS},
             Case{"a.flac", AudioFormat::FLAC},
             Case{"a.wav", AudioFormat::WAV},
             Case{"a.txt", std::nullopt},
             Case{"a", std::nullopt},
             Case{"dir.mp3/a", std::nullopt},
             Case{"-", std::nullopt},
         }) {
        EXPECT_EQ(audio_format_for_path(c.path), c.format) << c.path;
    }
}

}  // namespace
}  // namespace vokalin

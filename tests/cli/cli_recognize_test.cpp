// vokalin-cli recognize: the speech of an audio file as text, and the files and
// languages it cannot recognize.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/cli_process.h"

namespace vokalin::testing {
namespace {
namespace fs = std::filesystem;

void put32(std::string& bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& bytes, std::uint16_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
}

// A WAV file of 16-bit PCM; data_size may claim more than is there.
std::string wav(std::uint16_t channels, std::uint32_t rate, const std::string& data,
                std::uint32_t data_size, bool with_data = true) {
    std::string bytes = "RIFF";
    put32(bytes, 36 + static_cast<std::uint32_t>(data.size()));
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, channels);
    put32(bytes, rate);
    put32(bytes, rate * channels * 2);
    put16(bytes, static_cast<std::uint16_t>(channels * 2));
    put16(bytes, 16);
    if (with_data) {
        bytes += "data";
        put32(bytes, data_size);
        bytes += data;
    }
    return bytes;
}

// The same samples in the WAVE_FORMAT_EXTENSIBLE layout, as many recorders
// write even 16-bit mono.
std::string extensible_wav(std::uint32_t rate, const std::string& data) {
    std::string bytes = "RIFF";
    put32(bytes, 60 + static_cast<std::uint32_t>(data.size()));
    bytes += "WAVEfmt ";
    put32(bytes, 40);
    put16(bytes, 0xFFFE);
    put16(bytes, 1);
    put32(bytes, rate);
    put32(bytes, rate * 2);
    put16(bytes, 2);
    put16(bytes, 16);
    put16(bytes, 22);  // size of the extension
    put16(bytes, 16);  // valid bits
    put32(bytes, 4);   // channel mask: front centre
    // the PCM subtype's GUID
    const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bytes.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
    bytes += "data";
    put32(bytes, static_cast<std::uint32_t>(data.size()));
    return bytes + data;
}

// The 16 kHz mono samples as a stereo file at 48000 Hz: each sample three
// times (a crude but honest upsampling), the left channel at half the level
// and the right at full level.
std::string stereo_48k(const std::string& data) {
    std::string frames;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(data[i]) |
                                                      static_cast<unsigned char>(data[i + 1]) << 8);
        for (int k = 0; k < 3; ++k) {
            put16(frames, static_cast<std::uint16_t>(sample / 2));
            put16(frames, static_cast<std::uint16_t>(sample));
        }
    }
    return wav(2, 48000, frames, static_cast<std::uint32_t>(frames.size()));
}

TEST(CliRecognize, SpeechComesBackAsTextAndOtherFilesAreRefused) {
    TempFolder folder;
    TempFolder runtime;
    const std::vector<std::string> environment = cli_environment(runtime.path());
    const auto at = [&](const std::string& name) { return folder.path() / name; };
    ASSERT_EQ(run_cli({"speak", "-v", "john", "-t",
                       "Good morning. My brother works in the city. He takes the train.", "-o",
                       "speech.wav"},
                      folder.path(), environment)
                  .exit_status,
              0);
    const std::string speech = read_file_text(at("speech.wav"));
    const std::string pcm = speech.substr(44);
    const std::string silence(16000 * 2, '\0');
    std::string long_silence;
    for (int i = 0; i < 601; ++i) long_silence += silence;
    const std::map<std::string, std::string> files = {
        {"cut-off.wav", wav(1, 16000, pcm, 0xFFFFFFFF)},  // as a recorder leaves it
        {"extensible.wav", extensible_wav(16000, pcm)},
        {"stereo.wav", stereo_48k(pcm)},
        {"notes.txt", "Good morning. My brother works in the city.\n"},
        {"no-data.wav", wav(1, 16000, "", 0, false)},
        {"too-long.wav",
         wav(1, 16000, long_silence, static_cast<std::uint32_t>(long_silence.size()))},
    };
    for (const auto& [name, bytes] : files) std::ofstream(at(name), std::ios::binary) << bytes;

    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string err;          // exactly; for success the output has words
        bool same_words = false;  // as speech.wav gives: the file holds the same samples
    };
    std::string spoken;
    const Case cases[] = {
        {{"recognize", "speech.wav"}, 0, "", true},
        {{"recognize", "--language=en_us", "cut-off.wav"}, 0, "", true},
        {{"recognize", "extensible.wav"}, 0, "", true},
        {{"recognize", "stereo.wav"}, 0, "", false},
        {{"recognize", "-l", "zh_cn", "speech.wav"},
         1,
         "vokalin-cli: no recognizer for this language: only en_us can be recognized (code "
         "21020)\n"},
        {{"recognize", "notes.txt"},
         1,
         "vokalin-cli: notes.txt: libsndfile cannot read this file: Format not recognised.\n"},
        {{"recognize", "no-data.wav"},
         1,
         "vokalin-cli: no-data.wav: libsndfile cannot read this file: Error in WAV file. No "
         "'data' chunk marker.\n"},
        {{"recognize", "too-long.wav"},
         1,
         "vokalin-cli: too-long.wav: 601 seconds of audio; at most 600 can be recognized at "
         "once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult result = run_cli(c.args, folder.path(), environment);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, c.err);
        if (c.exit_status == 0) {
            // English words on one line; the stand-in's recognizer is no oracle.
            ASSERT_TRUE(result.out.ends_with("\n")) << result.out;
            EXPECT_GE(result.out.size(), 8u) << result.out;
            EXPECT_EQ(result.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz' \n"),
                      std::string::npos)
                << result.out;
            if (spoken.empty()) spoken = result.out;
            if (c.same_words) {
                EXPECT_EQ(result.out, spoken);
            }
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
}

// The model is looked for where VOKALIN_MSC_MODEL_DIR says: that folder is
// what is wrong, not the package that is installed.
TEST(CliRecognize, AMissingModelNamesTheFolderItWasLookedIn) {
    TempFolder folder;
    TempFolder runtime;
    const std::string silence(16000 * 2, '\0');
    std::ofstream(folder.path() / "silence.wav", std::ios::binary)
        << wav(1, 16000, silence, static_cast<std::uint32_t>(silence.size()));
    std::ofstream(folder.path() / "a-file") << "x";
    const std::string named = "vokalin-cli: the folder named by VOKALIN_MSC_MODEL_DIR, '";
    const struct {
        std::string dir;
        std::string err;
    } cases[] = {
        {"/nonexistent", named + "/nonexistent', does not exist (code 21021)\n"},
        {(folder.path() / "a-file").string(),
         named + (folder.path() / "a-file").string() + "', is not a folder (code 21021)\n"},
        {folder.path().string(),
         named + folder.path().string() + "', holds no complete English model (code 21021)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const CliResult result =
            run_cli({"recognize", "silence.wav"}, folder.path(),
                    cli_environment(runtime.path(), {"VOKALIN_MSC_MODEL_DIR=" + c.dir}));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace vokalin::testing

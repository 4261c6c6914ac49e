// vokalin-cli recognize: the speech of a WAV file as text, and the files and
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

// A WAV file of the given layout; data_size may claim more than is there.
std::string wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& data, std::uint32_t data_size, bool with_data = true) {
    std::string bytes = "RIFF";
    put32(bytes, 36 + static_cast<std::uint32_t>(data.size()));
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, channels);
    put32(bytes, rate);
    put32(bytes, rate * channels * bits / 8);
    put16(bytes, static_cast<std::uint16_t>(channels * bits / 8));
    put16(bytes, bits);
    if (with_data) {
        bytes += "data";
        put32(bytes, data_size);
        bytes += data;
    }
    return bytes;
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
        {"cut-off.wav", wav(1, 16000, 16, pcm, 0xFFFFFFFF)},  // as a recorder leaves it
        {"stereo.wav", wav(2, 44100, 16, pcm, static_cast<std::uint32_t>(pcm.size()))},
        {"8bit.wav", wav(1, 16000, 8, pcm, static_cast<std::uint32_t>(pcm.size()))},
        {"no-data.wav", wav(1, 16000, 16, "", 0, false)},
        {"too-long.wav",
         wav(1, 16000, 16, long_silence, static_cast<std::uint32_t>(long_silence.size()))},
    };
    for (const auto& [name, bytes] : files) std::ofstream(at(name), std::ios::binary) << bytes;

    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string err;  // exactly; for success the output has words
    };
    const Case cases[] = {
        {{"recognize", "speech.wav"}, 0, ""},
        {{"recognize", "--language=en_us", "cut-off.wav"}, 0, ""},
        {{"recognize", "-l", "zh_cn", "speech.wav"},
         1,
         "vokalin-cli: no recognizer for this language: only en_us can be recognized (code "
         "21020)\n"},
        {{"recognize", "stereo.wav"},
         1,
         "vokalin-cli: stereo.wav: the audio must be 16-bit mono PCM at 16000 or 8000 Hz (it has "
         "format 1, 2 channel(s), 44100 Hz, 16 bits)\n"},
        {{"recognize", "8bit.wav"},
         1,
         "vokalin-cli: 8bit.wav: the audio must be 16-bit mono PCM at 16000 or 8000 Hz (it has "
         "format 1, 1 channel(s), 16000 Hz, 8 bits)\n"},
        {{"recognize", "no-data.wav"},
         1,
         "vokalin-cli: no-data.wav: no audio data in the WAV file\n"},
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
        << wav(1, 16000, 16, silence, static_cast<std::uint32_t>(silence.size()));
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

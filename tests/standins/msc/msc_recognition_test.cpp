/*
 * Tests the speech library's recognition C functions end to end: audio is synthesized from known
 * English text with the john voice, sometimes padded with silence or replaced by noise, fed
 * through run_isr or direct QISR calls, and the recognized text is scored by word error rate
 * against the source. The suite logs in and synthesizes the shared SPOKEN audio once, keeping it
 * in a function-local static. Each test logs in again and clears VOKALIN_MSC_MODEL_DIR, so a
 * logout or a model override in one test cannot reach the next. The remaining tests pin parameter
 * checks, the session limit, the order of write and result calls, end-point timing, the audio
 * length cap and the result formats.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"
#include "standins/msc/sphinx_decoder.h"
#include "tests/standins/msc/isr_run.h"
#include "tests/standins/msc/tts_run.h"
#include "tests/standins/msc/word_error_rate.h"

namespace vokalin {
namespace {

using test::isr_params;
using test::run_isr;
using Audio = std::vector<std::uint8_t>;

// Common words in plain sentences. PocketSphinx's general English model hears
// espeak-ng's voices much worse than people, and espeak-ng's speech varies a
// little from run to run: over 15 runs this text came back with word error
// rates from 0.18 to 0.32 (mostly 0.18 or 0.21), hence the limit.
const std::string SPOKEN =
    "I would like a cup of coffee please. The weather is very nice today. We are going to the "
    "park this afternoon. My brother works at the hospital.";
// Shared by the full round trip and by the three-sentence streaming test, so changing it loosens
// or tightens both.
constexpr double WORD_ERROR_LIMIT = 0.45;

// Keeps only the audio from the synthesis run; the recognition tests treat it as 16 kHz, 16-bit
// samples, which is why they divide its size by 32000 to get seconds.
Audio speak(const std::string& text, const std::string& speed = "40") {
    return test::run_tts(test::tts_params("john", speed), text).audio;
}

// Zero-valued 16-bit samples at 16 kHz; seconds * 16000 is truncated before doubling, so the size
// is always even, e.g. 1.2 s gives 19200 samples, 38400 bytes.
Audio silence(double seconds) {
    return Audio(static_cast<std::size_t>(seconds * 16000) * 2, 0);
}

// Takes the left side by value, so a chain like speak(..) + silence(..) + speak(..) appends each
// part in turn to one growing copy.
Audio operator+(Audio a, const Audio& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MscRecognition : public ::testing::Test {
  protected:
    // An ASSERT failure here only leaves this function; the size check requires more than 5 s of
    // speech (32000 bytes a second) before any test uses the shared audio.
    static void SetUpTestSuite() {
        ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);
        spoken_audio() = speak(SPOKEN);
        ASSERT_GT(spoken_audio().size(), 32000u * 5);
    }
    static Audio& spoken_audio() {
        static Audio audio;
        return audio;
    }
    // Logging in again restores the login that the parameter test ends with MSPLogout.
    void SetUp() override {
        unsetenv("VOKALIN_MSC_MODEL_DIR");
        ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);
    }
    void TearDown() override { unsetenv("VOKALIN_MSC_MODEL_DIR"); }

    // Opens a session and ends it at once, returning only the begin error; error starts at -1 so
    // an out-parameter left unset is never taken for success.
    static int begin_error(const char* grammar, const char* params) {
        int error = -1;
        const char* id = QISRSessionBegin(grammar, params, &error);
        if (id) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(QISRSessionEnd(id, "normal end"), 0);
        } else {
            EXPECT_NE(error, 0);
        }
        return error;
    }
};

// The time covers upload and result fetching together, and the printed audio length is bytes /
// 32000.
TEST_F(MscRecognition, RoundTripOfTheJohnVoiceBringsMostWordsBack) {
    const auto start = std::chrono::steady_clock::now();
    const test::IsrRun run = run_isr(isr_params(), spoken_audio());
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.begin_error, 0);
    EXPECT_EQ(run.write_error, 0);
    EXPECT_EQ(run.result_error, 0);
    EXPECT_TRUE(run.complete);
    const double wer = test::word_error_rate(SPOKEN, run.text());
    std::printf("word error rate %.3f in %.2f s for %.2f s of audio: \"%s\"\n", wer, took,
                static_cast<double>(spoken_audio().size()) / 32000, run.text().c_str());
    EXPECT_LE(wer, WORD_ERROR_LIMIT) << run.text();
}

// Pauses of 1.2 s are under the default vad_eos of 2000 ms, so no end-point may come, yet each
// sentence should be returned as a piece before the last chunk is written.
TEST_F(MscRecognition, PiecesArriveWhileTheAudioIsStillBeingWritten) {
    // Pauses long enough for the voice-activity detector, shorter than vad_eos.
    const Audio audio = speak("I would like a cup of coffee please.") + silence(1.2) +
                        speak("My brother works at the hospital.") + silence(1.2) +
                        speak("We are going to the park.");
    const test::IsrRun run = run_isr(isr_params(), audio);
    EXPECT_TRUE(run.complete);
    EXPECT_FALSE(run.end_point);
    ASSERT_GE(run.pieces.size(), 2u) << run.text();
    EXPECT_GE(run.pieces_during_upload, 2u);
    EXPECT_EQ(run.pieces[1].front(), ' ') << "pieces join into one text";
    EXPECT_LE(test::word_error_rate("I would like a cup of coffee please. My brother works at "
                                    "the hospital. We are going to the park.",
                                    run.text()),
              WORD_ERROR_LIMIT)
        << run.text();
}

// Each case is a grammar and parameter text with the begin error it must give: unknown keys,
// vad_eos=0 and the other known result types and encodings are accepted, a missing or non-English
// language is unsupported, and out-of-range or malformed values, including an int overflow and
// exponent notation, are invalid.
TEST_F(MscRecognition, SessionsBeginForEnglishOnlyWithSensibleParameters) {
    struct Case {
        const char* grammar;
        std::string params;
        int error;
    } cases[] = {
        {"", isr_params(), 0},
        {nullptr, isr_params(), 0},
        {"", isr_params(",color=red,vad_eos=0,aue=raw"), 0},
        {"", isr_params(",sample_rate=8000,result_type=xml,result_encoding=unicode"), 0},
        {"", ",ptt=1,language=zh_cn", MSC_ERROR_UNSUPPORTED_LANGUAGE},
        {"", isr_params(",language=zh_tw"), MSC_ERROR_UNSUPPORTED_LANGUAGE},
        {"", isr_params(",language=fr_fr"), MSC_ERROR_UNSUPPORTED_LANGUAGE},
        {"", ",sub=iat", MSC_ERROR_UNSUPPORTED_LANGUAGE},
        {"", isr_params(",sample_rate=44100"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",sample_rate="), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",vad_eos=-1"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",vad_bos=99999999999"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",vad_bos=1e3"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",result_type=yaml"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",result_encoding=latin1"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",aue=mp3"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",aue=speex-wb;11"), MSC_ERROR_INVALID_PARAMETER},
        {"", isr_params(",domain=weather"), MSC_ERROR_INVALID_PARAMETER},
        {"#JSGF V1.0; grammar g; public <a> = yes | no;", isr_params(),
         MSC_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(begin_error(c.grammar, c.params.c_str()), c.error) << c.params;
    // Null parameters count as invalid, while a parameter text that merely lacks a language key
    // counts as an unsupported language.
    EXPECT_EQ(begin_error("", nullptr), MSC_ERROR_INVALID_PARAMETER);

    // After logout every begin must fail with MSC_ERROR_NOT_LOGGED_IN; the next test's SetUp logs
    // in again.
    MSPLogout();
    EXPECT_EQ(begin_error("", isr_params().c_str()), MSC_ERROR_NOT_LOGGED_IN);
}

TEST_F(MscRecognition, AMissingModelIsItsOwnError) {
    namespace fs = std::filesystem;
    // The process id in the name keeps concurrent test processes from sharing the directory.
    const fs::path partial =
        fs::temp_directory_path() / ("vokalin-model-" + std::to_string(getpid()));
    fs::create_directories(partial / "en-us");
    fs::copy_file(fs::path(msc_standin::DEFAULT_MODEL_DIR) / "cmudict-en-us.dict",
                  partial / "cmudict-en-us.dict", fs::copy_options::overwrite_existing);
    // A directory that does not exist and one holding only the dictionary beside an empty en-us
    // folder must both give MSC_ERROR_NO_MODEL.
    for (const fs::path& dir : {fs::path("/nonexistent/model"), partial}) {
        setenv("VOKALIN_MSC_MODEL_DIR", dir.c_str(), 1);
        EXPECT_EQ(begin_error("", isr_params().c_str()), MSC_ERROR_NO_MODEL) << dir;
    }
    fs::remove_all(partial);
    unsetenv("VOKALIN_MSC_MODEL_DIR");
    // With the variable unset, the default model directory must work again.
    EXPECT_EQ(begin_error("", isr_params().c_str()), 0);
}

// Four sessions stay open; a fifth is refused as busy, and ending one frees exactly one slot,
// which begin_error takes and releases again.
TEST_F(MscRecognition, AtMostFourSessionsAtOnce) {
    const std::string params = isr_params();
    std::vector<std::string> open;
    for (int i = 0; i < 4; ++i) {
        int error = -1;
        const char* id = QISRSessionBegin("", params.c_str(), &error);
        ASSERT_NE(id, nullptr) << error;
        open.emplace_back(id);
    }
    EXPECT_EQ(begin_error("", params.c_str()), MSC_ERROR_BUSY);
    EXPECT_EQ(QISRSessionEnd(open.back().c_str(), "normal end"), 0);
    open.pop_back();
    EXPECT_EQ(begin_error("", params.c_str()), 0);
    for (const std::string& id : open) EXPECT_EQ(QISRSessionEnd(id.c_str(), "normal end"), 0);
}

// The writes run while the case array is initialized, in listed order, against one session, so the
// later cases depend on the earlier ones: once the last chunk is written, further writes and a
// second last chunk are refused.
TEST_F(MscRecognition, CallsOutsideTheSessionRulesAreRefused) {
    int error = -1;
    const std::string params = isr_params();
    const char* id = QISRSessionBegin("", params.c_str(), &error);
    ASSERT_NE(id, nullptr);
    const std::string session = id;
    const char* s = session.c_str();
    const Audio some = silence(0.2);
    int ep = -1;
    int rec = -1;
    auto write = [&](const char* session_id, const void* data, unsigned int length, int status) {
        return QISRAudioWrite(session_id, data, length, status, &ep, &rec);
    };
    struct Case {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"empty buffer", write(s, nullptr, 0, MSC_AUDIO_CONTINUE), 0},
        {"first chunk", write(s, some.data(), 3201, MSC_AUDIO_FIRST), 0},
        {"odd bytes", write(s, some.data() + 1, 77, MSC_AUDIO_CONTINUE), 0},
        {"unknown audio status", write(s, some.data(), 2, 3), MSC_ERROR_INVALID_PARAMETER},
        {"no buffer with a length", write(s, nullptr, 64, MSC_AUDIO_CONTINUE),
         MSC_ERROR_INVALID_PARAMETER},
        {"session never issued", write("iat-nobody-1", some.data(), 2, MSC_AUDIO_CONTINUE),
         MSC_ERROR_INVALID_SESSION},
        {"null session", write(nullptr, some.data(), 2, MSC_AUDIO_CONTINUE),
         MSC_ERROR_INVALID_SESSION},
        {"last chunk", write(s, some.data(), 0, MSC_AUDIO_LAST), 0},
        {"audio after the last chunk", write(s, some.data(), 2, MSC_AUDIO_CONTINUE),
         MSC_ERROR_AUDIO_AFTER_END},
        {"last chunk again", write(s, some.data(), 2, MSC_AUDIO_LAST), MSC_ERROR_AUDIO_AFTER_END},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // A session that got only silence must return an empty string, not null, with the complete
    // status.
    int status = -1;
    const char* piece = QISRGetResult(s, &status, 5000, &error);
    ASSERT_NE(piece, nullptr);
    EXPECT_STREQ(piece, "") << "silence";
    EXPECT_EQ(status, MSC_REC_COMPLETE);
    EXPECT_EQ(error, 0);
    // An id never issued gives null and MSC_ERROR_INVALID_SESSION.
    EXPECT_EQ(QISRGetResult("iat-nobody-1", &status, 5000, &error), nullptr);
    EXPECT_EQ(error, MSC_ERROR_INVALID_SESSION);

    // Ending a session makes its id invalid for a second end, for writes and for results.
    EXPECT_EQ(QISRSessionEnd(s, "normal end"), 0);
    EXPECT_EQ(QISRSessionEnd(s, "normal end"), MSC_ERROR_INVALID_SESSION) << "already ended";
    EXPECT_EQ(QISRSessionEnd(nullptr, "normal end"), MSC_ERROR_INVALID_SESSION);
    EXPECT_EQ(write(s, some.data(), 2, MSC_AUDIO_CONTINUE), MSC_ERROR_INVALID_SESSION);
    EXPECT_EQ(QISRGetResult(s, &status, 5000, &error), nullptr);
    EXPECT_EQ(error, MSC_ERROR_INVALID_SESSION);
}

// 5121 and 333 split samples across chunks, and 1 << 20 is larger than the audio, so all of it
// goes in one last chunk; each split must give exactly the same text as 5120-byte chunks.
TEST_F(MscRecognition, OddChunkSizesGiveTheSameText) {
    const Audio audio = speak("My brother works at the hospital.");
    const std::string even = run_isr(isr_params(), audio, 5120).text();
    EXPECT_FALSE(even.empty());
    for (const std::size_t chunk : {5121u, 333u, 1u << 20})
        EXPECT_EQ(run_isr(isr_params(), audio, chunk).text(), even) << chunk;
}

TEST_F(MscRecognition, TheEndPointComesAfterVadEosOfSilenceOrVadBosWithoutSpeech) {
    const Audio spoken = speak("My brother works at the hospital.");
    // The +1 counts the final partial chunk.
    const std::size_t chunks_of_speech = spoken.size() / 5120 + 1;
    struct Case {
        std::string params;
        Audio audio;
        bool end_point;
        std::size_t at_least_chunks, at_most_chunks;
        bool words;
    } cases[] = {
        // 1 s of silence after the speech ends it; the 20 s after are not sent.
        {isr_params(",vad_eos=1000"), spoken + silence(20), true, chunks_of_speech,
         chunks_of_speech + 60, true},
        {isr_params(",vad_eos=0"), spoken + silence(5), false, 0, 10000, true},
        // No speech within vad_bos: over, nothing recognized.
        {isr_params(",vad_bos=3000"), silence(60), true, 18, 20, false},
        // 3 s of 8 kHz audio are half as many bytes.
        {isr_params(",vad_bos=3000,sample_rate=8000"), silence(60), true, 9, 11, false},
        {isr_params(",vad_bos=0"), silence(20), false, 0, 10000, false},
    };
    // vad_bos=3000 on silence ends at 96000 bytes, 18.75 chunks of 5120, hence 18 to 20; at 8 kHz
    // it is 48000 bytes, 9.4 chunks, hence 9 to 11. vad_eos=0 and vad_bos=0 turn the end-point
    // off, so all audio is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const test::IsrRun run = run_isr(c.params, c.audio);
        EXPECT_EQ(run.write_error, 0);
        EXPECT_TRUE(run.complete);
        EXPECT_EQ(run.end_point, c.end_point);
        EXPECT_GE(run.chunks_written, c.at_least_chunks);
        EXPECT_LE(run.chunks_written, c.at_most_chunks);
        EXPECT_EQ(!run.text().empty(), c.words) << run.text();
    }
}

// vad_bos=0 keeps silence from ending the session, so only the length cap can stop the minute-long
// writes; the 180-call bound caps the loop at three hours.
TEST_F(MscRecognition, HoursOfAudioEndInAnErrorNotInUnboundedMemory) {
    const Audio minute = silence(60);
    int error = -1;
    const std::string params = isr_params(",vad_bos=0");
    const char* id = QISRSessionBegin("", params.c_str(), &error);
    ASSERT_NE(id, nullptr);
    int ep = 0;
    int rec = 0;
    int result = 0;
    int minutes = 0;
    // ++minutes runs before the condition sees the failed result, so minutes counts the refused
    // call too: with a cap of 3600 s the 61st call fails and minutes is 61.
    for (; minutes < 180 && result == 0; ++minutes)
        result = QISRAudioWrite(id, minute.data(), static_cast<unsigned int>(minute.size()),
                                MSC_AUDIO_CONTINUE, &ep, &rec);
    EXPECT_EQ(result, MSC_ERROR_AUDIO_TOO_LONG);
    EXPECT_EQ(minutes, MSC_RECOGNITION_AUDIO_LIMIT_S / 60 + 1);
    EXPECT_EQ(QISRSessionEnd(id, "normal end"), 0);
}

// 40 s of pseudo-random samples from a fixed-seed linear congruential generator, so every run
// sends the same noise; only errors and completion are checked, not text.
TEST_F(MscRecognition, NoiseIsNoCrash) {
    Audio noise(16000 * 2 * 40);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
        state = state * 1664525u + 1013904223u;
        // state >> 16 is 0 to 65535, so subtracting 32768 spans the full signed 16-bit range, then
        // written low byte first.
        const auto sample =
            static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
        noise[i] = static_cast<std::uint8_t>(sample & 0xFF);
        noise[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
    const test::IsrRun run = run_isr(isr_params(",vad_eos=0"), noise);
    EXPECT_EQ(run.write_error, 0);
    EXPECT_EQ(run.result_error, 0);
    EXPECT_TRUE(run.complete);
}

TEST_F(MscRecognition, EightKilohertzSpeechIsResampledAndHeard) {
    // Every other sample of the mean of two: crude, but speech stays below 4 kHz.
    const Audio& wide = spoken_audio();
    Audio narrow;
    // Each four bytes hold two 16 kHz samples, which become one 8 kHz sample, their mean.
    for (std::size_t i = 0; i + 3 < wide.size(); i += 4) {
        const int a = static_cast<std::int16_t>(wide[i] | (wide[i + 1] << 8));
        const int b = static_cast<std::int16_t>(wide[i + 2] | (wide[i + 3] << 8));
        const auto mean = static_cast<std::int16_t>((a + b) / 2);
        narrow.push_back(static_cast<std::uint8_t>(mean & 0xFF));
        narrow.push_back(static_cast<std::uint8_t>((mean >> 8) & 0xFF));
    }
    // 2560-byte chunks at 8 kHz cover the same time per chunk as 5120 bytes at 16 kHz.
    const test::IsrRun run = run_isr(isr_params(",sample_rate=8000"), narrow, 2560);
    EXPECT_TRUE(run.complete);
    // The model is made for wideband speech: narrowband audio loses most words.
    EXPECT_LT(test::word_error_rate(SPOKEN, run.text()), 1.0) << run.text();
}

// The result of one short phrase in each result type and encoding.
TEST_F(MscRecognition, ResultTypesAndEncodingsHaveTheirDocumentedShape) {
    const Audio audio = speak("My brother works at the hospital.");
    const std::string words = run_isr(isr_params(), audio).text();
    ASSERT_FALSE(words.empty());
    // Builds the quoted, comma-separated word list of the JSON ws array, e.g. words a and b become
    // "a","b".
    std::string json_words;
    for (const std::string& w : test::words_of(words))
        json_words += (json_words.empty() ? "\"" : ",\"") + w + "\"";
    struct Case {
        std::string extra;
        std::string expected;
    } cases[] = {
        {",result_type=plain,result_encoding=gb2312", words},
        {",result_type=json",
         "{\"sn\":1,\"ls\":true,\"text\":\"" + words + "\",\"ws\":[" + json_words + "]}"},
        {",result_type=xml", "<result sn=\"1\" ls=\"true\"><text>" + words + "</text>"},
    };
    // Each format must come back as one piece; only the expected prefix is compared, so anything
    // after it, such as the closing XML tags, is not checked.
    for (const Case& c : cases) {
        const test::IsrRun run = run_isr(isr_params(c.extra), audio);
        ASSERT_EQ(run.pieces.size(), 1u) << c.extra;
        EXPECT_EQ(run.pieces[0].substr(0, c.expected.size()), c.expected) << c.extra;
    }

    // UTF-16LE: read to the zero unit.
    int error = -1;
    // Written by hand because UTF-16 output holds zero bytes, which run_isr would cut at as C
    // strings; the whole audio goes in one last chunk.
    const std::string params = isr_params(",result_encoding=unicode");
    const char* id = QISRSessionBegin("", params.c_str(), &error);
    ASSERT_NE(id, nullptr);
    int ep = 0;
    int rec = 0;
    ASSERT_EQ(QISRAudioWrite(id, audio.data(), static_cast<unsigned int>(audio.size()),
                             MSC_AUDIO_LAST, &ep, &rec),
              0);
    int status = 0;
    const char* piece = QISRGetResult(id, &status, 5000, &error);
    ASSERT_NE(piece, nullptr);
    std::string decoded;
    // Stops at a zero 16-bit unit; every high byte must be zero, so each low byte is taken as one
    // character of the plain text.
    for (std::size_t i = 0; piece[i] != 0 || piece[i + 1] != 0; i += 2) {
        EXPECT_EQ(piece[i + 1], 0);
        decoded += piece[i];
    }
    EXPECT_EQ(decoded, words);
    EXPECT_EQ(status, MSC_REC_COMPLETE);
    EXPECT_EQ(QISRSessionEnd(id, "normal end"), 0);
}

}  // namespace
}  // namespace vokalin

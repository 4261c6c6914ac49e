#include "speech/speech_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/library_placement.h"
#include "speech/msc_binding.h"
#include "tests/speech/speech_test_support.h"
#include "tests/standins/msc/word_error_rate.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

namespace fs = std::filesystem;
using test::PlayerLog;
using test::RecordingPlayer;

class SpeechEngineTest : public ::testing::Test {
  protected:
    // As in the program: the library's image is registered, the engine's start
    // writes it into the private temporary folder and it is loaded from there.
    static void SetUpTestSuite() {
        runtime_dir() = test::private_folder();
        setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
        image() = test::file_bytes(VOKALIN_MSC_LIBRARY);
        platform::register_library_image("msc.dll", image());
    }
    static fs::path& runtime_dir() {
        static fs::path dir;
        return dir;
    }
    static Bytes& image() {
        static Bytes bytes;
        return bytes;
    }

    void SetUp() override {
        unsetenv("VOKALIN_MSC_FAIL_CHUNK");
        unsetenv("VOKALIN_MSC_STALL_CHUNK");
        unsetenv("VOKALIN_MSC_TEST_FAULT");
        engine_ = std::make_unique<SpeechEngine>(std::make_unique<RecordingPlayer>(log_));
        engine_->start();
        engine_->set_user_messages(&messages_);
        ASSERT_EQ(engine_->login("a3c71d2e"), 0) << msc_load_error();
    }
    void TearDown() override {
        unsetenv("VOKALIN_MSC_FAIL_CHUNK");
        unsetenv("VOKALIN_MSC_STALL_CHUNK");
        unsetenv("VOKALIN_MSC_TEST_FAULT");
    }

    std::shared_ptr<PlayerLog> log_ = std::make_shared<PlayerLog>();
    std::unique_ptr<SpeechEngine> engine_;
    // what the engine told the user, in order
    test::RecordedMessages messages_;
    std::vector<UserMessage> shown() { return messages_.told(); }
};

TEST_F(SpeechEngineTest, StartPlacesTheLibraryEveryTimeAndOpensTheDevice) {
    EXPECT_EQ(platform::library_directory(), runtime_dir());
    EXPECT_EQ(engine_->placement_error(), "");
    EXPECT_EQ(log_->init_calls, 1);
    EXPECT_EQ(log_->init_device, -1);
    EXPECT_EQ(log_->init_frequency, 44100);
    EXPECT_EQ(log_->init_flags, 0);
    EXPECT_EQ(log_->init_window, nullptr);

    const fs::path placed = runtime_dir() / "msc.dll";
    fs::remove(placed);  // the loaded library keeps its own copy
    {
        std::ofstream stale(placed, std::ios::binary);
        stale << "an older library";
    }
    SpeechEngine again(std::make_unique<RecordingPlayer>(std::make_shared<PlayerLog>()));
    again.start();
    EXPECT_EQ(test::file_bytes(placed), image()) << "msc.dll is rewritten at every start";
}

TEST_F(SpeechEngineTest, LoginPassesTheSdkResultThrough) {
    EXPECT_EQ(engine_->login("a3c71d2e"), 0);
    EXPECT_NE(engine_->login(""), 0) << "\"appid=\" alone is refused by the service";
}

TEST_F(SpeechEngineTest, SessionsBeginForEveryListedVoiceOnly) {
    for (const std::int32_t voice : {-1, 0, 5, 13, 16}) {
        const std::string id =
            engine_->begin_session(voice, {.speed = "50", .volume = "50", .pitch = "50"});
        EXPECT_FALSE(id.empty()) << voice;
        EXPECT_EQ(engine_->end_session(id), 0) << voice;
    }
    EXPECT_EQ(engine_->begin_session(17), "") << "empty voice name";
    EXPECT_EQ(engine_->begin_session(0, {.text_encoding = "EBCDIC"}), "");
    const std::string a = engine_->begin_session();
    const std::string b = engine_->begin_session();
    EXPECT_NE(a, b);
    engine_->end_session(a);
    engine_->end_session(b);
}

TEST_F(SpeechEngineTest, SynthesizeCollectsTheWholeAudio) {
    const std::string id =
        engine_->begin_session(0, {.speed = "50", .volume = "50", .pitch = "50"});
    ASSERT_FALSE(id.empty());
    const Bytes audio = engine_->synthesize(id, gbk("你好，世界[p500]"));
    EXPECT_EQ(audio.size() % 2, 0u);
    const double seconds = static_cast<double>(audio.size()) / 32000;
    EXPECT_GT(seconds, 1.3);
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(engine_->end_session(id), 0);
    EXPECT_NE(engine_->end_session(id), 0) << "already ended";
}

TEST_F(SpeechEngineTest, WithoutASessionNothingIsSynthesizedOrEnded) {
    EXPECT_TRUE(engine_->synthesize("", gbk("你好")).empty());
    EXPECT_TRUE(engine_->synthesize("no-such-session", gbk("你好")).empty());
    EXPECT_EQ(engine_->end_session(""), 0) << "no call for an empty identifier";
    EXPECT_NE(engine_->end_session("no-such-session"), 0);
    const std::string id = engine_->begin_session();
    EXPECT_TRUE(engine_->synthesize(id, "").empty()) << "the service refuses an empty text";
    engine_->end_session(id);
    EXPECT_TRUE(shown().empty());
}

TEST_F(SpeechEngineTest, AServiceErrorShowsTheQuotaMessageOnceAndKeepsTheAudioSoFar) {
    setenv("VOKALIN_MSC_FAIL_CHUNK", "3", 1);
    const std::string id = engine_->begin_session(1);
    ASSERT_FALSE(id.empty());
    const Bytes audio = engine_->synthesize(id, gbk("今天天气很好"));
    EXPECT_EQ(audio.size(), 2u * 3200u) << "the first two chunks of 100 ms";
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].kind, MessageKind::ERROR);
    EXPECT_EQ(shown()[0].text, gbk("软件今天的服务量已经使用完，请明天在使用。\r\n"
                                   "或者去官网下载没有限制版本使用。"));
    EXPECT_EQ(engine_->end_session(id), 0);

    // The message is shown once per failing text, not once per process.
    const std::string next = engine_->begin_session(1);
    EXPECT_EQ(engine_->synthesize(next, gbk("今天天气很好")).size(), 2u * 3200u);
    EXPECT_EQ(shown().size(), 2u);
    engine_->end_session(next);
}

TEST_F(SpeechEngineTest, AStalledLibraryDoesNotHoldTheCallerForever) {
    setenv("VOKALIN_MSC_STALL_CHUNK", "3", 1);
    engine_->set_stall_limit(std::chrono::milliseconds(600));
    const std::string id = engine_->begin_session();
    const auto start = std::chrono::steady_clock::now();
    const Bytes audio = engine_->synthesize(id, gbk("今天天气很好"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(audio.size(), 2u * 3200u);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(shown().empty()) << "a stall is not the quota error";
    engine_->end_session(id);
}

// Each library error says what it is: the daily quota's message belongs to the
// quota error alone. Only a broken engine (a stall, an engine that failed
// again after its restart) counts as the engine's failure.
TEST_F(SpeechEngineTest, EachWayASynthesisEndsIsToldApart) {
    const std::string text = gbk("今天天气很好");
    const std::string engine_text = gbk("语音引擎出了故障，这一段没能朗读完。\r\n错误代码：21009");
    struct Case {
        const char* variable;
        const char* value;
        SynthesisEnd end;
        std::int32_t error;
        bool engine_failed;
        std::string message;  // shown by synthesize
    } cases[] = {
        {nullptr, nullptr, SynthesisEnd::COMPLETE, 0, false, ""},
        {"VOKALIN_MSC_FAIL_CHUNK", "3", SynthesisEnd::LIBRARY_ERROR, MSC_ERROR_QUOTA, false,
         gbk("软件今天的服务量已经使用完，请明天在使用。\r\n或者去官网下载没有限制版本使用。")},
        {"VOKALIN_MSC_FAIL_CHUNK", "3:21003", SynthesisEnd::LIBRARY_ERROR,
         MSC_ERROR_INVALID_SESSION, false,
         gbk("语音合成出错，这一段没能朗读完。\r\n错误代码：21003")},
        {"VOKALIN_MSC_FAIL_CHUNK", "3:21009", SynthesisEnd::LIBRARY_ERROR, MSC_ERROR_ENGINE, true,
         engine_text},
        {"VOKALIN_MSC_TEST_FAULT", "kill:1+", SynthesisEnd::LIBRARY_ERROR, MSC_ERROR_ENGINE, true,
         engine_text},
        {"VOKALIN_MSC_STALL_CHUNK", "3", SynthesisEnd::STALLED, 0, true, ""},
    };
    engine_->set_stall_limit(std::chrono::milliseconds(600));
    for (const Case& c : cases) {
        const std::string label = c.value ? c.value : "none";
        for (const bool with_message : {false, true}) {
            if (c.variable) setenv(c.variable, c.value, 1);
            ASSERT_EQ(engine_->login("a3c71d2e"), 0);  // the texts are counted from 1
            const std::string id = engine_->begin_session();
            messages_.clear();
            Synthesis synthesis;
            if (with_message) {
                synthesis.audio = engine_->synthesize(id, text);
            } else {
                synthesis = engine_->synthesize_text(id, text, {});
            }
            engine_->end_session(id);
            if (c.variable) unsetenv(c.variable);
            if (with_message) {
                ASSERT_EQ(shown().size(), c.message.empty() ? 0u : 1u) << label;
                if (!c.message.empty()) {
                    EXPECT_EQ(shown()[0].kind, MessageKind::ERROR) << label;
                    EXPECT_EQ(shown()[0].text, c.message) << label;
                }
            } else {
                EXPECT_TRUE(shown().empty()) << label << ": the caller says it";
                EXPECT_EQ(synthesis.end, c.end) << label;
                EXPECT_EQ(synthesis.error, c.error) << label;
                EXPECT_EQ(synthesis.engine_failed(), c.engine_failed) << label;
                EXPECT_EQ(engine_->failure_text(synthesis),
                          c.end == SynthesisEnd::STALLED
                              ? gbk("语音引擎0.6秒没有送来声音，这一段没能朗读完。")
                              : c.message)
                    << label;
            }
            // (a failing engine's copies may not get as far as the first chunk)
            if (label != "kill:1+") {
                EXPECT_FALSE(synthesis.audio.empty()) << label << ": what came is kept";
            }
        }
    }
}

// What the user is told of each library error: the quota's message for the
// quota error alone, and the missing reading data once in a run, since every
// Chinese text after the first fails the same way.
TEST(LibraryErrors, EachCodeIsToldWithItsOwnText) {
    const std::string quota =
        gbk("软件今天的服务量已经使用完，请明天在使用。\r\n或者去官网下载没有限制版本使用。");
    const std::string no_reading =
        gbk("中文朗读数据缺失或已损坏，中文语音无法朗读。\r\n请重新安装本软件。");
    const struct {
        std::int32_t error;
        std::vector<std::string> told;  // in order, ERROR each
    } cases[] = {
        {MSC_ERROR_QUOTA, {quota}},
        {MSC_ERROR_NO_READING, {no_reading}},
        {MSC_ERROR_NO_READING, {}},
        {MSC_ERROR_QUOTA, {quota}},
        {MSC_ERROR_INVALID_SESSION, {gbk("语音合成出错，这一段没能朗读完。\r\n错误代码：21003")}},
        {MSC_ERROR_ENGINE, {gbk("语音引擎出了故障，这一段没能朗读完。\r\n错误代码：21009")}},
    };
    for (const auto& c : cases) {
        test::RecordedMessages messages;
        SpeechEngine::tell_library_error(messages, c.error);
        const std::vector<UserMessage> told = messages.told();
        ASSERT_EQ(told.size(), c.told.size()) << c.error;
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].kind, MessageKind::ERROR) << c.error;
            EXPECT_EQ(told[i].text, c.told[i]) << c.error;
        }
    }
}

TEST_F(SpeechEngineTest, TheStallLimitComesFromTheEnvironment) {
    struct Case {
        const char* value;
        std::string message;
    } cases[] = {{"1500", gbk("语音引擎1.5秒没有送来声音，这一段没能朗读完。")},
                 {"2000", gbk("语音引擎2秒没有送来声音，这一段没能朗读完。")},
                 {"0", gbk("语音引擎30秒没有送来声音，这一段没能朗读完。")},
                 {"soon", gbk("语音引擎30秒没有送来声音，这一段没能朗读完。")}};
    for (const Case& c : cases) {
        setenv(SpeechEngine::STALL_LIMIT_VARIABLE, c.value, 1);
        SpeechEngine engine(nullptr);
        engine.start();
        unsetenv(SpeechEngine::STALL_LIMIT_VARIABLE);
        Synthesis stalled;
        stalled.end = SynthesisEnd::STALLED;
        EXPECT_EQ(engine.failure_text(stalled), c.message) << c.value;
        EXPECT_EQ(engine.copy()->failure_text(stalled), c.message) << c.value << ", copied";
    }
}

TEST_F(SpeechEngineTest, SpeakPlaysTheWrappedAudioToItsEnd) {
    engine_->speak(gbk("你好"));
    ASSERT_GE(log_->streamed.size(), 44u + 16000u);
    EXPECT_EQ(std::memcmp(log_->streamed.data(), "RIFF", 4), 0);
    const Bytes audio(log_->streamed.begin() + 44, log_->streamed.end());
    EXPECT_EQ(engine_->wrap_wav(audio), log_->streamed);
    EXPECT_EQ(log_->stream_path, "");
    EXPECT_EQ(log_->stream_url, "");
    EXPECT_EQ(log_->stream_offset, 0);
    EXPECT_EQ(log_->plays, 1);
    EXPECT_EQ(log_->restart, 1);
    EXPECT_EQ(log_->activity_checks, 2) << "checked again after each wait until it stopped";
    EXPECT_EQ(log_->frees, 1);
    EXPECT_EQ(log_->freed, 42u);

    auto other = std::make_shared<PlayerLog>();
    SpeechEngine with_unknown_voice(std::make_unique<RecordingPlayer>(other, 0));
    with_unknown_voice.start();
    with_unknown_voice.speak(gbk("你好"), "nobody");
    EXPECT_EQ(other->plays, 0) << "no session, nothing played";
    with_unknown_voice.speak(gbk("hello"), "john", {.speed = "100"});
    EXPECT_EQ(other->plays, 1);
}

TEST_F(SpeechEngineTest, CopyHasItsOwnPlayerAndPlacesNothing) {
    const auto copied = engine_->copy();
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->voice_player(), nullptr);
    EXPECT_NE(copied->voice_player(), engine_->voice_player());
    EXPECT_EQ(log_->copies, 1);
    EXPECT_EQ(log_->init_calls, 1);
    const std::string id = copied->begin_session();
    EXPECT_FALSE(id.empty()) << "the copy reaches the same service";
    copied->end_session(id);
}

TEST_F(SpeechEngineTest, LogoutEndsTheLoginUntilTheNextOne) {
    engine_->logout();
    EXPECT_EQ(engine_->begin_session(), "") << "logged out";
    engine_->logout();  // a second logout is harmless
    ASSERT_EQ(engine_->login("a3c71d2e"), 0);
    const std::string id = engine_->begin_session();
    EXPECT_FALSE(id.empty());
    engine_->end_session(id);
}

TEST_F(SpeechEngineTest, DestroyLogsOutAndReleasesThePlayer) {
    engine_->destroy();
    EXPECT_EQ(log_->destroy_calls, 1);
    EXPECT_EQ(engine_->voice_player(), nullptr);
    EXPECT_EQ(engine_->begin_session(), "") << "logged out";
    engine_->speak(gbk("你好"));  // no player any more: nothing to do, no crash
    engine_->destroy();           // a second logout is harmless
    EXPECT_EQ(log_->destroy_calls, 1);
}

TEST_F(SpeechEngineTest, RecognizeHearsTheJohnVoiceBack) {
    const std::string spoken =
        "We are going to the park this afternoon. My brother works at the "
        "hospital.";
    const std::string voice = engine_->begin_session(16, {.speed = "40"});
    Bytes audio = engine_->synthesize(voice, spoken);
    engine_->end_session(voice);
    ASSERT_GT(audio.size(), 32000u);

    EXPECT_EQ(engine_->begin_recognition(), "") << "Chinese: no model installed";
    const std::string session = engine_->begin_recognition({.language = 2});
    ASSERT_FALSE(session.empty());
    std::string result;
    const std::string returned = engine_->recognize(session, audio, 0, result);
    EXPECT_EQ(returned, result);
    // Usually 0.2 to 0.3: the recognizer hears espeak-ng's voices poorly.
    EXPECT_LE(test::word_error_rate(spoken, result), 0.5) << result;
    EXPECT_LT(audio.size(), 5120u) << "all but the last chunk taken off";
    EXPECT_EQ(engine_->end_recognition(session), 0);
    EXPECT_NE(engine_->end_recognition(session), 0) << "already ended";
    EXPECT_EQ(engine_->end_recognition(""), 10108);

    Bytes more(100);
    std::string nothing;
    EXPECT_EQ(engine_->recognize("", more, 0, nothing),
              gbk("音频上传失败, 错误参数是: ") + std::to_string(MSC_ERROR_INVALID_SESSION));
    EXPECT_EQ(nothing, "");
}

TEST_F(SpeechEngineTest, WrapWavIsTheContainer) {
    const Bytes audio = {1, 2, 3};
    const Bytes wav = engine_->wrap_wav(audio);
    ASSERT_EQ(wav.size(), 47u);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(wav[40], 3);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), audio);
}

}  // namespace
}  // namespace vokalin

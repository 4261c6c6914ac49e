#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standins/msc/msc_api.h"
#include "tests/standins/msc/child_processes.h"
#include "tests/standins/msc/tts_run.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

TEST(MscStandinThreads, SessionsOnSeveralThreadsAtOnceEachGetTheirOwnAudio) {
    ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);
    const std::vector<std::string> voices = {"xiaoyan", "john", "dalong", "nannan"};
    const std::string text = gbk("你好，世界");
    std::vector<std::size_t> alone;
    for (const std::string& voice : voices)
        alone.push_back(test::run_tts(test::tts_params(voice), text).audio.size());

    std::vector<std::vector<std::size_t>> together(voices.size());
    std::atomic<int> abandoned_ok{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < voices.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                together[t].push_back(
                    test::run_tts(test::tts_params(voices[t]), text).audio.size());
                // A session ended while its text is still being spoken.
                int error = 0;
                const char* id = QTTSSessionBegin(test::tts_params(voices[t]).c_str(), &error);
                if (!id) continue;
                const std::string session = id;
                QTTSTextPut(session.c_str(), text.data(), static_cast<unsigned>(text.size()), "");
                if (QTTSSessionEnd(session.c_str(), "") == 0) ++abandoned_ok;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(abandoned_ok, 12);
    for (std::size_t t = 0; t < voices.size(); ++t) {
        ASSERT_EQ(together[t].size(), 3u);
        for (const std::size_t size : together[t])
            EXPECT_NEAR(static_cast<double>(size), static_cast<double>(alone[t]),
                        0.005 * static_cast<double>(alone[t]))
                << voices[t];
    }
}

constexpr const char* LOGIN = "appid=a3c71d2e";

// The engine's process is started while another thread of this process holds
// a lock of the C library that starting espeak-ng needs too (the locale's).
// A copy of this process would hold it for good and never start; the engine's
// own program starts every time.
TEST(MscStandinThreads, TheEngineStartsWhileAnotherThreadHoldsTheLocaleLock) {
    const std::string text = gbk("床前明月光");
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (bool utf8 = true; !done; utf8 = !utf8)
            std::setlocale(LC_MESSAGES, utf8 ? "C.UTF-8" : "C");
    });
    for (int round = 0; round < 10; ++round) {
        MSPLogout();
        ASSERT_EQ(MSPLogin("", "", LOGIN), 0);
        const test::TtsRun run = test::run_tts(test::tts_params("xiaoyan"), text);
        if (run.error != 0 || !run.ended) {
            done = true;
            changer.join();
            FAIL() << "round " << round << ": error " << run.error;
        }
    }
    done = true;
    changer.join();
    std::setlocale(LC_MESSAGES, "C");
}

// The engine's process lives as long as the program, not as long as the
// thread that logged in.
TEST(MscStandinThreads, TheEngineOutlivesTheThreadThatLoggedIn) {
    MSPLogout();
    ASSERT_TRUE(test::child_processes().empty());
    std::thread([] { EXPECT_EQ(MSPLogin("", "", LOGIN), 0); }).join();
    const std::vector<pid_t> engine = test::child_processes();
    ASSERT_EQ(engine.size(), 1u);
    const test::TtsRun run = test::run_tts(test::tts_params("xiaoyan"), gbk("床前明月光"));
    EXPECT_EQ(run.error, 0);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(test::child_processes(), engine) << "the engine was started again";
}

// The engine's process killed while two texts are spoken side by side: both
// copies die with it, and both texts are spoken again by a new engine, whole.
TEST(MscStandinThreads, TextsSpokenSideBySideOutliveTheEnginesDeath) {
    ASSERT_EQ(MSPLogin("", "", LOGIN), 0);
    // the longer one is still spoken when the other one's copy kills the engine
    std::string poems;
    for (int i = 0; i < 4; ++i) poems += "床前明月光，疑是地上霜。举头望明月，低头思故乡。";
    const std::vector<std::string> texts = {
        to_gbk(poems), gbk("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。")};
    std::vector<std::vector<std::uint8_t>> alone;
    for (const std::string& text : texts)
        alone.push_back(test::run_tts(test::tts_params("xiaoyan"), text).audio);

    setenv("VOKALIN_MSC_TEST_FAULT", "kill:2", 1);
    ASSERT_EQ(MSPLogin("", "", LOGIN), 0);  // counts the texts from 1
    std::vector<test::TtsRun> together(texts.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        threads.emplace_back(
            [&, t] { together[t] = test::run_tts(test::tts_params("xiaoyan"), texts[t]); });
    }
    for (std::thread& thread : threads) thread.join();
    unsetenv("VOKALIN_MSC_TEST_FAULT");
    for (std::size_t t = 0; t < texts.size(); ++t) {
        EXPECT_EQ(together[t].error, 0) << t;
        EXPECT_TRUE(together[t].ended) << t;
        EXPECT_TRUE(together[t].audio == alone[t]) << t;
    }
    EXPECT_EQ(test::child_processes().size(), 1u);
}

}  // namespace
}  // namespace vokalin

/*
 * Checks that speech recognition and synthesis sessions running together on several threads give
 * what each gives alone. Each text is first synthesized with the voice "john" and recognized by
 * itself, which gives the reference transcript. Then, for each text, one thread recognizes that
 * audio twice while another thread synthesizes the text twice with a different voice. All threads
 * are joined before any result is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "standins/msc/msc_api.h"
#include "tests/standins/msc/isr_run.h"
#include "tests/standins/msc/tts_run.h"

namespace vokalin {
namespace {

TEST(MscRecognitionThreads, RecognitionAndSynthesisSessionsRunSideBySide) {
    ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);
    const std::vector<std::string> texts = {"My brother works at the hospital.",
                                            "We are going to the park."};
    std::vector<std::vector<std::uint8_t>> audio;
    std::vector<std::string> alone;
    for (const std::string& text : texts) {
        audio.push_back(test::run_tts(test::tts_params("john", "40"), text).audio);
        alone.push_back(test::run_isr(test::isr_params(), audio.back()).text());
        ASSERT_FALSE(alone.back().empty()) << text;
    }

    // Two recognizers and two synthesizers at once; each recognizer must hear
    // exactly what it heard alone.
    std::vector<std::vector<std::string>> heard(texts.size());
    // Sized before the threads start, and each thread writes only its own element t, so these
    // vectors are never resized while they are shared.
    std::vector<std::size_t> spoken_bytes(2);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // t is captured by value because the loop moves on, while everything else is captured by
        // reference and outlives the threads through the join below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                heard[t].push_back(test::run_isr(test::isr_params(), audio[t], 3200).text());
        });
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                spoken_bytes[t] +=
                    test::run_tts(test::tts_params(t == 0 ? "xiaoyan" : "catherine"), texts[t])
                        .audio.size();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < texts.size(); ++t) {
        EXPECT_EQ(heard[t], std::vector<std::string>(2, alone[t])) << texts[t];
        // This is the sum over both rounds, so each voice must produce real audio, not just any
        // non-empty result.
        EXPECT_GT(spoken_bytes[t], 32000u) << texts[t];
    }
}

}  // namespace
}  // namespace vokalin

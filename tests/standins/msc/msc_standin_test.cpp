/*
 * Tests the text-to-speech standin through its C calls: login, session begin, text put, repeated
 * audio get, and session end. The fixture clears the three injection variables before and after
 * every test and logs in, so each test starts logged in with no injected failure. seconds reads
 * audio as 16-bit mono samples at 16 kHz. same_speech demands byte-identical renderings. The tests
 * cover parameter checks, chunking, voices and their languages, prosody, encodings and pause
 * marks. They also cover recovery from killed or stopped engine processes and failures injected
 * through environment variables.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"
#include "tests/standins/msc/audio_measures.h"
#include "tests/standins/msc/child_processes.h"
#include "tests/standins/msc/tts_run.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using test::child_processes;
using test::run_tts;
using test::samples_of;
using test::tts_params;

// The seventeen voice names that must each begin a session and sound distinct.
const std::vector<std::string> ALL_VOICES = {
    "xiaoyan",   "yanping",  "xiaofeng", "jinger",    "donaldduck", "babyxu",
    "nannan",    "xiaomeng", "xiaolin",  "xiaoqian",  "xiaorong",   "xiaokun",
    "xiaoqiang", "xiaomei",  "dalong",   "catherine", "john"};

// Two bytes per sample at 16000 samples per second, so 3200 bytes give 0.1 s and 96000 bytes give
// 3 s.
double seconds(const std::vector<std::uint8_t>& audio) {
    return static_cast<double>(audio.size()) / 2 / 16000;
}

// Two renderings of the same speech are the same samples.
::testing::AssertionResult same_speech(const std::vector<std::uint8_t>& a,
                                       const std::vector<std::uint8_t>& b) {
    // Equal vectors pass at once. Otherwise the message gives both lengths and the offset of the
    // first differing byte. When one vector is a prefix of the other, that offset is the shorter
    // length: 6400 and 9600 bytes with the same first 6400 report 6400.
    if (a == b) return ::testing::AssertionSuccess();
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return ::testing::AssertionFailure()
           << "lengths " << a.size() << " and " << b.size() << ", first difference at byte "
           << (differ.first - a.begin());
}

class MscStandin : public ::testing::Test {
  protected:
    // Cleared before logging in, so a value left in the environment cannot inject a failure into
    // this test's sessions.
    void SetUp() override {
        unsetenv("VOKALIN_MSC_FAIL_CHUNK");
        unsetenv("VOKALIN_MSC_STALL_CHUNK");
        unsetenv("VOKALIN_MSC_TEST_FAULT");
        ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);
    }
    // Cleared again because several tests set these variables with setenv and may stop at an
    // ASSERT before unsetting them.
    void TearDown() override {
        unsetenv("VOKALIN_MSC_FAIL_CHUNK");
        unsetenv("VOKALIN_MSC_STALL_CHUNK");
        unsetenv("VOKALIN_MSC_TEST_FAULT");
    }
};

// A login succeeds only with a non-empty appid. The last case shows it need not come first and may
// follow ", ". Each case logs out first so an earlier successful login cannot carry over.
TEST_F(MscStandin, SessionsNeedALoginWithAnApplicationIdentifier) {
    const std::string params = tts_params("xiaoyan");
    struct Case {
        const char* login;
        bool begins;
    } cases[] = {{nullptr, false},         {"", false},
                 {"appid=", false},        {"user=x", false},
                 {"appid=a3c71d2e", true}, {"timeout=5, appid=x", true}};
    for (const Case& c : cases) {
        MSPLogout();
        const int result = MSPLogin("", "", c.login);
        EXPECT_EQ(result == 0, c.begins) << (c.login ? c.login : "null");
        int error = -1;
        const char* id = QTTSSessionBegin(params.c_str(), &error);
        if (c.begins) {
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(QTTSSessionEnd(id, "正常关闭"), 0);
        } else {
            EXPECT_EQ(id, nullptr) << (c.login ? c.login : "null");
            EXPECT_NE(error, 0);
        }
    }
    ASSERT_EQ(MSPLogout(), 0);
    int error = 0;
    EXPECT_EQ(QTTSSessionBegin(params.c_str(), &error), nullptr);
    // After logout the refusal carries the specific MSC_ERROR_NOT_LOGGED_IN, not just any nonzero
    // code.
    EXPECT_EQ(error, MSC_ERROR_NOT_LOGGED_IN);
}

// tts_params takes voice, speed, pitch, volume, encoding and then a speed increase, as the calls
// below use them. An empty or unknown voice, an unknown encoding, or parameters without a voice
// must all fail.
TEST_F(MscStandin, UnknownVoicesAndEncodingsDoNotBeginASession) {
    for (const std::string& params :
         {tts_params(""), tts_params("nobody"), tts_params("xiaoyan2"),
          tts_params("xiaoyan", "50", "50", "50", "KOI8-R"), std::string("speed=50")}) {
        int error = 0;
        EXPECT_EQ(QTTSSessionBegin(params.c_str(), &error), nullptr) << params;
        EXPECT_NE(error, 0) << params;
    }
    int error = 0;
    EXPECT_EQ(QTTSSessionBegin(nullptr, &error), nullptr);
    EXPECT_NE(error, 0);
    // A null error pointer is allowed, and a voice name alone is enough to begin a session.
    EXPECT_EQ(QTTSSessionBegin("voice_name=xiaoyan", nullptr) != nullptr, true);
}

TEST_F(MscStandin, SessionIdentifiersAreUniqueAndUnknownOnesAreErrors) {
    const std::string params = tts_params("xiaoyan");
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        int error = 0;
        const char* id = QTTSSessionBegin(params.c_str(), &error);
        ASSERT_NE(id, nullptr);
        ASSERT_STRNE(id, "");
        ids.push_back(id);
    }
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
    for (const std::string& id : ids) EXPECT_EQ(QTTSSessionEnd(id.c_str(), "正常关闭"), 0);

    // ids[0] has already been ended, so it must be refused just like null, empty and invented
    // identifiers.
    for (const char* unknown : {static_cast<const char*>(nullptr), "", "nope", ids[0].c_str()}) {
        EXPECT_NE(QTTSTextPut(unknown, "abc", 3, ""), 0);
        // Preset to 7 to show that a failed audio get writes 0 back.
        unsigned int length = 7;
        int status = 0;
        int error = 0;
        EXPECT_EQ(QTTSAudioGet(unknown, &length, &status, &error), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_NE(error, 0);
        EXPECT_NE(QTTSSessionEnd(unknown, "正常关闭"), 0);
    }
}

// The order matters here. Audio before any text is refused, and so are a null or zero-length text.
// A text of MSC_TEXT_LIMIT + 1 bytes gets MSC_ERROR_TEXT_TOO_LONG. A second text while the first
// is pending gets MSC_ERROR_BUSY.
TEST_F(MscStandin, TextPutRefusesMissingOversizedAndOverlappingTexts) {
    int error = 0;
    const char* begun = QTTSSessionBegin(tts_params("john").c_str(), &error);
    ASSERT_NE(begun, nullptr);
    const std::string id = begun;
    unsigned int length = 0;
    int status = 0;
    EXPECT_EQ(QTTSAudioGet(id.c_str(), &length, &status, &error), nullptr);
    EXPECT_NE(error, 0) << "audio before any text";
    EXPECT_NE(QTTSTextPut(id.c_str(), nullptr, 3, ""), 0);
    EXPECT_NE(QTTSTextPut(id.c_str(), "abc", 0, ""), 0);
    const std::string huge(MSC_TEXT_LIMIT + 1, 'a');
    EXPECT_EQ(QTTSTextPut(id.c_str(), huge.data(), static_cast<unsigned>(huge.size()), ""),
              MSC_ERROR_TEXT_TOO_LONG);
    EXPECT_EQ(QTTSTextPut(id.c_str(), "one", 3, ""), 0);
    EXPECT_EQ(QTTSTextPut(id.c_str(), "two", 3, ""), MSC_ERROR_BUSY);
    // A null length pointer makes the audio get fail instead of being skipped.
    EXPECT_EQ(QTTSAudioGet(id.c_str(), nullptr, &status, &error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_EQ(QTTSSessionEnd(id.c_str(), "正常关闭"), 0);
}

TEST_F(MscStandin, AudioComesInSeveralChunksOf16BitSamplesEndingWithStatus2) {
    const auto run = run_tts(tts_params("xiaoyan"), gbk("你好，世界"));
    ASSERT_EQ(run.begin_error, 0);
    ASSERT_EQ(run.put_result, 0);
    EXPECT_EQ(run.error, 0);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.end_came_with_audio);
    // At least five chunks, so at least 0.4 s of full chunks before the last.
    ASSERT_GE(run.chunk_sizes.size(), 5u);
    for (std::size_t i = 0; i + 1 < run.chunk_sizes.size(); ++i)
        EXPECT_EQ(run.chunk_sizes[i], 3200u) << "chunk " << i;  // 100 ms at 16 kHz
    // The last chunk may be short but always holds whole 16-bit samples.
    EXPECT_EQ(run.chunk_sizes.back() % 2, 0u);
    // espeak-ng speaks at 22050 Hz; delivered at 16 kHz the length must match.
    const double expected = test::espeak_program_seconds("cmn-latn-pinyin", "你好，世界");
    // 10 % tolerance: an espeak-ng length of 1.2 s allows 1.08 s to 1.32 s.
    EXPECT_NEAR(seconds(run.audio), expected, expected * 0.1);
}

TEST_F(MscStandin, TheFirstChunkArrivesLongBeforeTheLast) {
    // This warm-up keeps engine start and voice loading out of the timing.
    run_tts(tts_params("xiaoyan"), gbk("你好"));  // the engine and voice are ready
    std::string text;
    for (int i = 0; i < 12; ++i) text += "今天天气很好，我们一起去公园散步吧。";
    const auto run = run_tts(tts_params("xiaoyan"), gbk(text));
    ASSERT_TRUE(run.ended);
    // More than 100 chunks of 100 ms means over 10 s of audio, which gives the streaming room to
    // show.
    EXPECT_GT(run.chunk_sizes.size(), 100u);
    // Made all at once, the first chunk would come with the last; the margin
    // leaves room for a machine busy with other work.
    EXPECT_LT(run.first_chunk_seconds, run.end_seconds / 2)
        << run.first_chunk_seconds << " s of " << run.end_seconds << " s";
}

TEST_F(MscStandin, EveryVoiceSpeaksAndNoTwoSoundAlike) {
    std::map<std::string, std::vector<std::uint8_t>> audio;
    for (const std::string& voice : ALL_VOICES) {
        const auto run = run_tts(tts_params(voice), gbk("你好 hello"));
        ASSERT_TRUE(run.ended) << voice;
        EXPECT_GT(seconds(run.audio), 0.4) << voice;
        // An RMS above 500 rules out near-silent output that is merely long enough.
        EXPECT_GT(test::rms(samples_of(run.audio)), 500) << voice;
        audio[voice] = run.audio;
    }
    // Every pair is compared once; the map orders voices by name.
    for (auto a = audio.begin(); a != audio.end(); ++a)
        for (auto b = std::next(a); b != audio.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first;
}

// Each group of voices must sound like its language: the length of the audio is
// nearest to what espeak-ng makes of the same text in that language. The text
// tells the languages apart; Debian's "cmn" voice, which reads tone digits
// aloud, makes Chinese about 40 % longer than Mandarin does.
TEST_F(MscStandin, VoicesSpeakTheirLanguage) {
    // The text is spoken by every voice in the group. The language is the espeak-ng language whose
    // length the voices must match. The others are languages they must be farther from.
    struct Group {
        std::vector<std::string> voices;
        std::string text;
        std::string language;
        std::vector<std::string> others;
    } groups[] = {
        {{"xiaoyan", "yanping", "xiaofeng", "jinger", "donaldduck", "babyxu", "nannan", "xiaomeng",
          "xiaolin", "xiaoqian", "xiaorong", "xiaokun", "xiaoqiang"},
         "妈妈骂马",
         "cmn-latn-pinyin",
         {"cmn", "en-us"}},
        {{"xiaomei", "dalong"}, "今天天气很好", "yue", {"cmn-latn-pinyin", "en-us"}},
        {{"catherine", "john"}, "the the the the the", "en-us", {"cmn-latn-pinyin", "yue"}},
    };
    for (const Group& group : groups) {
        const double wanted = test::espeak_program_seconds(group.language, group.text);
        ASSERT_GT(wanted, 0) << "espeak-ng program";
        for (const std::string& voice : group.voices) {
            const double got = seconds(run_tts(tts_params(voice), gbk(group.text)).audio);
            // 12 % tolerance: 2.0 s wanted accepts 1.76 s to 2.24 s.
            EXPECT_NEAR(got, wanted, wanted * 0.12) << voice;
            for (const std::string& other : group.others) {
                const double theirs = test::espeak_program_seconds(other, group.text);
                // The voice must be strictly closer to its own language's length than to each
                // other language's.
                EXPECT_LT(std::abs(got - wanted), std::abs(got - theirs))
                    << voice << " sounds like " << other;
            }
        }
    }
}

TEST_F(MscStandin, AVoiceSaysTheReadingOfItsText) {
    // a Chinese text and the pinyin of its reading give the same samples
    struct Case {
        // The text goes through gbk, while the reading is plain ASCII pinyin with tone digits and
        // is passed as it is.
        std::string voice, text, reading;
    } cases[] = {
        {"xiaoyan", "银行行长", "yin2 hang2 hang2 zhang3"},
        {"xiaofeng", "2025年3月8日", "er4 ling2 er4 wu3 nian2 san1 yue4 ba1 ri4"},
        {"xiaoyan", "他很行[=xing2]", "ta1 hen3 xing2"},
        {"nannan", "一个不是", "yi2 ge4 bu2 shi4"},
    };
    for (const Case& c : cases) {
        const auto text = run_tts(tts_params(c.voice), gbk(c.text)).audio;
        ASSERT_FALSE(text.empty()) << c.text;
        // Byte equality means the engine received the same syllables both ways. In the third case
        // the bracketed reading decides how the character before it is said.
        EXPECT_TRUE(same_speech(text, run_tts(tts_params(c.voice), c.reading).audio)) << c.text;
    }
    // a misreading sounds different
    EXPECT_FALSE(same_speech(run_tts(tts_params("xiaoyan"), gbk("银行")).audio,
                             run_tts(tts_params("xiaoyan"), "yin2 xing2").audio));
}

TEST_F(MscStandin, EnglishWordsAreSpokenInlineByTheEnglishVoiceOfTheSameSex) {
    // Catherine and john are the English voices that the Chinese voices must fall back to.
    const auto woman = run_tts(tts_params("catherine"), "Excel").audio;
    const auto man = run_tts(tts_params("john"), "Excel").audio;
    ASSERT_FALSE(woman.empty());
    // The female Chinese voices xiaoyan and nannan give catherine's exact samples for the Latin
    // word, and the male voice xiaofeng gives john's.
    EXPECT_TRUE(same_speech(run_tts(tts_params("xiaoyan"), "Excel").audio, woman));
    EXPECT_TRUE(same_speech(run_tts(tts_params("nannan"), "Excel").audio, woman));
    EXPECT_TRUE(same_speech(run_tts(tts_params("xiaofeng"), "Excel").audio, man));
    EXPECT_FALSE(same_speech(woman, man));

    // inside Chinese the word takes its own length, without the pause the
    // English voice makes at the end of a text, and no silence is put around it
    const auto mixed = samples_of(run_tts(tts_params("xiaoyan"), gbk("打开Excel表格")).audio);
    const auto chinese = samples_of(run_tts(tts_params("xiaoyan"), gbk("打开表格")).audio);
    const double word = seconds(woman);
    // The extra samples of the mixed text, converted to seconds. The word must add more than a
    // quarter of its standalone length but less than all of it, because the standalone rendering
    // ends with a pause.
    const double added =
        (static_cast<double>(mixed.size()) - static_cast<double>(chinese.size())) / 16000;
    EXPECT_GT(added, 0.25 * word);
    EXPECT_LT(added, word);
    // The mixed text may not contain a quiet run more than 1600 samples (0.1 s) longer than the
    // longest in the plain Chinese text.
    EXPECT_LT(test::longest_quiet_run(mixed, 100), test::longest_quiet_run(chinese, 100) + 1600);
}

TEST_F(MscStandin, SpeedPitchAndVolumeChangeTheAudioMonotonically) {
    const std::string text = gbk("今天天气很好");
    const std::vector<std::string> steps = {"0", "25", "50", "75", "100"};
    std::vector<double> durations, pitches, loudness;
    for (const std::string& v : steps) {
        // Only one setting varies per rendering: speed through the second argument, pitch through
        // the third, volume through the fourth.
        durations.push_back(seconds(run_tts(tts_params("xiaofeng", v), text).audio));
        pitches.push_back(
            test::median_pitch(samples_of(run_tts(tts_params("xiaofeng", "50", v), text).audio)));
        loudness.push_back(
            test::rms(samples_of(run_tts(tts_params("xiaofeng", "50", "50", v), text).audio)));
    }
    for (std::size_t i = 1; i < steps.size(); ++i) {
        // Each step up from 0 to 100 must shorten by more than 5 %, raise the median pitch by more
        // than 5 % and raise the RMS by more than 10 %, so equal neighbouring steps fail.
        EXPECT_LT(durations[i], durations[i - 1] * 0.95) << "speed " << steps[i];
        EXPECT_GT(pitches[i], pitches[i - 1] * 1.05) << "pitch " << steps[i];
        EXPECT_GT(loudness[i], loudness[i - 1] * 1.1) << "volume " << steps[i];
    }
    EXPECT_LT(loudness[0], 2) << "volume 0 is silent";
    // A speed increase of "2" at normal speed must cut the length below 70 % of the speed-50
    // rendering.
    const double faster =
        seconds(run_tts(tts_params("xiaofeng", "50", "50", "50", "GB2312", "2"), text).audio);
    EXPECT_LT(faster, durations[2] * 0.7) << "speed_increase 2";
}

TEST_F(MscStandin, TheLoudestVolumeDoesNotClip) {
    const std::string text = gbk("今天天气很好，我们一起去公园散步。");
    for (const char* volume : {"50", "75", "100"}) {
        const auto samples =
            samples_of(run_tts(tts_params("xiaofeng", "50", "50", volume), text).audio);
        ASSERT_FALSE(samples.empty());
        const auto clipped = std::count_if(samples.begin(), samples.end(), [](std::int16_t s) {
            // Counts samples at full scale, including -32768.
            return s >= 32767 || s <= -32767;
        });
        EXPECT_EQ(clipped, 0) << "volume " << volume << " of " << samples.size() << " samples";
    }
}

TEST_F(MscStandin, ProsodyValuesOutsideTheRangeAreClampedAndJunkIsNormal) {
    const std::string text = gbk("你好");
    auto audio = [&](const std::string& speed, const std::string& pitch,
                     const std::string& volume) {
        const auto run = run_tts(tts_params("xiaoyan", speed, pitch, volume), text);
        EXPECT_TRUE(run.ended) << speed << "/" << pitch << "/" << volume;
        return run.audio;
    };
    const auto normal = audio("50", "50", "50");
    // Unparsable values fall back to 50, as do padded, decimal and plus-signed forms of 50. So do
    // "nan", "inf" and "1e9".
    EXPECT_TRUE(same_speech(audio("abc", "", "5x"), normal));
    EXPECT_TRUE(same_speech(audio(" 50 ", "50.0", "+50"), normal));
    EXPECT_TRUE(same_speech(audio("nan", "inf", "1e9"), normal));
    EXPECT_TRUE(
        same_speech(audio("150", "250", "99999999999999999999999"), audio("100", "100", "100")));
    EXPECT_TRUE(same_speech(audio("-7", "-0.5", "-1000"), audio("0", "0", "0")));
}

// What a session says depends on its text and settings alone, never on the
// sessions before it: other texts, other voices, a stopped session.
TEST_F(MscStandin, TheSameTextGivesTheSameSamplesWhateverCameBefore) {
    const std::string text = gbk("床前明月光，疑是地上霜。举头望明月，低头思故乡。");
    for (const char* voice : {"xiaoyan", "xiaomei", "john"}) {
        const auto first = run_tts(tts_params(voice), text);
        ASSERT_TRUE(first.ended) << voice;
        // Sessions with other voices, settings and texts run in between, and each must leave no
        // trace.
        run_tts(tts_params("xiaofeng", "80"), gbk("春眠不觉晓，处处闻啼鸟。"));
        run_tts(tts_params("catherine"), "hello there");
        // a session ended after its first chunk
        int error = 0;
        const char* id = QTTSSessionBegin(tts_params("dalong").c_str(), &error);
        ASSERT_NE(id, nullptr);
        const std::string stopped = id;
        ASSERT_EQ(QTTSTextPut(stopped.c_str(), text.data(), static_cast<unsigned>(text.size()), ""),
                  0);
        unsigned length = 0;
        int status = 0;
        // The loop polls until the first non-empty chunk, the end, or an error. The session is
        // then ended with the rest of its text still unspoken.
        while (length == 0 && status != MSC_TTS_AUDIO_END && error == 0)
            QTTSAudioGet(stopped.c_str(), &length, &status, &error);
        QTTSSessionEnd(stopped.c_str(), "");
        for (int again = 0; again < 2; ++again)
            EXPECT_TRUE(same_speech(run_tts(tts_params(voice), text).audio, first.audio))
                << voice << " again " << again;
    }
}

TEST_F(MscStandin, AnEngineProcessThatWasKilledIsReplacedUnnoticed) {
    const std::string text = gbk("床前明月光，疑是地上霜。");
    const auto before = run_tts(tts_params("xiaoyan"), text);
    ASSERT_TRUE(before.ended);
    const std::vector<pid_t> engines = child_processes();
    ASSERT_FALSE(engines.empty());
    for (const pid_t pid : engines) {
        // The engine processes are killed and reaped, so child_processes no longer lists them.
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    for (const char* voice : {"xiaoyan", "john"}) {
        const auto after = run_tts(tts_params(voice), text);
        EXPECT_EQ(after.error, 0) << voice;
        EXPECT_TRUE(after.ended) << voice;
        // Only xiaoyan is compared, because before was rendered with that voice; john only has to
        // succeed.
        if (std::string(voice) == "xiaoyan") {
            EXPECT_TRUE(same_speech(after.audio, before.audio));
        }
    }
    EXPECT_EQ(child_processes().size(), 1u) << "one new engine process";
}

// The engine's process, or the text's copy of it, killed after the text's
// first audio: the text is spoken again from the start and what was handed out
// is not handed out twice; a copy that dies again fails the text.
TEST_F(MscStandin, ATextWhoseEngineDiesIsSpokenAgainOnceAndComesOutWhole) {
    // long enough for several messages from the engine, a pause among them
    const std::string text = gbk("床前明月光，疑是地上霜。[p300]举头望明月，低头思故乡。");
    const auto whole = run_tts(tts_params("xiaoyan"), text);
    ASSERT_TRUE(whole.ended);
    struct Case {
        const char* fault;
        int error;
    } cases[] = {{"kill:1", 0},
                 {"kill-copy:1", 0},
                 {"kill:1+", MSC_ERROR_ENGINE},
                 {"kill-copy:1+", MSC_ERROR_ENGINE}};
    for (const Case& c : cases) {
        setenv("VOKALIN_MSC_TEST_FAULT", c.fault, 1);
        // Logging in again restarts the text count the fault value refers to, so the fault hits
        // this run's text.
        ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);  // counts the texts from 1
        const auto run = run_tts(tts_params("xiaoyan"), text);
        // The variable is unset right after the run, so the check of the next text below runs
        // without the fault.
        unsetenv("VOKALIN_MSC_TEST_FAULT");
        EXPECT_EQ(run.error, c.error) << c.fault;
        if (c.error == 0) {
            EXPECT_TRUE(run.ended) << c.fault;
            EXPECT_TRUE(same_speech(run.audio, whole.audio)) << c.fault;
        } else {
            EXPECT_FALSE(run.ended) << c.fault;
            // what came before the failure, once, in its place
            ASSERT_LT(run.audio.size(), whole.audio.size()) << c.fault;
            // A failed run's audio must be a strict prefix of the whole: nothing repeated, nothing
            // reordered.
            EXPECT_TRUE(std::equal(run.audio.begin(), run.audio.end(), whole.audio.begin()))
                << c.fault;
        }
        // and the next text is spoken as ever
        EXPECT_TRUE(same_speech(run_tts(tts_params("xiaoyan"), text).audio, whole.audio))
            << c.fault;
    }
    EXPECT_EQ(child_processes().size(), 1u) << "one engine process";
}

// A stopped engine's process makes no copy for the text, which never ends; once
// the text is given up, the next one is spoken by a new engine, also when it
// was given up sooner than a copy is waited for.
TEST_F(MscStandin, AStoppedEngineIsReplacedOnceItsTextIsGivenUp) {
    const std::string text = gbk("床前明月光，疑是地上霜。");
    const auto whole = run_tts(tts_params("xiaoyan"), text);
    ASSERT_TRUE(whole.ended);
    // each call waits a quarter of a second for audio
    for (const int calls : {6, 1}) {
        SCOPED_TRACE(calls);
        // With texts counted from 1 after the login, the text on the next line is spoken normally
        // and the session begun below is the one that stops.
        setenv("VOKALIN_MSC_TEST_FAULT", "stop:2", 1);
        ASSERT_EQ(MSPLogin("", "", "appid=a3c71d2e"), 0);  // counts the texts from 1
        ASSERT_TRUE(run_tts(tts_params("xiaoyan"), text).ended);
        // The engine processes before the hang, kept to show they are replaced afterwards.
        const std::vector<pid_t> engines = child_processes();
        int error = 0;
        const char* begun = QTTSSessionBegin(tts_params("xiaoyan").c_str(), &error);
        ASSERT_NE(begun, nullptr);
        const std::string id = begun;
        ASSERT_EQ(QTTSTextPut(id.c_str(), text.data(), static_cast<unsigned>(text.size()), ""), 0);
        unsetenv("VOKALIN_MSC_TEST_FAULT");
        unsigned int length = 0;
        int status = 0;
        for (int call = 0; call < calls; ++call) {
            EXPECT_EQ(QTTSAudioGet(id.c_str(), &length, &status, &error), nullptr);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(status, MSC_TTS_AUDIO_FOLLOWS);
        }
        EXPECT_EQ(QTTSSessionEnd(id.c_str(), ""), 0);
        // a hang ends after 100 empty calls, 25 s, not never
        const auto after = run_tts(tts_params("xiaoyan"), text, 100);
        EXPECT_TRUE(after.ended);
        EXPECT_TRUE(same_speech(after.audio, whole.audio));
        const std::vector<pid_t> now = child_processes();
        ASSERT_EQ(now.size(), 1u);
        // Comparing the whole pid list shows the single engine now running is a different process.
        EXPECT_NE(now, engines) << "the stopped engine was replaced";
    }
}

TEST_F(MscStandin, PauseMarksBecomeSilenceOfThatLength) {
    const auto plain = run_tts(tts_params("xiaoyan"), gbk("你好你好")).audio;
    struct Case {
        const char* text;
        double pause;
    } cases[] = {{"你好[3秒]你好", 3.0},
                 {"你好[p500]你好", 0.5},
                 {"你好[0.5秒]你好", 0.5},
                 {"你好[250毫秒]你好", 0.25}};
    for (const Case& c : cases) {
        const auto run = run_tts(tts_params("xiaoyan"), gbk(c.text));
        ASSERT_TRUE(run.ended) << c.text;
        // The mark is not read out: only the pause (and one clause end) is added.
        EXPECT_NEAR(seconds(run.audio), seconds(plain) + c.pause, 0.45) << c.text;
        const double quiet =
            static_cast<double>(test::longest_quiet_run(samples_of(run.audio), 0)) / 16000;
        // The longest run of exact zero samples must cover the pause and may exceed it by less
        // than 0.5 s.
        EXPECT_GE(quiet, c.pause) << c.text;
        EXPECT_LT(quiet, c.pause + 0.5) << c.text;
    }
    const auto only_pause = run_tts(tts_params("xiaoyan"), gbk("[3秒]"));
    EXPECT_TRUE(only_pause.ended);
    // A 3-second pause alone is exactly 3 × 32000 zero bytes, with no speech and no padding.
    EXPECT_EQ(only_pause.audio, std::vector<std::uint8_t>(3 * 32000, 0));
    // Something that is not a pause mark is read.
    const auto not_a_mark = run_tts(tts_params("xiaoyan"), gbk("你好[三秒]你好"));
    EXPECT_GT(seconds(not_a_mark.audio), seconds(plain) + 0.3);
    // Read as text, the bracket adds over 0.3 s of sound and leaves no zero run of 8000 samples
    // (0.5 s).
    EXPECT_LT(test::longest_quiet_run(samples_of(not_a_mark.audio), 0), 8000u);
}

TEST_F(MscStandin, TextIsDecodedFromTheSessionsEncoding) {
    const std::string utf8 = "今天 hello";
    const auto reference = run_tts(tts_params("xiaoyan"), gbk(utf8)).audio;
    ASSERT_FALSE(reference.empty());
    const Bytes wide = to_wide(utf8);  // UTF-16LE with a terminating zero unit
    // The last two bytes are dropped so the text is raw UTF-16LE without its zero terminator.
    const std::string unicode(wide.begin(), wide.end() - 2);
    struct Case {
        std::string encoding;
        std::string text;
    } cases[] = {{"GBK", gbk(utf8)}, {"gb18030", gbk(utf8)}, {"UTF8", utf8},
                 {"UTF-8", utf8},    {"unicode", unicode},   {"", gbk(utf8)}};
    for (const Case& c : cases)
        EXPECT_TRUE(same_speech(
            run_tts(tts_params("xiaoyan", "50", "50", "50", c.encoding), c.text).audio, reference))
            << c.encoding;
}

TEST_F(MscStandin, BrokenTextIsSpokenAsFarAsItGoes) {
    struct Case {
        std::string encoding;
        std::string text;
    } cases[] = {{"GB2312", gbk("你好") + "\xC4"},         // half a character at the end
                 {"UTF8", std::string("ok \xFF\xFE ok")},  // bytes that are never UTF-8
                 {"unicode", std::string("o\0k\0!", 5)},   // odd byte count
                 {"GB2312", std::string("a\0b", 3)},       // zero byte inside
                 {"GB2312", std::string("\x81\x30", 2)}};  // truncated four-byte sequence
    for (const Case& c : cases) {
        const auto run = run_tts(tts_params("john", "50", "50", "50", c.encoding), c.text);
        // Each broken input must still be accepted, end normally and report no error.
        EXPECT_EQ(run.put_result, 0) << c.encoding;
        EXPECT_TRUE(run.ended) << c.encoding;
        EXPECT_EQ(run.error, 0) << c.encoding;
    }
}

TEST_F(MscStandin, FaultInjectionFailsTheChosenChunk) {
    const std::string text = gbk("你好，世界");
    const auto whole = run_tts(tts_params("xiaoyan"), text);
    ASSERT_GE(whole.chunk_sizes.size(), 4u);
    // Fail at the third chunk. The loop below is capped at 1000 calls, so a run that never fails
    // still stops.
    setenv("VOKALIN_MSC_FAIL_CHUNK", "3", 1);
    int error = 0;
    const char* begun = QTTSSessionBegin(tts_params("xiaoyan").c_str(), &error);
    ASSERT_NE(begun, nullptr);
    const std::string id = begun;
    ASSERT_EQ(QTTSTextPut(id.c_str(), text.data(), static_cast<unsigned>(text.size()), ""), 0);
    std::vector<std::uint8_t> received;
    int chunks = 0;
    for (int calls = 0; calls < 1000; ++calls) {
        unsigned int length = 0;
        int status = 0;
        const void* data = QTTSAudioGet(id.c_str(), &length, &status, &error);
        if (error != 0) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0u);
            break;
        }
        if (data && length) {
            ++chunks;
            received.insert(received.end(), static_cast<const std::uint8_t*>(data),
                            static_cast<const std::uint8_t*>(data) + length);
        }
        ASSERT_NE(status, MSC_TTS_AUDIO_END) << "ended without the fault";
    }
    EXPECT_EQ(error, MSC_ERROR_QUOTA);
    // Exactly the first two chunks of the clean run arrive before MSC_ERROR_QUOTA.
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(received.size(), whole.chunk_sizes[0] + whole.chunk_sizes[1]);
    unsigned int length = 0;
    int status = 0;
    EXPECT_EQ(QTTSAudioGet(id.c_str(), &length, &status, &error), nullptr);
    EXPECT_EQ(error, MSC_ERROR_QUOTA) << "the session stays failed";
    // A failed session can still be ended normally.
    EXPECT_EQ(QTTSSessionEnd(id.c_str(), "正常关闭"), 0);
}

TEST_F(MscStandin, StallInjectionStopsTheAudioWithoutEndingTheText) {
    // Stall from the second chunk: the audio stops, while the session still reports more to follow
    // and no error.
    setenv("VOKALIN_MSC_STALL_CHUNK", "2", 1);
    int error = 0;
    const char* begun = QTTSSessionBegin(tts_params("xiaoyan").c_str(), &error);
    ASSERT_NE(begun, nullptr);
    const std::string id = begun;
    const std::string text = gbk("你好，世界");
    ASSERT_EQ(QTTSTextPut(id.c_str(), text.data(), static_cast<unsigned>(text.size()), ""), 0);
    int chunks = 0;
    for (int call = 0; call < 4; ++call) {
        unsigned int length = 0;
        int status = 0;
        const void* data = QTTSAudioGet(id.c_str(), &length, &status, &error);
        if (data && length) ++chunks;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(status, MSC_TTS_AUDIO_FOLLOWS);
    }
    // Four calls bring one chunk and then nothing, without ending the text or failing it.
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(QTTSSessionEnd(id.c_str(), "正常关闭"), 0);
}

}  // namespace
}  // namespace vokalin

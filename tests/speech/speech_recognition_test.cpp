/*
 * Drives SpeechEngine's begin_recognition, recognize and end_recognition against a fake speech
 * library, which the engine loads as msc.dll from a private folder, and checks what the fake
 * recorded. The suite setup loads the binding first and then finds the fake's state accessor in
 * the library already in the process. Each test resets that shared state and scripts it with
 * errors, result pieces and the writes after which results are ready. recognize uploads audio in
 * chunks, fetches result pieces during and after the upload, and appends them to the caller's
 * result. Its pauses go to a recording wait function, so tests compare the pacing as numbers.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <numeric>

#include "platform/library_placement.h"
#include "speech/msc_binding.h"
#include "speech/speech_engine.h"
#include "tests/speech/fake_msc.h"
#include "tests/speech/speech_test_support.h"
#include "text/text_encoding.h"

// The calls recognize makes, against a speech library that plays a script.

namespace vokalin {
namespace {

using test::FakeMscState;
using test::FakePiece;

class SpeechRecognitionTest : public ::testing::Test {
  protected:
    // Runs once for the suite. The engine's binding must load the fake from the private folder
    // first, because dlopen with RTLD_NOLOAD only returns a handle to a library already in the
    // process. dlsym then finds the fake's accessor for its recorded state.
    static void SetUpTestSuite() {
        const auto folder = test::private_folder(VOKALIN_FAKE_MSC_LIBRARY);
        platform::set_library_directory(folder);
        ASSERT_NE(msc_binding(), nullptr) << msc_load_error();
        void* library = dlopen((folder / "msc.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        state_function() =
            reinterpret_cast<test::FakeMscStateFunction>(dlsym(library, "fake_msc_state"));
        ASSERT_NE(state_function(), nullptr);
    }
    // A function-local static, so the accessor found in SetUpTestSuite lasts into every test
    // without an out-of-class definition.
    static test::FakeMscStateFunction& state_function() {
        static test::FakeMscStateFunction function = nullptr;
        return function;
    }

    // The fake's state lives inside the loaded library and outlasts each test, so every test
    // overwrites it with a default FakeMscState. The wait function only records each requested
    // pause in milliseconds, for comparison with the expected pacing.
    void SetUp() override {
        engine_.start();
        fake_ = state_function()();
        *fake_ = FakeMscState{};
        engine_.set_wait_function([this](std::chrono::milliseconds pause) {
            waits_.push_back(static_cast<int>(pause.count()));
        });
    }

    // Byte i holds i modulo 256, so the bytes of each chunk show where in the audio it starts.
    static Bytes counting_bytes(std::size_t size) {
        Bytes bytes(size);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
        return bytes;
    }
    std::vector<std::size_t> write_sizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& w : fake_->writes) sizes.push_back(w.bytes.size());
        return sizes;
    }
    std::vector<int> write_statuses() const {
        std::vector<int> statuses;
        for (const auto& w : fake_->writes) statuses.push_back(w.status);
        return statuses;
    }

    // Points into the fake library's state and is valid only after SetUp.
    FakeMscState* fake_ = nullptr;
    // A RecordingPlayer, so no sound device is needed for recognition.
    SpeechEngine engine_{
        std::make_unique<test::RecordingPlayer>(std::make_shared<test::PlayerLog>())};
    std::vector<int> waits_;
};

TEST_F(SpeechRecognitionTest, BeginPassesTheParameterTextAndAnEmptyGrammar) {
    // isr-1 is the fake's default session identifier, and the parameter text is what a call with
    // default settings produces.
    EXPECT_EQ(engine_.begin_recognition(), "isr-1");
    EXPECT_EQ(fake_->grammar, "");
    EXPECT_EQ(fake_->params,
              ",ptt=1,sub=iat,aue=speex-wb;7,result_type=plain,result_encoding=utf8,"
              "language=zh_cn,accent=mandarin,sample_rate=16000,domain=iat,vad_bos=10000,"
              "vad_eos=2000");

    struct Case {
        int error;
        const char* id;
    } refused[] = {{10110, "isr-2"}, {0, ""}, {0, nullptr}};
    for (const Case& c : refused) {
        fake_->begin_error = c.error;
        fake_->begin_id = c.id;
        EXPECT_EQ(engine_.begin_recognition({.language = 2}), "") << c.error;
    }
}

// A chunk size of 0 or below means 5120 bytes, and a size larger than the audio sends it in one
// piece. Every chunk but the last goes with status 2 and the last with status 4. Audio that
// divides evenly, or is empty, ends with a zero-length write. Each pause is the chunk's bytes
// divided by 32, truncated: 5120 gives 160 ms, 1760 gives 55 and 1000 gives 31. The last chunk
// stays in audio, so left equals its size.
TEST_F(SpeechRecognitionTest, AudioGoesUpInChunksTakenOffTheFront) {
    struct Case {
        std::size_t audio;
        std::int32_t chunk_size;
        std::vector<std::size_t> sizes;
        std::vector<int> statuses;
        std::vector<int> waits;  // ms after each chunk
        std::size_t left;        // bytes still in audio afterwards
    } cases[] = {
        {12000, 0, {5120, 5120, 1760}, {2, 2, 4}, {160, 160, 55}, 1760},
        {0, 0, {0}, {4}, {0}, 0},
        {10240, 0, {5120, 5120, 0}, {2, 2, 4}, {160, 160, 0}, 0},
        {2500, 1000, {1000, 1000, 500}, {2, 2, 4}, {31, 31, 15}, 500},
        {12000, -7, {5120, 5120, 1760}, {2, 2, 4}, {160, 160, 55}, 1760},
        {3000, 0x7FFFFFFF, {3000}, {4}, {93}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.audio) + " bytes in chunks of " +
                     std::to_string(c.chunk_size));
        *fake_ = FakeMscState{};
        waits_.clear();
        const Bytes original = counting_bytes(c.audio);
        Bytes audio = original;
        // Starts non-empty to show that recognize appends to the caller's text and returns all of
        // it.
        std::string result = "earlier ";
        EXPECT_EQ(engine_.recognize("isr-1", audio, c.chunk_size, result), "earlier ");
        EXPECT_EQ(write_sizes(), c.sizes);
        EXPECT_EQ(write_statuses(), c.statuses);
        // The chunks are consecutive pieces of the audio, and the remaining
        // bytes are its tail.
        Bytes sent;
        for (const auto& w : fake_->writes) {
            EXPECT_EQ(w.session, "isr-1");
            sent.insert(sent.end(), w.bytes.begin(), w.bytes.end());
        }
        // Joined in order, the writes reproduce the original audio, so no byte is sent twice or
        // skipped.
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(c.audio)), original);
        EXPECT_EQ(audio, Bytes(original.end() - static_cast<long>(c.left), original.end()));
        std::vector<int> expected_waits = c.waits;
        expected_waits.push_back(200);  // after the one fetch, which completes the result
        EXPECT_EQ(waits_, expected_waits);
        EXPECT_EQ(fake_->fetch_waits, std::vector<int>{5000}) << "one fetch, complete at once";
    }
}

// ready_at names the write after which the fake has a piece ready. Fetching continues after the
// upload until an empty piece follows text.
TEST_F(SpeechRecognitionTest, PiecesAreFetchedDuringAndAfterTheUpload) {
    fake_->ready_at = {2};
    fake_->pieces = {{"hello", 0, 0},  // fetched after write 2
                     {"", 2, 0},       // nothing yet: wait and ask again
                     {" world", 0, 0},
                     {"", 0, 0}};  // empty after a piece: done, although not complete
    Bytes audio(12000);
    std::string result;
    EXPECT_EQ(engine_.recognize("isr-1", audio, 0, result), "hello world");
    EXPECT_EQ(result, "hello world");
    // Four fetches: one during the upload and three after it.
    EXPECT_EQ(fake_->fetch_waits.size(), 4u);
    // The upload pauses are unchanged by the fetch after write 2. The two 200 ms pauses follow the
    // empty not-yet piece and " world".
    EXPECT_EQ(waits_, (std::vector<int>{160, 160, 55, 200, 200})) << "none after the empty piece";

    *fake_ = FakeMscState{};
    // A null piece text with the ask-again status counts as an empty one, and the next fetch's
    // "done" becomes the result.
    fake_->pieces = {{"", 2, 0, true}, {"done", 5, 0}};
    waits_.clear();
    result.clear();
    EXPECT_EQ(engine_.recognize("isr-1", audio, 0, result), "done") << "a null piece is empty";
}

// The fake reports the end-point on the second write. No status-4 write follows, and only the two
// sent chunks, 10240 bytes, leave audio.
TEST_F(SpeechRecognitionTest, TheEndPointStopsTheUpload) {
    fake_->end_point_at = 2;
    Bytes audio(20000);
    std::string result;
    // Empty text: the upload stops and the single fetch after it brings nothing.
    EXPECT_EQ(engine_.recognize("isr-1", audio, 0, result), "");
    EXPECT_EQ(write_statuses(), (std::vector<int>{2, 2}));
    EXPECT_EQ(audio.size(), 20000u - 10240u);
    EXPECT_EQ(waits_, (std::vector<int>{160, 200})) << "no pause after the end-point";
}

// Errors come back as GBK text naming the failure and its code, while pieces fetched before or
// after the error stay appended to result. A chunk that fails to upload is still taken off the
// front: a failure on write 2 of 20000 bytes leaves 9760, the same as two successes, and a failure
// on the last chunk leaves its 4640 bytes as usual. A failed fetch during the upload stops further
// writes.
TEST_F(SpeechRecognitionTest, ErrorsAreReturnedAsTextAndKeepWhatCameBefore) {
    struct Case {
        const char* name;
        unsigned int write_error_at;
        int write_error;
        std::vector<unsigned int> ready_at;
        std::vector<FakePiece> pieces;
        std::string returned;
        std::string result;  // afterwards
        std::size_t left;    // bytes of 20000 still in audio
        std::size_t writes;
    } cases[] = {
        {"upload fails",
         2,
         10114,
         {},
         {},
         gbk("音频上传失败, 错误参数是: 10114"),
         "so far",
         9760,
         2},
        {"upload fails on the last chunk",
         4,
         10109,
         {},
         {},
         gbk("音频上传失败, 错误参数是: 10109"),
         "so far",
         4640,
         4},
        {"fetch fails during the upload",
         0,
         0,
         {1},
         {{"", 0, 10118}},
         gbk("获取失败, 错误参数是: 10118"),
         "so far",
         14880,
         1},
        {"fetch fails afterwards",
         0,
         0,
         {},
         {{" ok", 0, 0}, {"", 0, -3}},
         gbk("获取失败, 错误参数是: -3"),
         "so far ok",
         4640,
         4},
        // The upload error is not lost when the result fetch after it succeeds.
        {"upload fails, fetch succeeds",
         1,
         10200,
         {1},
         {{" piece", 0, 0}},
         gbk("音频上传失败, 错误参数是: 10200"),
         "so far piece",
         14880,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *fake_ = FakeMscState{};
        fake_->write_error_at = c.write_error_at;
        fake_->write_error = c.write_error;
        fake_->ready_at = c.ready_at;
        fake_->pieces = c.pieces;
        Bytes audio(20000);
        std::string result = "so far";
        EXPECT_EQ(engine_.recognize("isr-1", audio, 0, result), c.returned);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(audio.size(), c.left);
        EXPECT_EQ(fake_->writes.size(), c.writes);
    }
}

// never_complete keeps the fake from finishing the result. With a 300 ms stall limit, recognize
// gives up with empty text in under 5 s of real time, after asking more than once.
TEST_F(SpeechRecognitionTest, AResultThatNeverCompletesDoesNotHoldTheCaller) {
    fake_->never_complete = true;
    engine_.set_stall_limit(std::chrono::milliseconds(300));
    Bytes audio(100);
    std::string result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine_.recognize("isr-1", audio, 0, result), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_GT(fake_->fetch_waits.size(), 1u);
}

TEST_F(SpeechRecognitionTest, EndPassesTheHintAndTheResult) {
    // An empty identifier returns 10108 without calling the library. Otherwise the library's own
    // return value is passed back, and the hint "normal end" goes with the call.
    EXPECT_EQ(engine_.end_recognition(""), 10108);
    EXPECT_TRUE(fake_->ends.empty()) << "no call for an empty identifier";
    fake_->end_result = 10114;
    EXPECT_EQ(engine_.end_recognition("isr-1"), 10114);
    EXPECT_EQ(fake_->ends, std::vector<std::string>{"isr-1"});
    EXPECT_EQ(fake_->end_hints, std::vector<std::string>{"normal end"});
}

}  // namespace
}  // namespace vokalin

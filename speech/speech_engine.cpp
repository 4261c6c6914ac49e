/*
 * Drives the speech SDK for synthesis and recognition and turns its failures into GBK text for the
 * user. Each SDK call first fetches the bound function table through msc_binding; when that table
 * is null, the call fails with MSC_LIBRARY_UNAVAILABLE or an empty result. A synthesis is fed its
 * text once and then drained through audio_get until one of these occurs: the end status, an
 * error, give_up, a stall or the size limit. Recognition uploads audio in paced chunks and then
 * polls for result pieces. Both loops use the stall limit read at construction and the replaceable
 * wait function.
 */
#include "speech/speech_engine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/library_placement.h"
#include "speech/msc_binding.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using platform::localized;

// This is the audio_get status that ends synthesis. AUDIO_MORE below belongs to audio_write's own
// set of codes, so the shared value is no clash.
constexpr int AUDIO_END = 2;

// These are used by recognize: the chunk size used when the caller gives 0 or less, the upload and
// result statuses it compares against, and how long each get_result call may wait.
constexpr std::int32_t DEFAULT_CHUNK_SIZE = 5120;
constexpr int AUDIO_MORE = 2;
constexpr int AUDIO_LAST = 4;
constexpr int END_POINT_REACHED = 3;
constexpr int RESULT_READY = 0;
constexpr int RESULT_COMPLETE = 5;
constexpr int RESULT_WAIT_MS = 5000;
constexpr std::chrono::milliseconds FETCH_PAUSE{200};
constexpr std::int32_t NO_RECOGNITION_SESSION = 10108;

void sleep_for(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

// "30" for 30 s, "1.5" for 1500 ms.
std::string seconds_text(std::chrono::milliseconds limit) {
    // Tenths are truncated, not rounded: 2250 ms gives "2.2".
    const long long ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

// A value that is unset, empty, not wholly a decimal number, 0 or negative falls back to the
// default. So "1500" gives 1500 ms, while "15x" and "-5" give 30 s.
std::chrono::milliseconds stall_limit_from_environment() {
    const char* value = std::getenv(SpeechEngine::STALL_LIMIT_VARIABLE);
    if (!value || !*value) return SpeechEngine::DEFAULT_STALL_LIMIT;
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (*end != '\0' || ms <= 0) return SpeechEngine::DEFAULT_STALL_LIMIT;
    return std::chrono::milliseconds(ms);
}

}  // namespace

// The quota and missing-reading messages carry no code. The engine error and every other code have
// the number appended after the message.
std::string library_error_text(std::int32_t error) {
    switch (error) {
        case MSC_ERROR_QUOTA:
            return gbk(
                localized("软件今天的服务量已经使用完，请明天在使用。\r\n"
                          "或者去官网下载没有限制版本使用。",
                          "the speech service's daily quota is used up; try again "
                          "tomorrow"));
        case MSC_ERROR_NO_READING:
            return gbk(
                localized("中文朗读数据缺失或已损坏，中文语音无法朗读。\r\n"
                          "请重新安装本软件。",
                          "the Chinese reading data are missing or damaged, so the "
                          "Chinese voices cannot speak; install the program again"));
        case MSC_ERROR_ENGINE:
            return gbk(localized("语音引擎出了故障，这一段没能朗读完。\r\n错误代码：",
                                 "the speech engine failed before a segment was spoken to its "
                                 "end; error code ")) +
                   std::to_string(error);
        default:
            return gbk(localized("语音合成出错，这一段没能朗读完。\r\n错误代码：",
                                 "speech synthesis failed before a segment was spoken to its "
                                 "end; error code ")) +
                   std::to_string(error);
    }
}

bool Synthesis::engine_failed() const {
    return end == SynthesisEnd::STALLED ||
           (end == SynthesisEnd::LIBRARY_ERROR && error == MSC_ERROR_ENGINE);
}

void SpeechEngine::tell_library_error(UserMessages& messages, std::int32_t error) {
    const auto tell = [&] { messages.tell(MessageKind::ERROR, library_error_text(error)); };
    // The once_flag is static, so the missing-reading message is told once per process, across
    // every engine and every messages object. Other codes are told each time they occur.
    if (error == MSC_ERROR_NO_READING) {
        static std::once_flag told;
        std::call_once(told, tell);
        return;
    }
    tell();
}

// The stall limit is read here only once; set_stall_limit can change it later.
SpeechEngine::SpeechEngine(std::unique_ptr<AudioPlayer> voice_player)
    : voice_player_(std::move(voice_player)), stall_limit_(stall_limit_from_environment()) {}

SpeechEngine::~SpeechEngine() = default;

void SpeechEngine::start() {
    // The write may fail (another instance holds the file); start-up goes on.
    platform::place_library(MSC_LIBRARY_FILE, /*replace=*/true, placement_error_);
    sound_device_open_ = voice_player_ && voice_player_->init();
}

// Logs out before destroying the player. After the reset, a second destroy only logs out again.
void SpeechEngine::destroy() {
    logout();
    if (voice_player_) {
        voice_player_->destroy();
        voice_player_.reset();
    }
}

void SpeechEngine::logout() {
    if (const MscBinding* sdk = msc_binding()) sdk->logout();
}

std::int32_t SpeechEngine::login(const std::string& app_id) {
    const MscBinding* sdk = msc_binding();
    if (!sdk) return MSC_LIBRARY_UNAVAILABLE;
    // With the default empty app_id, the parameter text is just "appid=". The user name and
    // password are passed empty.
    const std::string params = "appid=" + app_id;
    return sdk->login("", "", params.c_str());
}

std::string SpeechEngine::begin_with_voice_name(const std::string& voice_name,
                                                const SessionOptions& options) {
    const MscBinding* sdk = msc_binding();
    if (!sdk) return {};
    const std::string params = session_parameter_text(voice_name, options);
    int error = 0;
    const char* id = sdk->session_begin(params.c_str(), &error);
    // A null id, an empty id or any error code all count as no session, so callers only need to
    // test for the empty text.
    if (!id || !*id || error != 0) return {};
    return id;
}

std::string SpeechEngine::begin_session(std::int32_t voice, const SessionOptions& options) {
    return begin_with_voice_name(voice_name_for_index(voice), options);
}

Synthesis SpeechEngine::synthesize_text(const std::string& session_id, const std::string& text,
                                        const std::function<bool()>& give_up) {
    Synthesis result;
    Bytes& audio = result.audio;
    const MscBinding* sdk = msc_binding();
    const std::string copy = text;
    // The length is clamped to UINT_MAX because text_put takes an unsigned int.
    const auto length = static_cast<unsigned int>(std::min<std::size_t>(copy.size(), UINT_MAX));
    if (!sdk || sdk->text_put(session_id.c_str(), copy.c_str(), length, "") != 0) {
        result.end = SynthesisEnd::NOT_ACCEPTED;
        return result;
    }
    using clock = std::chrono::steady_clock;
    // Stall time counts from the last non-empty chunk, not from the start, so a long text whose
    // audio keeps arriving never stalls.
    auto last_progress = clock::now();
    int status = 0;
    while (status != AUDIO_END) {
        unsigned int chunk_length = 0;
        int error = 0;
        const void* chunk = sdk->audio_get(session_id.c_str(), &chunk_length, &status, &error);
        // Audio is kept before the error check, so a LIBRARY_ERROR result still holds what came
        // before the error.
        if (chunk && chunk_length != 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(chunk);
            audio.insert(audio.end(), bytes, bytes + chunk_length);
            last_progress = clock::now();
        }
        if (error != 0) {
            result.end = SynthesisEnd::LIBRARY_ERROR;
            result.error = error;
            return result;
        }
        // The end status is checked before give_up, so a text that finishes in the same call
        // reports COMPLETE.
        if (status == AUDIO_END) break;
        if (give_up && give_up()) {
            result.end = SynthesisEnd::GAVE_UP;
            return result;
        }
        // A library that never ends the text, or never stops talking, must
        // not hold the caller forever.
        if (clock::now() - last_progress > stall_limit_) {
            result.end = SynthesisEnd::STALLED;
            return result;
        }
        // This is checked after appending, so the collected audio may exceed AUDIO_LIMIT by up to
        // one chunk.
        if (audio.size() > AUDIO_LIMIT) {
            result.end = SynthesisEnd::TOO_LONG;
            return result;
        }
    }
    return result;
}

// Only LIBRARY_ERROR and STALLED produce text; every other end gives the empty text. A 1500 ms
// limit reads as "1.5" seconds.
std::string SpeechEngine::failure_text(const Synthesis& synthesis) const {
    switch (synthesis.end) {
        case SynthesisEnd::LIBRARY_ERROR:
            return library_error_text(synthesis.error);
        case SynthesisEnd::STALLED:
            return gbk(localized("语音引擎", "the speech engine sent no sound for ")) +
                   seconds_text(stall_limit_) +
                   gbk(localized("秒没有送来声音，这一段没能朗读完。",
                                 " s, so a segment was not spoken to its end"));
        default:
            return {};
    }
}

std::int32_t SpeechEngine::end_session(const std::string& session_id) {
    // An empty id means no session was begun, so nothing is ended and 0 is reported.
    if (session_id.empty()) return 0;
    const MscBinding* sdk = msc_binding();
    if (!sdk) return MSC_LIBRARY_UNAVAILABLE;
    return sdk->session_end(session_id.c_str(), gbk("正常关闭").c_str());
}

std::string SpeechEngine::begin_recognition(const RecognitionOptions& options,
                                            std::int32_t& error) {
    const MscBinding* sdk = msc_binding();
    // The code is preset so that an unloaded SDK reports MSC_LIBRARY_UNAVAILABLE. Otherwise the
    // library's code replaces it.
    error = MSC_LIBRARY_UNAVAILABLE;
    if (!sdk) return {};
    const std::string params = recognition_parameter_text(options);
    int code = 0;
    const char* id = sdk->recognition_begin("", params.c_str(), &code);
    error = code;
    if (!id || !*id || code != 0) return {};
    return id;
}

std::string SpeechEngine::recognize(const std::string& session_id, Bytes& audio,
                                    std::int32_t chunk_size, std::string& result) {
    const auto fetch_failed = [](int error) {
        return gbk("获取失败, 错误参数是: ") + std::to_string(error);
    };
    const auto upload_failed = [](int error) {
        return gbk("音频上传失败, 错误参数是: ") + std::to_string(error);
    };
    const MscBinding* sdk = msc_binding();
    if (!sdk) return upload_failed(MSC_LIBRARY_UNAVAILABLE);
    // Without an installed wait, the pauses simply sleep the calling thread.
    const WaitFunction wait = wait_ ? wait_ : WaitFunction(sleep_for);
    if (chunk_size <= 0) chunk_size = DEFAULT_CHUNK_SIZE;
    const auto chunk_bytes = static_cast<std::size_t>(chunk_size);

    int audio_status = AUDIO_MORE;
    int end_point = 0;
    int recognition_status = RESULT_READY;
    int result_status = 0;
    int error = 0;
    const auto fetch = [&] {
        const char* piece =
            sdk->get_result(session_id.c_str(), &result_status, RESULT_WAIT_MS, &error);
        return std::string(piece ? piece : "");
    };

    // Uploaded chunks leave the front of audio when recognize returns, however
    // it returns; taking each one off at once would move the rest every time.
    std::size_t taken = 0;
    // The destructor runs on every return path and erases only the chunks sent as AUDIO_MORE. The
    // last short chunk stays in audio.
    struct TakeOff {
        Bytes& audio;
        const std::size_t& taken;
        ~TakeOff() {
            audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(taken));
        }
    } take_off{audio, taken};

    // Take 10240 bytes with 5120-byte chunks: two full chunks go as AUDIO_MORE, then a zero-length
    // AUDIO_LAST write ends the upload. Only a remainder shorter than a chunk is sent as last.
    while (audio_status != AUDIO_LAST) {
        std::size_t length = audio.size() - taken;
        if (length >= chunk_bytes) {
            audio_status = AUDIO_MORE;
            length = chunk_bytes;
        } else {
            audio_status = AUDIO_LAST;
        }
        error = sdk->audio_write(session_id.c_str(), audio.data() + taken,
                                 static_cast<unsigned int>(length), audio_status, &end_point,
                                 &recognition_status);
        if (audio_status == AUDIO_MORE) taken += length;
        if (recognition_status == RESULT_READY) {
            // A separate error variable keeps the upload's error from being overwritten by the
            // fetch. As a result, a fetch failure is reported before an upload failure in the same
            // round.
            int fetch_error = 0;
            const char* piece =
                sdk->get_result(session_id.c_str(), &result_status, RESULT_WAIT_MS, &fetch_error);
            if (fetch_error != 0) return fetch_failed(fetch_error);
            result += piece ? piece : "";
        }
        if (error != 0) return upload_failed(error);
        // When the end point is reached, the remaining audio is not uploaded and stays in the
        // buffer.
        if (end_point == END_POINT_REACHED) break;
        // Paced like a live recording: 160 ms per 5120 bytes sent. Measured on
        // the bytes sent, so that a huge chunk_size cannot make a long pause
        // after a short last chunk.
        wait(std::chrono::milliseconds(static_cast<std::int64_t>(length) * 160 /
                                       DEFAULT_CHUNK_SIZE));
    }

    using clock = std::chrono::steady_clock;
    // Polls for the rest of the result. It stops when the status is complete, at the first empty
    // piece after some piece has arrived, or when nothing arrives within the stall limit.
    auto last_progress = clock::now();
    bool piece_arrived = false;
    while (result_status != RESULT_COMPLETE) {
        const std::string piece = fetch();
        // fetch writes error through its capture. It is 0 on entry here because any upload error
        // has already returned.
        if (error != 0) return fetch_failed(error);
        if (!piece.empty()) {
            result += piece;
            piece_arrived = true;
            last_progress = clock::now();
        } else if (piece_arrived) {
            break;
        }
        // A library that never completes the result must not hold the caller.
        if (clock::now() - last_progress > stall_limit_) break;
        wait(FETCH_PAUSE);
    }
    return result;
}

std::int32_t SpeechEngine::end_recognition(const std::string& session_id) {
    // An empty id is answered with NO_RECOGNITION_SESSION without touching the SDK.
    if (session_id.empty()) return NO_RECOGNITION_SESSION;
    const MscBinding* sdk = msc_binding();
    if (!sdk) return MSC_LIBRARY_UNAVAILABLE;
    return sdk->recognition_end(session_id.c_str(), "normal end");
}

void SpeechEngine::set_wait_function(WaitFunction wait) {
    wait_ = std::move(wait);
}

}  // namespace vokalin

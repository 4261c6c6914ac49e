/*
 * Manages the login state and the open synthesis sessions, which a worker fills with audio chunks
 * that get_audio hands out one by one. login must come before any session. put_text resets a
 * session for new text, decodes and splits that text, and submits it to the worker. get_audio
 * waits a bounded time for a chunk, the end or an error. Environment variables can make a chosen
 * chunk fail or stall, and can make the engine stop or be killed on a chosen text.
 */
#include "standins/msc/speech_service.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "standins/msc/msc_api.h"

namespace vokalin::msc_standin {
namespace {

// "N", or "N:CODE" where code is wanted (else it is left as it is).
std::uint32_t chunk_setting(const char* variable, int* code = nullptr) {
    // A malformed value, or a number or code over 1000000, gives 0, which turns the setting off;
    // "3:42" gives 3 and sets the code to 42.
    const char* value = std::getenv(variable);
    if (!value || !*value) return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (code && *end == ':') {
        char* code_end = nullptr;
        const long given = std::strtol(end + 1, &code_end, 10);
        // The code must be a whole positive number that ends the value; otherwise the whole
        // setting is dropped and the code is left alone.
        if (code_end == end + 1 || *code_end != '\0' || given <= 0 || given > 1'000'000) return 0;
        *code = static_cast<int>(given);
        end = code_end;
    }
    if (*end != '\0' || n > 1'000'000) return 0;
    return static_cast<std::uint32_t>(n);
}

struct FaultSetting {
    EngineFault fault = EngineFault::NONE;
    std::uint64_t text = 0;
    bool again = false;
};

// The value is a kind (stop, kill or kill-copy), a colon and a text number with an optional
// trailing +. For example, "kill:2+" picks the second text with again set, and anything else gives
// no fault.
FaultSetting fault_setting() {
    const char* value = std::getenv(FAULT_VARIABLE);
    if (!value) return {};
    const std::string_view setting(value);
    const std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view kind = setting.substr(0, colon);
    FaultSetting result;
    if (kind == "stop")
        result.fault = EngineFault::STOP_ENGINE;
    else if (kind == "kill")
        result.fault = EngineFault::KILL_ENGINE;
    else if (kind == "kill-copy")
        result.fault = EngineFault::KILL_COPY;
    else
        return {};
    const std::string number(setting.substr(colon + 1));
    char* end = nullptr;
    result.text = std::strtoull(number.c_str(), &end, 10);
    result.again = *end == '+';
    // The number needs at least one digit and nothing after it but the optional +.
    if (end == number.c_str() || *(end + (result.again ? 1 : 0)) != '\0') return {};
    return result;
}

void set(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

SpeechService& SpeechService::instance() {
    // Never destroyed: callers' threads may still be in a session while the
    // process exits, and the synthesis thread ends with the process.
    static SpeechService* const service = new SpeechService;
    return *service;
}

SpeechService::SpeechService() : sessions_("tts") {}

int SpeechService::login(const char* params) {
    const auto appid = parameter_value(params ? params : "", "appid");
    // Only a non-empty appid is required; no other parameter is checked here.
    if (!appid || appid->empty()) return MSC_ERROR_INVALID_PARAMETER;
    {
        std::lock_guard lock(mutex_);
        logged_in_ = true;
    }
    // Resetting the count makes fault text numbers count from this login.
    texts_given_ = 0;
    worker_.warm_up();
    return MSC_OK;
}

int SpeechService::logout() {
    {
        std::lock_guard lock(mutex_);
        // Logging out again without a login in between fails.
        if (!logged_in_) return MSC_ERROR_NOT_LOGGED_IN;
        logged_in_ = false;
    }
    // no engine process outlives the program that logged out
    worker_.shut_down_engine();
    return MSC_OK;
}

bool SpeechService::logged_in() {
    std::lock_guard lock(mutex_);
    return logged_in_;
}

const char* SpeechService::begin_session(const char* params, int* error_code) {
    if (!params) {
        set(error_code, MSC_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<TtsSession>();
    // Parsing happens before the lock is taken. A missing login is reported ahead of a parse
    // error.
    const int parsed = parse_session_settings(params, session->settings);
    std::lock_guard lock(mutex_);
    if (!logged_in_) {
        set(error_code, MSC_ERROR_NOT_LOGGED_IN);
        return nullptr;
    }
    if (parsed != MSC_OK) {
        set(error_code, parsed);
        return nullptr;
    }
    // The chunk settings are read from the environment once, when the session begins.
    session->fail_chunk = chunk_setting(FAIL_CHUNK_VARIABLE, &session->fail_error);
    session->stall_chunk = chunk_setting(STALL_CHUNK_VARIABLE);
    session->id = sessions_.new_id();
    const char* id = session->id.c_str();
    sessions_.add(session->id, session);
    set(error_code, MSC_OK);
    return id;
}

int SpeechService::put_text(const char* session_id, const char* text, unsigned int length) {
    const auto session = sessions_.find(session_id);
    if (!session) return MSC_ERROR_INVALID_SESSION;
    // Checks run in this order: unknown session, no text, too long.
    if (!text || length == 0) return MSC_ERROR_NO_TEXT;
    if (length > MSC_TEXT_LIMIT) return MSC_ERROR_TEXT_TOO_LONG;
    // Decoding and splitting happen before the session lock is taken.
    auto pieces =
        split_pause_marks(decode_text(std::string_view(text, length), session->settings.encoding));
    const FaultSetting fault = fault_setting();
    {
        std::lock_guard lock(session->mutex);
        // New text is accepted only before any text has been given or after its end was delivered;
        // in between the session is busy.
        if (session->text_given && !session->end_delivered) return MSC_ERROR_BUSY;
        session->text_given = true;
        session->all_produced = false;
        session->end_delivered = false;
        session->error = 0;
        session->delivered = 0;
        session->chunks.clear();
        // texts_given_ counts texts over all sessions since login, and the fault applies only to
        // the text whose number matches.
        const std::uint64_t text_number = ++texts_given_;
        const bool chosen = fault.fault != EngineFault::NONE && fault.text == text_number;
        session->fault = chosen ? fault.fault : EngineFault::NONE;
        session->fault_again = chosen && fault.again;
    }
    // The session goes to the worker only after its state was reset under the lock.
    worker_.submit(session, std::move(pieces));
    return MSC_OK;
}

const void* SpeechService::get_audio(const char* session_id, unsigned int* length, int* status,
                                     int* error_code) {
    // length and status are set first, so even failing calls leave defined values wherever
    // pointers were given.
    if (length) *length = 0;
    set(status, MSC_TTS_AUDIO_FOLLOWS);
    const auto session = sessions_.find(session_id);
    if (!session) {
        set(error_code, MSC_ERROR_INVALID_SESSION);
        return nullptr;
    }
    // Unlike the other calls, this one needs all three out-pointers.
    if (!length || !status || !error_code) {
        set(error_code, MSC_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_lock lock(session->mutex);
    if (!session->text_given) {
        *error_code = MSC_ERROR_NO_TEXT;
        return nullptr;
    }
    *error_code = MSC_OK;
    // From the stall chunk on, every call waits up to AUDIO_WAIT_MS, waking early only on
    // cancellation, and returns no audio, since delivered no longer grows.
    if (session->stall_chunk != 0 && session->delivered + 1 >= session->stall_chunk) {
        session->changed.wait_for(lock, std::chrono::milliseconds(AUDIO_WAIT_MS),
                                  [&] { return session->cancelled.load(); });
        return nullptr;
    }
    // A timeout with nothing ready returns null with MSC_OK and the status still
    // MSC_TTS_AUDIO_FOLLOWS, so the caller polls again.
    session->changed.wait_for(lock, std::chrono::milliseconds(AUDIO_WAIT_MS), [&] {
        return !session->chunks.empty() || session->all_produced || session->error != 0;
    });
    if (session->error != 0) {
        *error_code = session->error;
        return nullptr;
    }
    *error_code = MSC_OK;
    if (session->chunks.empty()) {
        if (session->all_produced) {
            *status = MSC_TTS_AUDIO_END;
            session->end_delivered = true;
        }
        return nullptr;
    }
    // The fail chunk is caught before it is handed out: the session records the error and is
    // cancelled, and every later call reports that error.
    if (session->fail_chunk != 0 && session->delivered + 1 == session->fail_chunk) {
        session->error = session->fail_error;
        session->cancelled = true;
        *error_code = session->error;
        return nullptr;
    }
    // handed_out owns the returned bytes until the next get_audio call on this session.
    session->handed_out = std::move(session->chunks.front());
    session->chunks.pop_front();
    ++session->delivered;
    // The status turns to MSC_TTS_AUDIO_END along with the last chunk when production is already
    // done; otherwise a later call reports the end with no audio.
    if (session->chunks.empty() && session->all_produced) {
        *status = MSC_TTS_AUDIO_END;
        session->end_delivered = true;
    }
    *length = static_cast<unsigned int>(session->handed_out.size());
    return session->handed_out.data();
}

int SpeechService::end_session(const char* session_id) {
    const std::shared_ptr<TtsSession> session = sessions_.remove(session_id);
    if (!session) return MSC_ERROR_INVALID_SESSION;
    // Cancels the session and wakes any get_audio waiting on it; a thread still holding the
    // session carries on with it after removal.
    session->cancelled = true;
    session->changed.notify_all();
    return MSC_OK;
}

}  // namespace vokalin::msc_standin

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_player.h"
#include "platform/bytes.h"
#include "platform/user_messages.h"
#include "speech/recognition_parameters.h"
#include "speech/session_parameters.h"

namespace vokalin {

// How a synthesis ended.
enum class SynthesisEnd {
    COMPLETE,       // the library said the text is over
    GAVE_UP,        // the caller's give_up() asked for it
    NOT_ACCEPTED,   // the library refused the text (no session, no text): no audio
    LIBRARY_ERROR,  // the library reported an error code
    STALLED,        // no audio came for the stall limit
    TOO_LONG,       // more audio than AUDIO_LIMIT
};

struct Synthesis {
    Bytes audio;  // what came before the end
    SynthesisEnd end = SynthesisEnd::COMPLETE;
    std::int32_t error = 0;  // the library's code, with LIBRARY_ERROR

    // The engine broke down in the text: it stopped sending audio, or failed
    // (and failed again when started afresh). Unlike the other errors this is
    // no answer of the service, and the audio is not the whole text.
    bool engine_failed() const;
};

// The program's class over the speech SDK ("msc.dll"): login, synthesis
// sessions that turn GBK text into raw 16-bit mono PCM at 16000 Hz, and
// recognition sessions that turn recorded audio back into text; besides them
// a one-call speak that plays the result through the engine's own AudioPlayer.
//
// An engine is made without touching either library; start places the SDK
// and opens the audio device. The SDK is loaded at its first call; while it
// cannot be loaded every call fails (0/empty results, MSC_LIBRARY_UNAVAILABLE
// codes).
//
// The first group of operations is what the program calls (this file's
// source, speech_engine.cpp); the ones below it the program has no use for
// are defined in speech_engine_extras.cpp.
class SpeechEngine {
  public:
    // How long synthesize waits for the SDK to deliver anything before it
    // gives up on the text. The environment variable, a number of
    // milliseconds, sets another one (tests wait less).
    static constexpr std::chrono::milliseconds DEFAULT_STALL_LIMIT{30'000};
    static constexpr const char* STALL_LIMIT_VARIABLE = "VOKALIN_STALL_LIMIT_MS";
    // Speech beyond this much audio is not collected (about 70 minutes).
    static constexpr std::size_t AUDIO_LIMIT = std::size_t{128} << 20;

    // voice_player opens the audio device at start and plays what speak
    // says; without one neither happens.
    explicit SpeechEngine(std::unique_ptr<AudioPlayer> voice_player);
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;
    ~SpeechEngine();

    // Places the SDK in the private temporary folder (replacing any earlier
    // copy), makes that the library folder and opens the audio device through
    // voice_player. Call it once, before any other call; the program leaves it
    // to its library loader, which runs it once the window is drawn.
    void start();
    // Whether start opened the audio device.
    bool sound_device_open() const { return sound_device_open_; }
    // Why start could not place the SDK; empty when it could.
    const std::string& placement_error() const { return placement_error_; }

    // Logs out (result ignored), then destroys and releases voice_player.
    void destroy();
    // Every logout of the speech service is this one: MSPLogout, result
    // ignored, once the library is loaded. A second one is harmless.
    void logout();
    // MSPLogin with "appid=" app_id; the SDK's result code unchanged.
    std::int32_t login(const std::string& app_id = {});
    // The session identifier, or the empty text when no session was begun.
    std::string begin_session(std::int32_t voice = 0, const SessionOptions& options = {});
    // All audio of the session, giving up with the audio received so far once
    // give_up() is true; the caller learns how it ended.
    Synthesis synthesize_text(const std::string& session_id, const std::string& text,
                              const std::function<bool()>& give_up);
    // What went wrong in a synthesis that did not complete, for the user (GBK);
    // empty when nothing did.
    std::string failure_text(const Synthesis& synthesis) const;
    // Tells messages of an SDK error code (see library_error_text). The
    // missing reading data are said once in a run: every Chinese text fails
    // the same way.
    static void tell_library_error(UserMessages& messages, std::int32_t error);
    // QTTSSessionEnd's result; 0 without any call when session_id is empty.
    std::int32_t end_session(const std::string& session_id);
    // The recognition session identifier, or the empty text with the
    // library's error code when none was begun.
    std::string begin_recognition(const RecognitionOptions& options, std::int32_t& error);
    // Uploads audio in chunks of chunk_size bytes (0 or less: 5120), taking
    // each full chunk off the front of audio, appends the pieces of the result
    // to result and returns it; on an error returns the error's text instead.
    // Blocks: the upload is paced like a live recording.
    std::string recognize(const std::string& session_id, Bytes& audio, std::int32_t chunk_size,
                          std::string& result);
    // QISRSessionEnd's result; 10108 without any call when session_id is empty.
    std::int32_t end_recognition(const std::string& session_id);

    // How recognize waits between chunks and between result fetches. A GUI
    // caller installs a wait that keeps processing window messages.
    using WaitFunction = std::function<void(std::chrono::milliseconds)>;
    void set_wait_function(WaitFunction wait);

    // Not used by the program.
    // A new engine with an independent copy of voice_player; nothing is placed
    // or initialised again.
    std::unique_ptr<SpeechEngine> copy() const;
    // Synthesizes text with the voice name (empty: "xiaoyan") and plays it to
    // its end through voice_player.
    void speak(const std::string& text, const std::string& voice_name = {},
               const SessionOptions& options = {});
    // All audio of the session; on an SDK error its message is told to the
    // user messages set on the engine (see tell_library_error) and the audio
    // received before it is returned.
    Bytes synthesize(const std::string& session_id, const std::string& text);
    // The same, giving up with the audio received so far once give_up() is true.
    Bytes synthesize(const std::string& session_id, const std::string& text,
                     const std::function<bool()>& give_up);
    Bytes wrap_wav(const Bytes& audio) const;
    // begin_recognition without the error code.
    std::string begin_recognition(const RecognitionOptions& options = {});
    AudioPlayer* voice_player() const { return voice_player_.get(); }
    void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }
    // Whom the one-call synthesize and speak tell of an SDK error; nobody
    // (nullptr) by default. Copies tell the same.
    void set_user_messages(UserMessages* messages) { messages_ = messages; }

  private:
    std::string begin_with_voice_name(const std::string& voice_name, const SessionOptions& options);

    std::unique_ptr<AudioPlayer> voice_player_;
    std::string placement_error_;
    bool sound_device_open_ = false;
    std::chrono::milliseconds stall_limit_ = DEFAULT_STALL_LIMIT;
    WaitFunction wait_;
    UserMessages* messages_ = nullptr;
};

// The user's text (GBK) for an SDK error code: the daily quota's message for
// the quota error, its own message for every other one.
std::string library_error_text(std::int32_t error);

}  // namespace vokalin

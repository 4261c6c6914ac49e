// The parts of SpeechEngine that the program itself does not call: copies,
// the one-call speak with its own player, and the synthesis and recognition
// calls that tell or drop what the program's own calls report.

#include <thread>

#include "speech/speech_engine.h"
#include "speech/wav_container.h"

namespace vokalin {
namespace {

constexpr std::chrono::milliseconds SPEAK_POLL{1000};

}  // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::copy() const {
    auto engine = std::make_unique<SpeechEngine>(voice_player_ ? voice_player_->copy() : nullptr);
    engine->sound_device_open_ = sound_device_open_;
    engine->stall_limit_ = stall_limit_;
    engine->messages_ = messages_;
    return engine;
}

void SpeechEngine::speak(const std::string& text, const std::string& voice_name,
                         const SessionOptions& options) {
    const std::string session =
        begin_with_voice_name(voice_name.empty() ? "xiaoyan" : voice_name, options);
    if (session.empty()) return;
    const Bytes audio = synthesize(session, text);
    if (audio.empty()) {
        end_session(session);  // not left open in the service
        return;
    }
    const Bytes wav = wrap_wav(audio);
    if (voice_player_) {
        const StreamHandle stream = voice_player_->create_stream({}, wav, {}, 0);
        voice_player_->play(stream);
        // A stream that never stops (paused by someone else, a broken device)
        // is given up a little after the audio would have ended.
        const auto limit = static_cast<long>(audio.size() / 32000) + 5;
        for (long waited = 0; voice_player_->is_active(stream) != 0 && waited < limit; ++waited)
            std::this_thread::sleep_for(SPEAK_POLL);
        voice_player_->free_stream(stream);
    }
    end_session(session);
}

Bytes SpeechEngine::synthesize(const std::string& session_id, const std::string& text) {
    return synthesize(session_id, text, {});
}

Bytes SpeechEngine::synthesize(const std::string& session_id, const std::string& text,
                               const std::function<bool()>& give_up) {
    Synthesis synthesis = synthesize_text(session_id, text, give_up);
    if (synthesis.end == SynthesisEnd::LIBRARY_ERROR && messages_)
        tell_library_error(*messages_, synthesis.error);
    return std::move(synthesis.audio);
}

Bytes SpeechEngine::wrap_wav(const Bytes& audio) const {
    return vokalin::wrap_wav(audio);
}

std::string SpeechEngine::begin_recognition(const RecognitionOptions& options) {
    std::int32_t error = 0;
    return begin_recognition(options, error);
}

}  // namespace vokalin

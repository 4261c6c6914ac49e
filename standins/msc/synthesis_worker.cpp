#include "standins/msc/synthesis_worker.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdint>

#include "standins/msc/chunk_producer.h"
#include "standins/msc/msc_api.h"
#include "standins/msc/voices.h"

namespace vokalin::msc_standin {
namespace {

// Maps 0..50..100 onto low..middle..high, piece by piece linearly.
int scale(int value, int low, int middle, int high) {
    if (value <= 50) return low + (middle - low) * value / 50;
    return middle + (high - middle) * (value - 50) / 50;
}

int engine_rate(const SessionSettings& settings) {
    const int rate = scale(settings.speed, espeakRATE_MINIMUM, espeakRATE_NORMAL, 370);
    return std::min(rate * settings.speed_increase, espeakRATE_MAXIMUM);
}

// What the engine is asked for a voice at a pitch setting (0-100, 50 the
// voice's own), with the English voice that speaks its English words.
EngineRequest engine_request(const VoiceProfile& voice, int rate, int pitch,
                             std::vector<TextPiece> pieces) {
    const VoiceProfile& english = english_voice_for(voice);
    return {.voice = voice.espeak_voice,
            .rate = rate,
            .pitch = scale(pitch, 0, voice.pitch_base, 100),
            .range = voice.pitch_range,
            .language = static_cast<std::uint32_t>(voice.language),
            .english_voice = english.espeak_voice,
            .english_pitch = scale(pitch, 0, english.pitch_base, 100),
            .english_range = english.pitch_range,
            .pieces = std::move(pieces)};
}

// Gain in 1/100: volume 50 leaves the engine's level as it is. Applied to the
// samples rather than through the engine, which glides from the level of the
// previous text.
int volume_gain(const SessionSettings& settings) {
    return scale(settings.volume, 0, 100, 200);
}

}  // namespace

SynthesisWorker::~SynthesisWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const Job& job : jobs_) job.session->cancelled = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void SynthesisWorker::start_threads() {
    if (!threads_.empty()) return;
    for (int i = 0; i < LANES; ++i) threads_.emplace_back([this] { run(); });
}

void SynthesisWorker::submit(std::shared_ptr<TtsSession> session, std::vector<TextPiece> pieces) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(session), std::move(pieces)});
        start_threads();
    }
    wake_.notify_one();
}

void SynthesisWorker::warm_up() {
    // busy: a text is being spoken, so the engine is there
    if (std::unique_lock engine_lock(engine_mutex_, std::try_to_lock); engine_lock) {
        engine_.launch(all_voices().front().espeak_voice);
    }
    {
        std::lock_guard lock(mutex_);
        if (warm_up_asked_) return;
        warm_up_asked_ = true;
        jobs_.push_front({});
        start_threads();
    }
    wake_.notify_one();
}

void SynthesisWorker::shut_down_engine() {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) return;
    const std::uint64_t ticket = ++stops_asked_;
    jobs_.push_back({nullptr, {}, true});
    warm_up_asked_ = false;
    wake_.notify_one();
    stopped_.wait_for(lock, STOP_WAIT, [&] { return stops_done_ >= ticket; });
}

void SynthesisWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (job.session) {
            synthesize(job);
        } else if (job.stop_engine) {
            {
                std::lock_guard engine_lock(engine_mutex_);
                engine_.stop();
            }
            std::lock_guard lock(mutex_);
            ++stops_done_;
            stopped_.notify_all();
        } else {
            warm();
        }
    }
}

// Hands the engine's audio to the session's chunk producer.
class ProducerListener : public EngineListener {
  public:
    ProducerListener(ChunkProducer& producer, TtsSession& session)
        : producer_(producer), session_(session) {}
    bool speech(const std::int16_t* samples, std::size_t count) override {
        return producer_.add_speech(samples, count);
    }
    void speech_ended() override { producer_.end_speech(); }
    void silence(std::uint32_t milliseconds) override {
        producer_.add_silence(static_cast<std::size_t>(milliseconds) * OUTPUT_RATE / 1000);
    }
    bool cancelled() override { return session_.cancelled; }

  private:
    ChunkProducer& producer_;
    TtsSession& session_;
};

// Passes on what a text's copy of the engine says, each thing once: when the
// text is spoken again after its copy died, what was passed on before is
// skipped, sample for sample (the same request gives the same samples), and
// the text goes on where it broke off.
class ResumingListener : public EngineListener {
  public:
    explicit ResumingListener(EngineListener& next) : next_(next) {}

    void speak_again() {
        heard_samples_ = 0;
        heard_events_ = 0;
    }

    bool speech(const std::int16_t* samples, std::size_t count) override {
        const std::size_t skip =
            std::min(count, passed_samples_ - std::min(passed_samples_, heard_samples_));
        heard_samples_ += count;
        if (skip == count) return !next_.cancelled();
        passed_samples_ += count - skip;
        return next_.speech(samples + skip, count - skip);
    }
    void speech_ended() override {
        if (new_event()) next_.speech_ended();
    }
    void silence(std::uint32_t milliseconds) override {
        if (new_event()) next_.silence(milliseconds);
    }
    bool cancelled() override { return next_.cancelled(); }

  private:
    // The ends of text pieces and the silences, counted together.
    bool new_event() {
        if (heard_events_++ < passed_events_) return false;
        ++passed_events_;
        return true;
    }

    EngineListener& next_;
    std::size_t passed_samples_ = 0;  // in all attempts
    std::size_t passed_events_ = 0;
    std::size_t heard_samples_ = 0;  // in this attempt
    std::size_t heard_events_ = 0;
};

// The engine's process with the first voice loaded and warmed, and one short
// text through a session's copy and the resampler into a session nobody reads:
// the first text does not wait for the engine, the voice, its dictionary or the
// tables on this side.
void SynthesisWorker::warm() {
    std::lock_guard engine_lock(engine_mutex_);
    const VoiceProfile& voice = all_voices().front();
    if (!engine_.start(voice.espeak_voice)) return;
    auto session = std::make_shared<TtsSession>();
    ChunkProducer producer(session, engine_.sample_rate(), OUTPUT_RATE, CHUNK_SAMPLES);
    if (!producer.ok()) return;
    ProducerListener listener(producer, *session);
    engine_.synthesize(engine_request(voice, espeakRATE_NORMAL, 50,
                                      {{.utf8 = "\xe4\xbd\xa0\xe5\xa5\xbd"}}),  // 你好
                       listener);
    producer.finish(MSC_OK);
}

// With engine_lock (shared) held, the engine ready to speak; it is started
// (again) when it is not. False when it cannot be, or was stopped meanwhile.
bool SynthesisWorker::engine_ready(std::shared_lock<std::shared_mutex>& engine_lock) {
    if (engine_.ready()) return true;
    engine_lock.unlock();
    bool started = false;
    {
        std::lock_guard start_lock(engine_mutex_);
        started = engine_.start(all_voices().front().espeak_voice);
    }
    engine_lock.lock();
    // a logout may have stopped it again in between
    return started && engine_.ready();
}

void SynthesisWorker::synthesize(const Job& job) {
    TtsSession& session = *job.session;
    if (session.cancelled) {
        ChunkProducer(job.session, OUTPUT_RATE, OUTPUT_RATE, CHUNK_SAMPLES).finish(0);
        return;
    }
    std::shared_lock engine_lock(engine_mutex_);
    if (!engine_ready(engine_lock)) {
        ChunkProducer(job.session, OUTPUT_RATE, OUTPUT_RATE, CHUNK_SAMPLES)
            .finish(MSC_ERROR_ENGINE);
        return;
    }
    ChunkProducer producer(job.session, engine_.sample_rate(), OUTPUT_RATE, CHUNK_SAMPLES);
    producer.set_gain(volume_gain(session.settings));
    if (!producer.ok()) {
        producer.finish(MSC_ERROR_ENGINE);
        return;
    }
    const SessionSettings& settings = session.settings;
    EngineRequest request =
        engine_request(*settings.voice, engine_rate(settings), settings.pitch, job.pieces);
    request.fault = session.fault;
    ProducerListener producer_listener(producer, session);
    ResumingListener listener(producer_listener);
    EngineProcess::Result result = engine_.synthesize(request, listener);
    bool sent_again = false;
    bool spoken_again = false;
    for (;;) {
        if (result == EngineProcess::Result::NOT_SENT && !sent_again) {
            // The engine's process was gone (ended by the system or by hand)
            // before it heard this text: a new one speaks it.
            sent_again = true;
        } else if (result == EngineProcess::Result::CRASHED && !spoken_again &&
                   !session.cancelled) {
            // The text's copy died while it spoke, killed or with the engine's
            // process: it is spoken once more, a copy that dies again fails it.
            spoken_again = true;
            sent_again = false;
            listener.speak_again();
            if (!session.fault_again) request.fault = EngineFault::NONE;
        } else {
            break;
        }
        if (!engine_ready(engine_lock)) break;
        result = engine_.synthesize(request, listener);
    }
    const bool failed = result != EngineProcess::Result::DONE &&
                        result != EngineProcess::Result::STOPPED && !session.cancelled;
    if (!failed)
        producer.finish(MSC_OK);
    else
        producer.finish(result == EngineProcess::Result::NO_READING ? MSC_ERROR_NO_READING
                                                                    : MSC_ERROR_ENGINE);
}

}  // namespace vokalin::msc_standin

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/msc/engine_process.h"
#include "standins/msc/text_pieces.h"
#include "standins/msc/tts_session.h"

namespace vokalin::msc_standin {

inline constexpr int OUTPUT_RATE = 16000;
inline constexpr std::size_t CHUNK_SAMPLES = 1600;  // 100 ms

// The threads that talk to the engine. Texts are begun in the order they were
// given, up to LANES of them at once, each spoken by its own copy of the engine
// (see EngineProcess); each session's audio is appended to it chunk by chunk
// as it is produced.
class SynthesisWorker {
  public:
    static constexpr int LANES = 2;

    SynthesisWorker() = default;
    SynthesisWorker(const SynthesisWorker&) = delete;
    SynthesisWorker& operator=(const SynthesisWorker&) = delete;
    ~SynthesisWorker();

    void submit(std::shared_ptr<TtsSession> session, std::vector<TextPiece> pieces);
    // Makes the engine's process on the calling thread (see
    // EngineProcess::launch), then has it warmed up in the background, once,
    // so that the first text does not wait for the engine and its first voice.
    void warm_up();
    // Ends the engine's process once the texts given before are done (at most
    // STOP_WAIT); the next text or warm-up starts it again.
    void shut_down_engine();
    static constexpr std::chrono::seconds STOP_WAIT{10};

  private:
    struct Job {
        std::shared_ptr<TtsSession> session;  // none: warm up, or stop the engine
        std::vector<TextPiece> pieces;
        bool stop_engine = false;
    };

    void start_threads();  // under mutex_
    void run();
    void warm();
    void synthesize(const Job& job);
    bool engine_ready(std::shared_lock<std::shared_mutex>& engine_lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool warm_up_asked_ = false;
    std::uint64_t stops_asked_ = 0;
    std::uint64_t stops_done_ = 0;
    std::condition_variable stopped_;
    std::vector<std::thread> threads_;

    // Shared while a text is spoken, exclusive while the engine is started,
    // warmed or stopped.
    std::shared_mutex engine_mutex_;
    EngineProcess engine_;
};

}  // namespace vokalin::msc_standin

#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "standins/msc/engine_wire.h"

namespace vokalin::msc_standin {

// Takes a session's audio, on the thread that called synthesize.
class EngineListener {
  public:
    virtual ~EngineListener() = default;
    // Engine samples at the engine's rate; false stops the session.
    virtual bool speech(const std::int16_t* samples, std::size_t count) = 0;
    // One text piece has been spoken to its end.
    virtual void speech_ended() = 0;
    virtual void silence(std::uint32_t milliseconds) = 0;
    // Looked at while the engine works: true stops the session.
    virtual bool cancelled() = 0;
};

// espeak-ng carries state from one text into the next (the pitch flutter, the
// breath noise, the phase of the voicing), so the same text would come out a
// little different every time. The engine is started, given its first voice and
// warmed once, in a process of its own (the "msc-engine" program, see
// engine_server.h); each session is then spoken by a fresh copy of that process
// (a fork), which starts from the same state every time and ends with the
// session. The same request gives the same samples.
class EngineProcess {
  public:
    EngineProcess() = default;
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    // Starts the engine's process, which then loads first_voice and warms up
    // on its own; returns at once. A process that has died is started again.
    // Any thread may call it: the process lives until stop, or until this
    // process ends in whatever way.
    bool launch(const std::string& first_voice);
    // launch, then waits until the engine is ready; false when it cannot start.
    bool start(const std::string& first_voice);
    bool running() const { return control_ >= 0; }
    // Started, and not found ended or stuck since.
    bool ready() const { return running() && rate_ > 0 && !broken_; }
    int sample_rate() const { return rate_; }

    // NOT_SENT: the engine's process could not be given the request, or ended
    // without answering it; nothing was spoken, and the next start makes a
    // new one.
    // CRASHED: the session's copy ended before its last word (killed, or
    // ended with the engine's process); the listener may have part of the text.
    // NO_READING: the engine could not load the reading front end's data.
    enum class Result { DONE, STOPPED, FAILED, NOT_SENT, CRASHED, NO_READING };
    // May be called from several threads at once; launch, start and stop may not
    // run beside it.
    Result synthesize(const EngineRequest& request, EngineListener& listener);
    // Ends the engine's process and the sessions' copies it still has.
    void stop();

  private:
    // A session given up before its copy said anything: a copy speaks within
    // milliseconds of its request, so the copy is waited for until
    // NO_COPY_LIMIT after the request; an engine's process that has made none
    // by then (stopped, or hung) is replaced at the next start.
    void check_for_copy(int answers, std::chrono::steady_clock::time_point sent_at);

    pid_t pid_ = -1;
    int control_ = -1;  // requests to the engine's process
    int rate_ = 0;
    std::mutex send_mutex_;            // one request at a time on control_
    std::atomic<bool> broken_{false};  // ended or stuck: start afresh
};

}  // namespace vokalin::msc_standin

#pragma once

#include <QObject>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/speech_engine.h"
#include "ui/main/library_readiness.h"

namespace vokalin {

// The one place that decides when the speech and audio libraries are ready.
// On a thread of its own it starts the speech engine (places the speech SDK,
// loads the audio library and opens the device) and loads the SDK. Start-up
// starts it once its window is drawn, so that the window does not wait for
// the libraries; whatever needs them before then waits for the loading.
class LibraryLoader : public LibraryReadiness {
  public:
    // app_id is what log_in_once logs in with. Make the loader on the GUI
    // thread: the call start is given runs there.
    LibraryLoader(SpeechEngine& engine, std::string app_id);
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;
    ~LibraryLoader() override;

    // Starts the loading unless it has started. Once it is over, loaded runs
    // on the GUI thread, whoever started it (not at all when the loader has
    // gone by then).
    void start(std::function<void()> loaded = {});
    // Starts the loading unless it has started, then waits until it is done.
    void wait();
    // Waits for the loading, then logs in to the speech service unless that
    // has been done. The SDK's engine process ends with the thread that logs
    // in: call it from the GUI thread.
    void log_in_once();

    // LibraryReadiness
    void wait_until_ready() override { log_in_once(); }
    // Waits for the loading.
    std::string problems() override;

  private:
    // The loading itself; what keeps the libraries from being used.
    std::string load();

    SpeechEngine& engine_;
    const std::string app_id_;
    std::once_flag started_;
    std::once_flag logged_in_;
    std::promise<std::string> loading_;
    const std::shared_future<std::string> loaded_ = loading_.get_future().share();
    std::thread thread_;
    std::mutex calls_mutex_;
    bool over_ = false;                             // guarded by calls_mutex_
    std::vector<std::function<void()>> when_over_;  // guarded by calls_mutex_
    // Lives on the GUI thread and takes the call that the loading is over;
    // going after the thread has ended, it drops that call if still queued.
    QObject gui_;
};

}  // namespace vokalin

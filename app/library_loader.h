#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <string>

#include "speech/speech_engine.h"

namespace vokalin {

// Starts the speech engine on a thread of its own:
// places the speech SDK, loads the audio library and opens the device, loads
// the SDK. Start-up lets this happen once its window is drawn, so that the
// window does not wait for the libraries.
class LibraryLoader {
  public:
    explicit LibraryLoader(SpeechEngine& engine);
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;
    ~LibraryLoader();

    // Starts the loading unless it has started.
    void start();
    // Starts the loading unless it has started, then waits until it is done.
    void wait();
    // Waits for the loading, then logs in to the speech service unless that
    // has been done. The SDK's engine process ends with the thread that logs
    // in: call it from the GUI thread.
    void log_in_once(const std::string& app_id);
    // The loading has started and is over.
    bool done() const;
    // What keeps the libraries from being used; empty when nothing does.
    // Waits for the loading.
    std::string problems();

  private:
    SpeechEngine& engine_;
    std::once_flag started_;
    std::once_flag logged_in_;
    std::atomic<bool> started_flag_{false};
    std::shared_future<std::string> loaded_;
};

}  // namespace vokalin

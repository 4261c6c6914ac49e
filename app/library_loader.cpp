/*
 * Runs the library loading once, on a worker thread, and hands its result to whoever asks. start
 * launches the thread through a once flag and queues GUI-thread callbacks. The thread stores
 * load's problem text in a promise, then, under calls_mutex_, marks the loading over and posts the
 * queued callbacks to gui_. wait, log_in_once and problems all block on the shared future, and
 * calling them also starts the loading. Logging in is separate from loading and happens at most
 * once.
 */
#include "app/library_loader.h"

#include <QMetaObject>
#include <utility>

#include "audio/bass_binding.h"
#include "speech/msc_binding.h"

namespace vokalin {

LibraryLoader::LibraryLoader(SpeechEngine& engine, std::string app_id)
    : engine_(engine), app_id_(std::move(app_id)) {}

LibraryLoader::~LibraryLoader() {
    // Destroying the loader waits for load to finish; a still-joinable std::thread would terminate
    // the program in its destructor.
    if (thread_.joinable()) thread_.join();
}

std::string LibraryLoader::load() {
    engine_.start();
    msc_binding();  // the speech library is loaded here, not at the first click
    std::string problems;
    // Each problem ends in a newline, so both give "A\nB\n" and none gives the empty string that
    // callers read as usable.
    if (!engine_.placement_error().empty()) problems += engine_.placement_error() + "\n";
    if (const std::string bass = bass_load_error(); !bass.empty()) problems += bass + "\n";
    return problems;
}

void LibraryLoader::start(std::function<void()> loaded) {
    // The callback is registered under the mutex before the thread is started. It either lands in
    // when_over_ before the thread drains it, or sees over_ and is posted at once, so none is lost
    // in between.
    if (loaded) {
        std::lock_guard lock(calls_mutex_);
        if (over_) {
            QMetaObject::invokeMethod(&gui_, std::move(loaded), Qt::QueuedConnection);
        } else {
            when_over_.push_back(std::move(loaded));
        }
    }
    // Repeated start calls, including those made by wait, create only one thread.
    std::call_once(started_, [this] {
        thread_ = std::thread([this] {
            // The result is set before the mutex is taken, so waiters are released before the
            // callbacks are posted.
            loading_.set_value(load());
            std::lock_guard lock(calls_mutex_);
            over_ = true;
            for (std::function<void()>& call : when_over_) {
                QMetaObject::invokeMethod(&gui_, std::move(call), Qt::QueuedConnection);
            }
            when_over_.clear();
        });
    });
}

void LibraryLoader::wait() {
    start();
    loaded_.wait();
}

void LibraryLoader::log_in_once() {
    wait();
    // Runs after wait, so the engine has started; later calls do nothing.
    std::call_once(logged_in_, [this] { engine_.login(app_id_); });
}

std::string LibraryLoader::problems() {
    wait();
    return loaded_.get();
}

}  // namespace vokalin

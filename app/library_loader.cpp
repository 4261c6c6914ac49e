#include "app/library_loader.h"

#include "audio/bass_binding.h"
#include "speech/msc_binding.h"

namespace vokalin {

LibraryLoader::LibraryLoader(SpeechEngine& engine) : engine_(engine) {}

LibraryLoader::~LibraryLoader() {
    if (loaded_.valid()) loaded_.wait();
}

void LibraryLoader::start() {
    std::call_once(started_, [this] {
        loaded_ = std::async(std::launch::async, [this] {
                      engine_.start();
                      msc_binding();  // the speech library is loaded here, not at the first click
                      std::string problems;
                      if (!engine_.placement_error().empty()) {
                          problems += engine_.placement_error() + "\n";
                      }
                      if (const std::string bass = bass_load_error(); !bass.empty()) {
                          problems += bass + "\n";
                      }
                      return problems;
                  }).share();
        started_flag_ = true;
    });
}

void LibraryLoader::wait() {
    start();
    loaded_.wait();
}

void LibraryLoader::log_in_once(const std::string& app_id) {
    wait();
    std::call_once(logged_in_, [&] { engine_.login(app_id); });
}

bool LibraryLoader::done() const {
    return started_flag_ && loaded_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string LibraryLoader::problems() {
    wait();
    return loaded_.get();
}

}  // namespace vokalin

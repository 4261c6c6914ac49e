#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/library_loader.h"
#include "audio/audio_player.h"
#include "config/cloud_disk_directory.h"
#include "config/remote_config.h"
#include "job/playback_state.h"
#include "job/synthesis_pipeline.h"
#include "speech/speech_engine.h"

namespace vokalin {

// Every piece of process-wide state, created at start-up in this order and
// released by exit_cleanup.
struct Globals {
    std::atomic<int> quit_requested{0};
    DirectorySession directory;   // directory_space_name, directory_dlmm, directory_cookies
    std::string current_version;  // CURRENT_VERSION
    RemoteConfig remote_config;
    std::unique_ptr<AudioPlayer> player;
    // Made at once; its start is left to `libraries`, which
    // start-up runs once the first window is drawn.
    std::unique_ptr<SpeechEngine> speech_engine;
    std::unique_ptr<LibraryLoader> libraries;
    PlaybackState playback;  // job_thread, current_stream, paused, paused_position
};

}  // namespace vokalin

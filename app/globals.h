#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/library_loader.h"
#include "audio/audio_player.h"
#include "config/cloud_disk_directory.h"
#include "config/remote_config.h"
#include "job/playback_state.h"
#include "job/synthesis_pipeline.h"
#include "speech/speech_engine.h"
#include "ui/main/shared_text.h"
#include "update/download_state.h"

namespace vokalin {

// Every piece of process-wide state, created at start-up in this order and
// released by exit_cleanup.
struct Globals {
    std::atomic<int> quit_requested{0};
    DirectorySession directory;   // directory_space_name, directory_dlmm, directory_cookies
    std::string current_version;  // CURRENT_VERSION
    RemoteConfig remote_config;
    std::string update_signature;  // of the published update file
    std::unique_ptr<AudioPlayer> player;
    // Three empty texts at start; the update window replaces them by the
    // published download addresses.
    std::vector<std::string> download_addresses = std::vector<std::string>(3);
    // Made at once; its construction step is left to `libraries`, which
    // start-up runs once the first window is drawn.
    std::unique_ptr<SpeechEngine> speech_engine;
    std::unique_ptr<LibraryLoader> libraries;
    SharedText marquee_text;
    DownloadState download;
    PlaybackState playback;  // job_thread, current_stream, paused, paused_position
};

}  // namespace vokalin

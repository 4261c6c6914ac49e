#pragma once

#include <atomic>
#include <cstdint>

#include "audio/audio_player.h"

namespace vokalin {

// What the synthesis pipeline and its segment players share about what sounds.
// Only SynthesisPipeline changes who plays and whether playback is paused; a
// segment player sets current_stream as one file hands over to the next.
struct PlaybackState {
    // The number of the job whose segments play; 0 means that playback must stop.
    std::atomic<std::uint64_t> job_thread{0};
    // The stream the segment player is playing (or has just freed).
    std::atomic<StreamHandle> current_stream{0};
    // Held by 暂停: a segment that starts meanwhile starts paused.
    std::atomic<bool> paused{false};
    // Where the paused stream was held.
    std::atomic<std::int64_t> paused_position{0};
};

}  // namespace vokalin

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "audio/audio_player.h"
#include "job/playback_state.h"

namespace vokalin {

// Plays the segment files 1, 2, 3 … of one job from its cache folder, each
// starting at the sample after the one before ends, as long as the next file
// exists by then; otherwise playback ends there. It plays while
// playback.job_thread holds its job's number.
//
// The stream that sounds is always playback.current_stream, also at the
// moment one file hands over to the next, so pause and resume act on it; a
// file that starts while playback is paused starts paused.
class SegmentPlayer {
  public:
    SegmentPlayer(AudioPlayer& player, PlaybackState& playback, std::filesystem::path folder,
                  std::uint64_t job_id);
    SegmentPlayer(const SegmentPlayer&) = delete;
    SegmentPlayer& operator=(const SegmentPlayer&) = delete;

    // The player's thread: returns when playback has ended, its streams freed.
    void run();
    // Any thread: files 1 … count are complete.
    void files_written(std::size_t count);
    // Any thread: look at job_thread again (after a stop).
    void wake();
    // Any thread: waits until the device has taken the first samples of the
    // first file, playback has ended, been stopped or paused, or the timeout
    // has passed.
    void wait_until_sounding(std::chrono::milliseconds timeout);

    // How long the player sleeps at most between looks at its stream.
    static constexpr int PLAYER_WAIT_MS = 200;
    // Files opened ahead of the one that sounds.
    static constexpr std::size_t LOOKAHEAD = 2;

  private:
    // The end of one stream: user data of its end sync.
    struct EndWatch {
        SegmentPlayer* owner = nullptr;
        std::atomic<StreamHandle> next{0};
        std::atomic<bool> ended{false};
        std::atomic<bool> handed_over{false};
    };

    struct Upcoming {
        StreamHandle stream;
        std::unique_ptr<EndWatch> watch;
    };

    static void stream_ended(std::uint32_t, std::uint32_t, std::uint32_t, void* user);
    void hand_over(EndWatch& watch);
    bool playing() const { return playback_.job_thread == job_id_; }
    bool file_exists(std::size_t k) const;
    void open_ahead(std::deque<Upcoming>& queue);
    bool more_written(const std::deque<Upcoming>& queue) const;
    void start(StreamHandle stream);
    template <typename Condition>
    void wait(Condition condition);

    AudioPlayer& player_;
    PlaybackState& playback_;
    const std::filesystem::path folder_;
    const std::uint64_t job_id_;
    std::atomic<std::size_t> written_{0};
    std::size_t opened_ = 0;  // the player's thread only
    // written_ when a file was last found missing; the player's thread only
    std::size_t missed_at_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace vokalin

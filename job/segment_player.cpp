#include "job/segment_player.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace vokalin {
namespace fs = std::filesystem;

SegmentPlayer::SegmentPlayer(AudioPlayer& player, PlaybackState& playback, fs::path folder,
                             std::uint64_t job_id)
    : player_(player), playback_(playback), folder_(std::move(folder)), job_id_(job_id) {}

void SegmentPlayer::files_written(std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        written_ = count;
    }
    wake_.notify_all();
}

void SegmentPlayer::wake() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

template <typename Condition>
void SegmentPlayer::wait(Condition condition) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(PLAYER_WAIT_MS), condition);
}

void SegmentPlayer::stream_ended(std::uint32_t, std::uint32_t, std::uint32_t, void* user) {
    auto* watch = static_cast<EndWatch*>(user);
    watch->owner->hand_over(*watch);
}

// On the mixing thread, the audio library's lock held: nothing else can touch
// a stream between the end of one and the start of the next.
void SegmentPlayer::hand_over(EndWatch& watch) {
    const StreamHandle next = watch.next;
    if (next != 0 && playing()) {
        start(next);
        watch.handed_over = true;
    }
    watch.ended = true;
    wake();
}

void SegmentPlayer::start(StreamHandle stream) {
    playback_.current_stream = stream;
    player_.play(stream);
    // pressed while it was being started: it waits for resume like the one before
    if (playback_.paused) player_.pause(stream);
    if (!started_.exchange(true)) wake();
}

void SegmentPlayer::wait_until_sounding(std::chrono::milliseconds timeout) {
    const auto limit = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, limit,
                         [&] { return started_.load() || ended_.load() || !playing(); });
    }
    // The audio library tells nobody when the device takes a stream's first
    // samples (at its next buffer, a few milliseconds away): look every millisecond.
    while (started_ && !ended_ && playing() && !playback_.paused &&
           std::chrono::steady_clock::now() < limit) {
        const StreamHandle stream = playback_.current_stream;
        if (stream == 0 || player_.get_position(stream) > 0 || player_.is_active(stream) == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SegmentPlayer::file_exists(std::size_t k) const {
    std::error_code ec;
    return fs::exists(folder_ / std::to_string(k), ec);
}

// Opens the files after the last one opened, up to LOOKAHEAD beyond the one
// that sounds, each set to start at the end of the one before. A file the
// library cannot read is passed over, as if it had ended at once.
void SegmentPlayer::open_ahead(std::deque<Upcoming>& queue) {
    const std::size_t written = written_;
    while (queue.size() <= LOOKAHEAD && file_exists(opened_ + 1)) {
        ++opened_;
        auto watch = std::make_unique<EndWatch>();
        watch->owner = this;
        const StreamHandle stream =
            player_.create_stream(platform::text_from_path(folder_ / std::to_string(opened_)));
        if (stream == 0) continue;
        // Without an end sync the end is noticed at the next look (is_active).
        player_.on_end(stream, &SegmentPlayer::stream_ended, watch.get());
        if (!queue.empty()) queue.back().watch->next = stream;
        queue.push_back({stream, std::move(watch)});
    }
    if (queue.size() <= LOOKAHEAD) missed_at_ = written;
}

// A file reported written that could not be written is looked for once, not
// again and again until the one that sounds ends.
bool SegmentPlayer::more_written(const std::deque<Upcoming>& queue) const {
    return queue.size() <= LOOKAHEAD && written_ > opened_ && written_ > missed_at_;
}

void SegmentPlayer::run() {
    std::deque<Upcoming> queue;
    if (playing()) open_ahead(queue);
    if (!queue.empty()) start(queue.front().stream);
    while (!queue.empty() && playing()) {
        EndWatch& now = *queue.front().watch;
        wait([&] { return !playing() || now.ended || more_written(queue); });
        if (!playing()) break;
        if (!now.ended) {
            if (more_written(queue)) {
                open_ahead(queue);
                continue;
            }
            // a paused stream stays active; one that is not counts as ended
            if (player_.is_active(queue.front().stream) != 0) continue;
            now.ended = true;
        }
        const bool handed_over = now.handed_over;
        // Freeing a stream also removes its end sync: its watch goes after it.
        player_.free_stream(queue.front().stream);
        queue.pop_front();
        if (handed_over) continue;
        // The next file came too late for the hand-over, or is not there at all.
        open_ahead(queue);
        if (queue.empty() || !playing()) break;
        start(queue.front().stream);
    }
    for (const Upcoming& upcoming : queue) player_.free_stream(upcoming.stream);
    ended_ = true;
    wake();
}

}  // namespace vokalin

#include "job/synthesis_pipeline.h"

#include <unistd.h>

#include <deque>
#include <future>
#include <vector>

#include "audio/audio_player.h"
#include "job/audio_file_writer.h"
#include "job/output_file_name.h"
#include "job/segment_player.h"
#include "job/split_text.h"
#include "job/subtitles.h"
#include "platform/platform.h"
#include "speech/speech_engine.h"
#include "speech/wav_container.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace fs = std::filesystem;

// One press of play/save. Fields without a comment belong to the pipeline's mutex.
struct SynthesisJob {
    std::uint64_t id = 0;
    std::string text;
    std::unique_ptr<SegmentPlayer> player;
    std::thread thread;
    std::thread player_thread;
    std::shared_ptr<SynthesisJob> previous;  // the job that played before; its player ends first

    std::atomic<bool> stopped{false};    // plays no more; saves under saved_name
    std::atomic<bool> abandoned{false};  // the program closes: nothing is saved
    std::atomic<bool> failed{false};     // a segment could not be made: nothing is saved
    std::string failure;                 // what went wrong, for the user
    std::string saved_name;              // the file name box when it was stopped
    VoiceSettings settings;              // the voice settings when it was stopped
    OutputChoice output;                 // when it was started: the file is made as it goes
    SubtitleTrack subtitles;             // the job's thread only
    bool in_foreground = true;
    bool has_background_turn = false;
    bool job_done = false;
    bool player_done = true;  // until a player is started

    bool cache_open = true;  // under the cache mutex: somebody plays the segment files
    int folder_error = 0;    // job's thread: errno of making the audio folder
};

SynthesisPipeline::SynthesisPipeline(SpeechEngine& speech_engine, AudioPlayer& player,
                                     PlaybackState& playback, JobHost& host,
                                     platform::ProgramFolders folders)
    : speech_engine_(speech_engine),
      player_(player),
      playback_(playback),
      host_(host),
      folders_(std::move(folders)) {}

SynthesisPipeline::~SynthesisPipeline() {
    shutdown();
}

fs::path SynthesisPipeline::cache_folder() const {
    return folders_.cache_folder;
}

fs::path SynthesisPipeline::audio_folder() const {
    return folders_.audio_folder;
}

std::shared_ptr<SynthesisJob> SynthesisPipeline::new_job(Start& result) {
    const OutputChoice output = host_.output_choice();
    const std::string name = output_file_name(host_.file_name(), output.format);
    std::lock_guard lock(mutex_);
    if (closing_) {
        result = Start::CLOSING;
        return nullptr;
    }
    if (folder_lock_ < 0) {
        std::error_code ec;
        fs::create_directories(folders_.lock_folder, ec);
        folder_lock_ = platform::lock_folder(folders_.lock_folder);
        if (folder_lock_ < 0) {
            result = Start::FOLDER_IN_USE;
            return nullptr;
        }
    }
    auto job = std::make_shared<SynthesisJob>();
    job->id = ++last_job_id_;
    job->text = host_.text();
    job->output = output;
    job->player = std::make_unique<SegmentPlayer>(player_, playback_, cache_folder(), job->id);
    // its player may have ended early: the job still works, now in the background
    if (playing_job_) move_to_background(*playing_job_);
    // A stopped job whose file this one will replace has nothing left to save.
    for (const auto& other : jobs_) {
        if (other->stopped && output_file_name(other->saved_name, other->output.format) == name) {
            other->abandoned = true;
        }
    }
    job->previous = playing_job_;
    playing_job_ = job;
    ++foreground_;
    // a pause pressed for an earlier job does not hold this one
    playback_.paused = false;
    playback_.job_thread = job->id;
    jobs_.push_back(job);
    changed_.notify_all();
    return job;
}

SynthesisPipeline::Start SynthesisPipeline::start_job() {
    reap_finished();
    Start result = Start::STARTED;
    const std::shared_ptr<SynthesisJob> job = new_job(result);
    if (!job) return result;
    // From here on the job before writes no segment file and starts no player,
    // so the new job knows whose player it has to wait for.
    if (job->previous) close_cache(*job->previous);
    job->thread = std::thread(&SynthesisPipeline::synthesis_job, this, job);
    return result;
}

void SynthesisPipeline::close_cache(SynthesisJob& job) {
    {
        std::lock_guard cache_lock(cache_mutex_);
        job.cache_open = false;
    }
    job.player->wake();
}

void SynthesisPipeline::stop() {
    std::shared_ptr<SynthesisJob> job;
    {
        std::lock_guard lock(mutex_);
        playback_.job_thread = 0;
        job = playing_job_;
        if (job) move_to_background(*job);
    }
    changed_.notify_all();
    if (job) close_cache(*job);
    // A stop from a pause leaves nothing to resume: the next play/save starts afresh.
    playback_.paused = false;
}

void SynthesisPipeline::move_to_background(SynthesisJob& job) {
    if (job.stopped) return;
    job.stopped = true;
    job.saved_name = host_.file_name();
    job.settings = host_.voice_settings();
    leave_foreground(job);
}

void SynthesisPipeline::leave_foreground(SynthesisJob& job) {
    if (!job.in_foreground) return;
    job.in_foreground = false;
    --foreground_;
}

bool SynthesisPipeline::pause() {
    // Nothing plays: there is nothing to hold, and the next text must not start paused.
    if (!playing()) return false;
    // Set first: a segment that starts from now on starts paused. The stream
    // that sounds may change under us at a segment's end, so the pause goes to
    // whichever stream is current once it no longer changes.
    playback_.paused = true;
    for (;;) {
        const StreamHandle stream = playback_.current_stream;
        playback_.paused_position = player_.get_position(stream);
        player_.pause(stream);
        if (playback_.current_stream == stream) return true;
    }
}

bool SynthesisPipeline::resume() {
    const StreamHandle stream = playback_.current_stream;
    if (stream == 0 || !playback_.paused) return false;
    // Cleared first: the segment player starts the next file paused while it is set.
    playback_.paused = false;
    player_.set_position(stream, playback_.paused_position);
    player_.play(stream, 0);
    return true;
}

bool SynthesisPipeline::working() {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_) {
        if (!job->job_done) return true;
    }
    return false;
}

void SynthesisPipeline::shutdown() {
    std::list<std::shared_ptr<SynthesisJob>> jobs;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        playback_.job_thread = 0;
        for (const auto& job : jobs_) {
            job->abandoned = true;
            job->stopped = true;
        }
        jobs = jobs_;
    }
    changed_.notify_all();
    for (const auto& job : jobs) job->player->wake();
    for (const auto& job : jobs) join_threads(*job);
    std::lock_guard lock(mutex_);
    jobs_.clear();
    playing_job_.reset();
    if (folder_lock_ >= 0) {
        std::error_code ec;
        fs::remove_all(cache_folder(), ec);
        platform::unlock_folder(folder_lock_);
        folder_lock_ = -1;
    }
}

void SynthesisPipeline::reap_finished() {
    std::vector<std::shared_ptr<SynthesisJob>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if ((*it)->job_done && (*it)->player_done && *it != playing_job_) {
                finished.push_back(*it);
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Both threads have set their flags as their last step: joining is quick.
    for (const auto& job : finished) join_threads(*job);
}

void SynthesisPipeline::join_threads(SynthesisJob& job) {
    if (job.thread.joinable()) job.thread.join();
    if (job.player_thread.joinable()) job.player_thread.join();
}

// Under mutex_: the folder is left to other programs once nothing works here.
void SynthesisPipeline::thread_ended() {
    for (const auto& job : jobs_) {
        if (!job->job_done || !job->player_done) return;
    }
    if (folder_lock_ >= 0 && !closing_) {
        platform::unlock_folder(folder_lock_);
        folder_lock_ = -1;
    }
}

void SynthesisPipeline::wait_for_background_turn(SynthesisJob& job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return job.abandoned ||
               (foreground_ == 0 && (job.has_background_turn || !background_busy_));
    });
    if (!job.abandoned && !job.has_background_turn) {
        job.has_background_turn = true;
        background_busy_ = true;
    }
}

// False when a stopped job gave way to a playing one: the segment is made again.
bool SynthesisPipeline::synthesize_segment(SynthesisJob& job, const std::string& segment,
                                           SegmentAudio& made) {
    VoiceSettings settings;
    {
        std::lock_guard lock(mutex_);
        settings = job.stopped ? job.settings : host_.voice_settings();
    }
    made = {};
    if (!job.output.srt && !job.output.lrc)
        return synthesize_text(job, settings, segment, made.audio);
    // Each piece on its own: its length in the audio is then known exactly.
    for (const CuePiece& piece : cue_pieces(segment)) {
        Bytes audio;
        if (!synthesize_text(job, settings, piece.speech, audio)) return false;
        made.audio.insert(made.audio.end(), audio.begin(), audio.end());
        made.pieces.emplace_back(piece.caption, audio.size());
        if (job.abandoned || job.failed) break;
    }
    return true;
}

bool SynthesisPipeline::synthesize_text(SynthesisJob& job, const VoiceSettings& settings,
                                        const std::string& text, Bytes& audio) {
    const bool background = job.stopped;
    bool gave_way = false;
    const std::string session = speech_engine_.begin_session(
        settings.voice,
        {.speed = settings.speed, .volume = settings.volume, .pitch = settings.pitch});
    Synthesis synthesis = speech_engine_.synthesize_text(session, text, [&] {
        gave_way = job.abandoned || job.failed || (background && foreground_ > 0);
        return gave_way;
    });
    if (!session.empty()) speech_engine_.end_session(session);
    audio = std::move(synthesis.audio);
    if (synthesis.engine_failed()) {
        // A file without this segment's end would pass for the whole text.
        std::lock_guard lock(mutex_);
        if (!job.failed) job.failure = speech_engine_.failure_text(synthesis);
        job.failed = true;
    } else if (synthesis.end == SynthesisEnd::LIBRARY_ERROR) {
        // the service's answer: said, and the job goes on with what came
        SpeechEngine::tell_library_error(host_, synthesis.error);
    }
    return !gave_way || job.failed;
}

SynthesisPipeline::SegmentAudio SynthesisPipeline::make_segment(SynthesisJob& job,
                                                                const std::string& segment) {
    SegmentAudio made;
    for (;;) {
        if (job.stopped) wait_for_background_turn(job);
        if (job.abandoned || job.failed || synthesize_segment(job, segment, made)) return made;
    }
}

void SynthesisPipeline::write_segment_file(const std::shared_ptr<SynthesisJob>& self, std::size_t k,
                                           const Bytes& audio) {
    SynthesisJob& job = *self;
    if (k == 1 && job.previous) {
        // The job that played before clears the cache folder as its player ends.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return job.previous->player_done || job.abandoned; });
        job.previous.reset();
    }
    std::lock_guard cache_lock(cache_mutex_);
    if (!job.cache_open || job.abandoned) return;
    std::error_code ec;
    if (k == 1) fs::remove_all(cache_folder(), ec);  // what a stopped job may have left
    fs::create_directories(cache_folder(), ec);
    // header and audio as they are: a copy of a long segment delays its start
    platform::FileReplacement file(cache_folder() / std::to_string(k),
                                   platform::FileAccess::as_umask);
    if (file.write(wav_header(audio.size())) && file.write(audio)) file.commit();
    job.player->files_written(k);
    if (k == 1) {
        std::lock_guard lock(mutex_);
        job.player_done = false;
        job.player_thread = std::thread(&SynthesisPipeline::run_player, this, self);
    }
}

void SynthesisPipeline::synthesis_job(std::shared_ptr<SynthesisJob> job) {
    std::vector<std::string> segments;
    split_text(job->text, segments, segment_lengths_for(job->text));
    // Only the newest job's progress is shown: one saving in the background is not.
    auto progress = [&](std::size_t done, std::size_t audio_bytes) {
        {
            std::lock_guard lock(mutex_);
            if (playing_job_ != job) return;
        }
        host_.segment_synthesized(done, segments.size(), audio_bytes);
    };
    progress(0, 0);

    std::error_code ec;
    // Without the folder the part file fails as "no such folder"; the folder's
    // own failure says why.
    if (!fs::create_directories(audio_folder(), ec) && ec) job->folder_error = ec.value();
    const std::unique_ptr<AudioFileWriter> writer =
        make_audio_file_writer(job->output.format, job->output.quality);
    AudioFileWriter& output = *writer;
    std::string error;
    const fs::path temp = audio_folder() / (".vokalin-" + std::to_string(getpid()) + "-job" +
                                            std::to_string(job->id) + ".part");
    output.open(temp, error);

    // Once segment 1 sounds, segment k + 1 is made beside segment k, on the
    // other processor; they are written and played in their order.
    std::deque<std::future<SegmentAudio>> ahead;  // segments after k, begun before k ends
    std::size_t begun = 0;                        // segments 1 … begun are being made or done
    for (std::size_t k = 1; k <= segments.size() && !job->abandoned && !job->failed; ++k) {
        const bool here = ahead.empty();  // segment k is made on this thread
        if (here) begun = k;
        const std::size_t at_once = k == 1 ? 1 : SEGMENTS_AT_ONCE;
        for (; begun < segments.size() && begun < k - 1 + at_once; ++begun) {
            ahead.push_back(std::async(std::launch::async, &SynthesisPipeline::make_segment, this,
                                       std::ref(*job), std::cref(segments[begun])));
        }
        SegmentAudio made;
        if (here) {
            made = make_segment(*job, segments[k - 1]);
        } else {
            made = ahead.front().get();
            ahead.pop_front();
        }
        if (job->abandoned || job->failed) break;
        const Bytes& audio = made.audio;
        // the player first: it waits for this file, nobody waits for the output
        write_segment_file(job, k, audio);
        output.append(audio);
        std::size_t at = 0;
        for (const auto& [caption, bytes] : made.pieces) {
            job->subtitles.add_piece(caption, std::span(audio).subspan(at, bytes));
            at += bytes;
        }
        progress(k, audio.size());
        // Segment 2 waits until segment 1 sounds: starting it takes the
        // processor that opening and starting segment 1 needs.
        if (k == 1 && !job->stopped) job->player->wait_until_sounding(std::chrono::seconds(1));
    }
    ahead.clear();  // an abandoned or failed job's segments give up at once
    {
        std::lock_guard lock(mutex_);
        leave_foreground(*job);
    }
    changed_.notify_all();
    if (job->abandoned) {
        output.abandon();
    } else if (job->failed) {
        fail(*job, output);
    } else {
        save(*job, output);
    }

    std::lock_guard lock(mutex_);
    if (job->has_background_turn) background_busy_ = false;
    job->job_done = true;
    thread_ended();
    changed_.notify_all();
}

void SynthesisPipeline::save(SynthesisJob& job, AudioFileWriter& output) {
    std::string name;
    bool newest_job = false;
    {
        std::lock_guard lock(mutex_);
        name = job.stopped ? job.saved_name : host_.file_name();
        newest_job = playing_job_.get() == &job;
    }
    if (newest_job) host_.show_status(gbk("已经全部缓存到本地了"));
    const fs::path path =
        audio_folder() / platform::path_from_text(output_file_name(name, job.output.format));
    std::lock_guard save_lock(save_mutex_);
    {
        std::lock_guard lock(mutex_);
        std::uint64_t& newest = saved_by_[path.string()];
        if (newest > job.id || job.abandoned) {
            output.abandon();  // a newer job's file is already there
            return;
        }
        newest = job.id;
    }
    std::string error;
    if (!output.finish(path, error)) {
        host_.save_failed(job.folder_error != 0 ? job.folder_error : output.error_number(), path);
    } else {
        save_subtitles(job, path);
    }
    host_.job_finished();
}

void SynthesisPipeline::fail(SynthesisJob& job, AudioFileWriter& output) {
    output.abandon();
    std::string failure;
    bool newest_job = false;
    {
        std::lock_guard lock(mutex_);
        failure = job.failure;
        newest_job = playing_job_.get() == &job;
    }
    if (newest_job) host_.show_status(gbk("音频文件没有保存"));
    host_.tell(MessageKind::ERROR,
               failure + gbk(platform::localized("\r\n音频文件没有保存。",
                                                 "; the audio file was not saved")));
    host_.job_finished();
}

// Beside the audio file, under its name.
void SynthesisPipeline::save_subtitles(SynthesisJob& job, const fs::path& audio_path) {
    const struct {
        bool wanted;
        const char* extension;
        std::string (SubtitleTrack::*text)() const;
    } kinds[] = {{job.output.srt, ".srt", &SubtitleTrack::srt},
                 {job.output.lrc, ".lrc", &SubtitleTrack::lrc}};
    for (const auto& kind : kinds) {
        if (!kind.wanted) continue;
        fs::path path = audio_path;
        path.replace_extension(kind.extension);
        int error_number = 0;
        const std::string text = (job.subtitles.*kind.text)();
        if (!write_subtitle_file(path, text, error_number)) {
            host_.tell(MessageKind::NOTICE, gbk("字幕文件保存失败：") +
                                                save_failure_reason(error_number) + "\r\n" +
                                                platform::text_from_path(path));
        }
    }
}

void SynthesisPipeline::run_player(std::shared_ptr<SynthesisJob> job) {
    job->player->run();
    {
        std::lock_guard cache_lock(cache_mutex_);
        job->cache_open = false;
        std::error_code ec;
        fs::remove_all(cache_folder(), ec);
    }
    // Playback is over: a later play/save starts afresh instead of resuming a
    // freed stream. A newer job owns the buttons and the stream already.
    std::uint64_t expected = job->id;
    if (playback_.job_thread.compare_exchange_strong(expected, 0) || expected == 0) {
        playback_.current_stream = 0;
        playback_.paused = false;
        if (!job->abandoned) host_.player_finished();
    }
    std::lock_guard lock(mutex_);
    job->player_done = true;
    thread_ended();
    changed_.notify_all();
}

}  // namespace vokalin

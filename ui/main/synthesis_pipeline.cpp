/*
 * Runs each play/save as a background job. The job splits the text, synthesizes each segment in
 * its own speech-engine session, and writes it as a numbered WAV in the cache folder. A player
 * thread plays those files in order, and at the end all the audio is saved as one WAV in the audio
 * folder. Jobs are numbered, and playback_.job_thread holds the current number. stop and shutdown
 * set it to zero and wake the player through wake_. shutdown also sets closing_ and joins the
 * newest job.
 */
#include "ui/main/synthesis_pipeline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "audio/audio_player.h"
#include "net/text_encoding.h"
#include "platform/platform.h"
#include "speech/speech_engine.h"
#include "speech/wav_container.h"
#include "ui/main/split_text.h"

namespace vokalin {
namespace fs = std::filesystem;

namespace {

// Empty counts as blank, since "" leaves the loop at once; spaces, tabs, line breaks and the
// full_width_blank byte pair are skipped.
bool is_blank(std::string_view name) {
    constexpr std::string_view full_width_blank = "\xA1\xA1";
    std::size_t i = 0;
    while (i < name.size()) {
        if (name.compare(i, full_width_blank.size(), full_width_blank) == 0) {
            i += full_width_blank.size();
        } else if (name[i] == ' ' || name[i] == '\t' || name[i] == '\r' || name[i] == '\n') {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// The saved file's name as typed, made safe as one file name: a "/" would
// leave the audio folder, so it becomes "_"; an empty or blank name would
// give a file nobody finds, so it becomes the default name.
std::string output_file_name(std::string name) {
    // Example: "a/b" becomes "a_b.wav", "" becomes the default name with ".wav", and ".." becomes
    // "_.wav".
    if (is_blank(name)) name = gbk("音频文件");
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (name == "." || name == "..") name = "_";
    return name + ".wav";
}

// Why a file could not be written, in the user's words.
std::string reason_text(int error_number) {
    switch (error_number) {
        case ENAMETOOLONG:
            return gbk("文件名太长");
        case ENOSPC:
        case EDQUOT:
            return gbk("磁盘空间不足");
        case EACCES:
        case EPERM:
            return gbk("没有写入权限");
        case EROFS:
            return gbk("磁盘只读，不能写入");
        case ENOENT:
        case ENOTDIR:
            return gbk("文件夹不存在");
        case EISDIR:
            return gbk("同名的文件夹已经存在");
        case EINVAL:
        case EILSEQ:
            return gbk("文件名中有不能使用的字符");
        default:
            // Any other error shows its number and the C library's text for it.
            return gbk("系统错误 ") + std::to_string(error_number) + " (" +
                   std::strerror(error_number) + ")";
    }
}

}  // namespace

SynthesisPipeline::SynthesisPipeline(SpeechEngine& speech_engine, AudioPlayer& player,
                                     PlaybackState& playback, JobState& job_state, JobHost& host,
                                     fs::path run_directory)
    : speech_engine_(speech_engine),
      player_(player),
      playback_(playback),
      job_state_(job_state),
      host_(host),
      run_directory_(std::move(run_directory)) {}

SynthesisPipeline::~SynthesisPipeline() {
    shutdown();
}

fs::path SynthesisPipeline::cache_folder() const {
    return run_directory_ / platform::path_from_text(gbk("缓存"));
}

fs::path SynthesisPipeline::audio_folder() const {
    return run_directory_ / platform::path_from_text(gbk("音频"));
}

void SynthesisPipeline::start_job() {
    if (closing_) return;
    // job_thread now holds the newest number; a player resets playback at its end only when its
    // own number is still there.
    const std::uint64_t id = ++last_job_id_;
    playback_.job_thread = id;
    // The new thread receives the old one and joins it, so this call never blocks on the previous
    // job. The text is read here, on the caller's thread.
    std::thread previous = std::move(job_);
    job_ =
        std::thread(&SynthesisPipeline::synthesis_job, this, id, host_.text(), std::move(previous));
}

void SynthesisPipeline::stop() {
    {
        // Changed under wake_mutex_ so that a player between its check and its wait cannot miss
        // the change before notify_all.
        std::lock_guard lock(wake_mutex_);
        playback_.job_thread = 0;
    }
    wake_.notify_all();
}

void SynthesisPipeline::shutdown() {
    {
        std::lock_guard lock(wake_mutex_);
        closing_ = true;
        playback_.job_thread = 0;
    }
    wake_.notify_all();
    // Joining the newest job is enough, because each job thread joins its predecessor.
    if (job_.joinable()) job_.join();
}

void SynthesisPipeline::clear_cache_folder() {
    std::error_code ec;
    fs::remove_all(cache_folder(), ec);
}

void SynthesisPipeline::synthesis_job(std::uint64_t id, std::string text,
                                      std::thread previous_job) {
    // One job at a time: the stopped job writes the same cache files.
    if (previous_job.joinable()) {
        previous_job.join();
        host_.show_status(gbk("正在工作中请稍后......"));
    }
    clear_cache_folder();

    std::vector<std::string> segments;
    split_text(text, segments);

    Bytes all_audio;
    std::error_code ec;
    // Only closing_ ends this loop early. stop halts playback, yet every segment is still
    // synthesized and the whole file is saved.
    for (std::size_t k = 1; k <= segments.size() && !closing_; ++k) {
        // Settings are read for each segment, so a change made during a job applies from the next
        // segment on.
        const VoiceSettings settings = host_.voice_settings();
        job_state_.session_id = speech_engine_.begin_session(
            settings.voice,
            {.speed = settings.speed, .volume = settings.volume, .pitch = settings.pitch});
        job_state_.segment_audio =
            speech_engine_.synthesize(job_state_.session_id, segments[k - 1]);
        // Raw audio is gathered before wrapping, so the saved file is one WAV of all segments
        // while each cache file is a WAV of its own.
        all_audio.insert(all_audio.end(), job_state_.segment_audio.begin(),
                         job_state_.segment_audio.end());
        job_state_.segment_audio = wrap_wav(job_state_.segment_audio);

        fs::create_directories(cache_folder(), ec);
        std::string error;
        platform::write_file_atomically(cache_folder() / std::to_string(k),
                                        job_state_.segment_audio, error);
        // The player starts once, after the first segment's file is written, and reads files 1, 2,
        // ... from the cache by number.
        if (!job_state_.player_thread.joinable()) {
            job_state_.player_thread = std::thread(&SynthesisPipeline::segment_player, this, id);
        }
        if (!job_state_.session_id.empty()) speech_engine_.end_session(job_state_.session_id);
    }

    host_.show_status(gbk("已经全部缓存到本地了"));
    fs::create_directories(audio_folder(), ec);
    const fs::path output =
        audio_folder() / platform::path_from_text(output_file_name(host_.file_name()));
    std::string error;
    int error_number = 0;
    if (!platform::write_file_atomically(output, wrap_wav(all_audio), error,
                                         platform::FileAccess::as_umask, &error_number)) {
        host_.show_status(gbk("音频文件保存失败"));
        host_.show_notice(gbk("音频文件保存失败：") + reason_text(error_number) + "\r\n" +
                          platform::text_from_path(output));
    }
    host_.job_finished();
    job_state_.segment_audio.clear();
    job_state_.session_id.clear();

    // The player of this job still plays; the next job waits for both.
    if (job_state_.player_thread.joinable()) job_state_.player_thread.join();
}

void SynthesisPipeline::segment_player(std::uint64_t id) {
    for (std::size_t k = 1;; ++k) {
        const fs::path file = cache_folder() / std::to_string(k);
        std::error_code ec;
        if (!fs::exists(file, ec) || !playing(id)) break;
        const StreamHandle stream = player_.create_stream(platform::text_from_path(file));
        playback_.current_stream = stream;
        player_.play(stream);
        // Waits in PLAYER_WAIT_MS slices while the stream is active. wait_for returns true as soon
        // as the predicate holds after a stop or shutdown wakes it, which ends this segment early.
        while (player_.is_active(stream) != 0) {
            std::unique_lock lock(wake_mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(PLAYER_WAIT_MS),
                               [&] { return !playing(id); })) {
                break;
            }
        }
        player_.free_stream(stream);
    }
    // The cache is cleared after playback as well as at the start of each job.
    clear_cache_folder();
    // Playback is over: a later play/save starts afresh instead of resuming a
    // freed stream. Only this job's own number is cleared.
    std::uint64_t expected = id;
    // Example for job 3: if job_thread is 3, it becomes 0 and playback resets. If it is 4,
    // expected becomes 4, a newer job, and nothing is touched. If it is 0 after a stop, the
    // exchange fails with expected 0 and playback still resets.
    const bool newer_job =
        !playback_.job_thread.compare_exchange_strong(expected, 0) && expected != 0;
    if (newer_job) return;  // a new job already owns the buttons and the stream
    playback_.current_stream = 0;
    playback_.paused = 0;
    host_.player_finished();
}

}  // namespace vokalin

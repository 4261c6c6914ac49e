#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job/job_host.h"
#include "job/playback_state.h"
#include "platform/bytes.h"
#include "platform/program_folders.h"

namespace vokalin {

class AudioPlayer;
class SpeechEngine;
class SegmentPlayer;
class AudioFileWriter;
struct SynthesisJob;

// The background work behind the play/save button: synthesis_job cuts the text
// into segments, synthesizes each one and writes it as cache file 1, 2, 3 …
// while a SegmentPlayer plays them; the whole text's audio goes into one file
// in the audio folder (WAV or the format the host chose) as it is made.
//
// Every press of play/save makes a job with its own state. Only the job that
// plays writes cache files. A stopped job goes on in the background, one at a
// time and only while no playing job synthesizes, and saves its text under the
// name the file name box held when it was stopped; it gives way at once to a
// new job, is dropped when a newer job is started for the same name, and a
// file it saves never replaces one a newer job has saved.
//
// One program at a time uses a cache folder: a second one's play/save is
// refused while the first works there (see start_job).
class SynthesisPipeline {
  public:
    SynthesisPipeline(SpeechEngine& speech_engine, AudioPlayer& player, PlaybackState& playback,
                      JobHost& host, platform::ProgramFolders folders);
    ~SynthesisPipeline();
    SynthesisPipeline(const SynthesisPipeline&) = delete;
    SynthesisPipeline& operator=(const SynthesisPipeline&) = delete;

    enum class Start { STARTED, FOLDER_IN_USE, CLOSING };
    // GUI thread: play/save without a paused stream.
    Start start_job();
    // GUI thread: playback ends at once; the job runs on and saves. Nothing
    // is left to resume.
    void stop();
    // GUI thread: holds the stream that sounds and every segment that starts
    // after it. False when nothing plays.
    bool pause();
    // GUI thread: a paused stream sounds again from where it was held. False
    // when nothing was paused; play/save then starts a job.
    bool resume();
    // True while a job's segments play (or wait for their first file).
    bool playing() const { return playback_.job_thread != 0; }
    // True while any job still works or plays.
    bool working();
    // At exit: every job is abandoned (no output file, no cache folder) and
    // every background thread has ended when this returns.
    void shutdown();

    std::filesystem::path cache_folder() const;
    std::filesystem::path audio_folder() const;

  private:
    void synthesis_job(std::shared_ptr<SynthesisJob> job);
    void run_player(std::shared_ptr<SynthesisJob> job);
    // How many segments of a job are synthesized at once after the first.
    static constexpr std::size_t SEGMENTS_AT_ONCE = 2;
    // A segment's audio; with subtitles, made piece by piece, each piece's
    // caption with the number of bytes of audio it gave.
    struct SegmentAudio {
        Bytes audio;
        std::vector<std::pair<std::string, std::size_t>> pieces;
    };
    bool synthesize_segment(SynthesisJob& job, const std::string& segment, SegmentAudio& made);
    bool synthesize_text(SynthesisJob& job, const VoiceSettings& settings, const std::string& text,
                         Bytes& audio);
    // Made again each time a stopped job gave way; empty once the job is abandoned.
    SegmentAudio make_segment(SynthesisJob& job, const std::string& segment);
    void wait_for_background_turn(SynthesisJob& job);
    void save(SynthesisJob& job, AudioFileWriter& output);
    // A segment could not be made: the partial file is removed and the user told why.
    void fail(SynthesisJob& job, AudioFileWriter& output);
    void save_subtitles(SynthesisJob& job, const std::filesystem::path& audio_path);
    std::shared_ptr<SynthesisJob> new_job(Start& result);
    void close_cache(SynthesisJob& job);
    void write_segment_file(const std::shared_ptr<SynthesisJob>& job, std::size_t k,
                            const Bytes& audio);
    // Under mutex_: the job plays no more and, while it works, works in the
    // background, under the file name and voice settings of this moment.
    void move_to_background(SynthesisJob& job);
    // Under mutex_: the job no longer holds back the jobs that save in the background.
    void leave_foreground(SynthesisJob& job);
    static void join_threads(SynthesisJob& job);
    void thread_ended();
    void reap_finished();

    SpeechEngine& speech_engine_;
    AudioPlayer& player_;
    PlaybackState& playback_;
    JobHost& host_;
    const platform::ProgramFolders folders_;

    std::mutex save_mutex_;   // one file is given its name at a time
    std::mutex cache_mutex_;  // the cache folder and each job's cache_open; before mutex_
    std::mutex mutex_;        // everything below
    std::condition_variable changed_;
    std::list<std::shared_ptr<SynthesisJob>> jobs_;
    std::shared_ptr<SynthesisJob> playing_job_;  // the newest job
    std::uint64_t last_job_id_ = 0;
    std::atomic<int> foreground_{0};  // jobs synthesizing for playback now
    bool background_busy_ = false;
    std::map<std::string, std::uint64_t> saved_by_;  // output name → newest job that saved it
    int folder_lock_ = -1;
    bool closing_ = false;
};

}  // namespace vokalin

#include "cli/speak_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/audio_player.h"
#include "audio/bass_binding.h"
#include "cli/progress_bar.h"
#include "cli/speech_start.h"
#include "cli/text_input.h"
#include "job/audio_format.h"
#include "job/job_host.h"
#include "job/playback_state.h"
#include "job/subtitles.h"
#include "job/synthesis_pipeline.h"
#include "platform/platform.h"
#include "speech/speech_engine.h"
#include "speech/wav_container.h"
#include "text/text_encoding.h"

namespace vokalin::cli {
namespace fs = std::filesystem;
namespace {

// The name the job saves under in the working folder.
constexpr const char* JOB_FILE_NAME = "speech";
// The working folders' names: the owner's process id, then mkdtemp's letters.
constexpr const char* WORK_FOLDER_PREFIX = ".vokalin-cli-";
// Symbolic links followed to the file they name, as many as the kernel follows.
constexpr int MOST_LINKS = 40;
// How often the progress bar's time left is brought up to date.
constexpr int REDRAW_MS = 250;

volatile sig_atomic_t caught_signal = 0;
int signal_wake_fd = -1;

void on_signal(int signal_number) {
    caught_signal = signal_number;
    const int saved_errno = errno;
    if (signal_wake_fd >= 0) (void)!write(signal_wake_fd, "s", 1);
    errno = saved_errno;
}

// A message of the job or the speech library (GBK, maybe several lines) on one line.
std::string one_line(const std::string& gbk_text) {
    std::string text = to_utf8(gbk_text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Wakes the main thread: the job's threads and the signal handler write a byte.
class WakePipe {
  public:
    WakePipe() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    }
    ~WakePipe() {
        for (const int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    int write_end() const { return fds_[1]; }
    void wake() { (void)!write(fds_[1], "w", 1); }
    void wait(int timeout_ms) {
        pollfd fd{fds_[0], POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0) return;
        char drained[64];
        while (read(fds_[0], drained, sizeof drained) > 0) {
        }
    }

  private:
    int fds_[2] = {-1, -1};
};

// Catches the signals that end a run for the time it lives.
class SignalGuard {
  public:
    explicit SignalGuard(int wake_fd) {
        caught_signal = 0;
        signal_wake_fd = wake_fd;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
            sigaction(SIGNALS[i], &action, &previous_[i]);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous_pipe_);
    }
    ~SignalGuard() {
        for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
            sigaction(SIGNALS[i], &previous_[i], nullptr);
        }
        sigaction(SIGPIPE, &previous_pipe_, nullptr);
        signal_wake_fd = -1;
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(SIGNALS)]{};
    struct sigaction previous_pipe_ {};
};

// A hidden folder of this run: the job's cache and audio folders live in it.
// Beside the output file, so that the finished file is renamed into place.
// Its name holds the process id, so that a later run can tell the folder of a
// run that was killed from that of one still working.
class WorkFolder {
  public:
    WorkFolder() = default;
    ~WorkFolder() { remove(); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool create(const fs::path& parent, std::string& error) {
        platform::remove_abandoned_files(parent, WORK_FOLDER_PREFIX);
        std::string pattern =
            (parent / (WORK_FOLDER_PREFIX + std::to_string(getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            error = "cannot write in folder '" + parent.string() + "': " + std::strerror(errno);
            return false;
        }
        path_ = pattern;
        return true;
    }
    void remove() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
        path_.clear();
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Where the speech goes.
struct Output {
    enum class Kind { NONE, STANDARD_OUTPUT, STREAM, FILE } kind = Kind::NONE;
    std::string name;  // as the user gave it
    fs::path file;     // FILE: the file replaced at the end (where a link leads)
    int fd = -1;       // STREAM: a device or FIFO, written directly
    fs::path folder;   // where the working folder goes

    Output() = default;
    ~Output() {
        if (fd >= 0) close(fd);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
};

class CliJobHost : public JobHost {
  public:
    CliJobHost(std::string text, VoiceSettings settings, const Output& output, OutputChoice choice,
               WakePipe& wake)
        : text_(std::move(text)),
          settings_(std::move(settings)),
          output_(output),
          choice_(choice),
          wake_(wake) {}

    // Both never change while the job runs.
    std::string text() override { return text_; }
    VoiceSettings voice_settings() override { return settings_; }
    std::string file_name() override { return JOB_FILE_NAME; }
    OutputChoice output_choice() override { return choice_; }
    void show_status(const std::string&) override {}
    // The job's notices and errors (the speech library's quota, a failed
    // synthesis, a subtitle file not written) end the run.
    void tell(MessageKind, const std::string& text_gbk) override { fail(one_line(text_gbk)); }
    // The job saves in the working folder: the user knows the output's name,
    // not that folder's.
    void save_failed(int error_number, const fs::path&) override {
        const std::string why = std::strerror(error_number);
        if (output_.kind == Output::Kind::FILE) {
            fail("cannot write '" + output_.name + "': " + why);
        } else {
            fail("cannot keep the speech in the temporary folder '" + output_.folder.string() +
                 "': " + why);
        }
    }
    void job_finished() override {
        job_done_ = true;
        wake_.wake();
    }
    void player_finished() override {
        player_done_ = true;
        wake_.wake();
    }
    void segment_synthesized(std::size_t done, std::size_t count,
                             std::size_t audio_bytes) override {
        {
            std::lock_guard lock(mutex_);
            progress_.done = done;
            progress_.count = count;
            progress_.audio_bytes += audio_bytes;
            cut_ = true;
        }
        wake_.wake();
    }

    void fail(const std::string& message) {
        {
            std::lock_guard lock(mutex_);
            failures_.push_back(message);
        }
        wake_.wake();
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    Progress progress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // The job has saved its file and, when it plays, playback is over (a
    // text without segments starts no player).
    bool finished(bool playing) {
        if (!job_done_) return false;
        if (!playing || player_done_) return true;
        std::lock_guard lock(mutex_);
        return cut_ && progress_.count == 0;
    }

  private:
    const std::string text_;
    const VoiceSettings settings_;
    const Output& output_;
    const OutputChoice choice_;
    WakePipe& wake_;
    std::atomic<bool> job_done_{false};
    std::atomic<bool> player_done_{false};
    std::mutex mutex_;
    Progress progress_;
    bool cut_ = false;
    std::vector<std::string> failures_;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The finished file to standard output, a device or a FIFO; where names it in errors.
bool copy_to(int out, const std::string& where, const fs::path& file, std::string& error) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the speech: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    bool ok = true;
    while (ok && caught_signal == 0) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read the speech: " + std::string(std::strerror(errno));
            ok = false;
        } else if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
            error = "cannot write " + where + ": " + std::strerror(errno);
            ok = false;
        }
    }
    close(fd);
    return ok;
}

fs::path temporary_folder() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : folder;
}

// The file a path leads to once symbolic links are followed: a link's target,
// which may not exist yet. False with error set for a loop of links.
bool follow_links(fs::path path, fs::path& target, std::string& error) {
    for (int links = 0; links <= MOST_LINKS; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            target = path;
            return true;
        }
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return false;
}

// Checks the -o target before any work and opens a device or FIFO; false
// with error set when the speech cannot go there.
bool open_output(const SpeakOptions& options, Output& output, std::string& error) {
    if (!options.output) {
        output.folder = temporary_folder();
        return true;
    }
    output.name = *options.output;
    if (output.name == "-") {
        if (isatty(STDOUT_FILENO)) {
            error = "refusing to write audio to a terminal";
            return false;
        }
        output.kind = Output::Kind::STANDARD_OUTPUT;
        output.folder = temporary_folder();
        return true;
    }
    const std::string quoted = "'" + output.name + "'";
    struct stat st {};
    if (stat(output.name.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // A device or a FIFO is written as it is, never replaced by a file.
            output.fd = open(output.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (output.fd < 0) {
                error = "cannot write " + quoted + ": " + std::strerror(errno);
                return false;
            }
            if (isatty(output.fd)) {
                error = "refusing to write audio to a terminal";
                return false;
            }
            output.kind = Output::Kind::STREAM;
            output.folder = temporary_folder();
            return true;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + quoted + ": " + std::strerror(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "cannot write " + quoted + ": it is " +
                    (S_ISBLK(st.st_mode)    ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a file") +
                    ", and it is not replaced";
            return false;
        }
    }
    // A file, or none yet: the finished file is renamed over the one a link leads to.
    if (!follow_links(output.name, output.file, error)) {
        error = "cannot write " + quoted + ": " + error;
        return false;
    }
    output.kind = Output::Kind::FILE;
    output.folder = output.file.has_parent_path() ? output.file.parent_path() : fs::path(".");
    // A name the folder cannot take, a folder that cannot be written or a full
    // disk is said now, not after the whole text has been synthesized.
    if (const int error_number = platform::check_new_file(output.file, wav_header(0).size());
        error_number != 0) {
        error = error_number == ENAMETOOLONG
                    ? "cannot write " + quoted + ": " + std::strerror(error_number)
                    : "cannot write in folder '" + output.folder.string() +
                          "': " + std::strerror(error_number);
        return false;
    }
    return true;
}

OutputChoice speak_output_choice(const SpeakOptions& options) {
    OutputChoice choice{.format = options.format, .quality = options.quality};
    if (options.subtitles) {
        const std::string extension = fs::path(*options.subtitles).extension().string();
        // the command line took only ".srt" and ".lrc", in any case
        (extension.size() == 4 && (extension[1] | 0x20) == 'l' ? choice.lrc : choice.srt) = true;
    }
    return choice;
}

// The subtitle file can be written: its folder is there. Checked before the
// speech is made, not after.
bool subtitle_folder(const SpeakOptions& options, std::string& error) {
    if (!options.subtitles) return true;
    const fs::path path(*options.subtitles);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = "cannot write '" + *options.subtitles + "': Is a directory";
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = "cannot write '" + *options.subtitles +
                "': " + (fs::exists(folder, ec) ? std::strerror(ENOTDIR) : std::strerror(ENOENT));
        return false;
    }
    return true;
}

// The job's subtitle file, made in the working folder, to where it was asked for.
bool place_subtitles(const fs::path& made, const std::string& wanted, std::string& error) {
    std::ifstream in(made, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
        error = "cannot read the subtitles: " + std::string(std::strerror(errno));
        return false;
    }
    int error_number = 0;
    if (!write_subtitle_file(wanted, text, error_number)) {
        error = "cannot write '" + wanted + "': " + std::strerror(error_number);
        return false;
    }
    return true;
}

[[noreturn]] void end_by_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace

int run_speak(const SpeakOptions& options) {
    std::string error;
    std::string text;
    if (!command_text(options.text, options.file, options.encoding, text, error)) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    Output output;
    if (!open_output(options, output, error) || !subtitle_folder(options, error)) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }

    WakePipe wake;
    if (!wake.ok()) {
        report(std::string("cannot make a pipe: ") + std::strerror(errno));
        return EXIT_FAILURE_RUNTIME;
    }
    SignalGuard signals(wake.write_end());
    WorkFolder work;
    if (!work.create(output.folder, error)) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }

    CliJobHost host(std::move(text),
                    VoiceSettings{options.voice, std::to_string(options.speed),
                                  std::to_string(options.pitch), std::to_string(options.volume)},
                    output, speak_output_choice(options), wake);
    const std::unique_ptr<SpeechEngine> engine_owner = start_speech_engine(error);
    if (!engine_owner) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    SpeechEngine& engine = *engine_owner;
    AudioPlayer player;
    if (options.play && !player.init()) {
        const std::string why = bass_load_error();
        report("cannot open the sound device" + (why.empty() ? std::string() : ": " + why));
        engine.destroy();
        return EXIT_FAILURE_RUNTIME;
    }

    PlaybackState playback;
    bool finished = false;
    fs::path saved;
    {
        SynthesisPipeline pipeline(engine, player, playback, host,
                                   platform::portable_folders(work.path()));
        saved = pipeline.audio_folder() / output_file_name(JOB_FILE_NAME, options.format);
        if (pipeline.start_job() != SynthesisPipeline::Start::STARTED) {
            host.fail("cannot start the speech job");
        }
        // Without --play the job runs as a stopped one does: it saves and plays nothing.
        if (!options.play) pipeline.stop();

        const bool show_bar = !options.quiet && isatty(STDERR_FILENO);
        const auto started = std::chrono::steady_clock::now();
        while (caught_signal == 0 && host.failures().empty()) {
            finished = host.finished(options.play);
            if (show_bar) {
                Progress progress = host.progress();
                progress.elapsed_seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                std::fprintf(stderr, "\r%s\033[K", progress_line(progress).c_str());
            }
            if (finished) break;
            wake.wait(REDRAW_MS);
        }
        if (show_bar) std::fputs(finished ? "\n" : "\r\033[K", stderr);
        // An unfinished job is abandoned here: its partial file is removed.
        pipeline.shutdown();
    }
    if (options.play) player.free();
    engine.destroy();

    if (caught_signal != 0) {
        work.remove();
        end_by_signal(caught_signal);
    }
    if (const std::vector<std::string> failures = host.failures(); !failures.empty()) {
        for (const std::string& failure : failures) report(failure);
        return EXIT_FAILURE_RUNTIME;
    }
    bool written = true;
    switch (output.kind) {
        case Output::Kind::STANDARD_OUTPUT:
            written = copy_to(STDOUT_FILENO, "standard output", saved, error);
            break;
        case Output::Kind::STREAM:
            written = copy_to(output.fd, "'" + output.name + "'", saved, error);
            if (close(std::exchange(output.fd, -1)) != 0 && written) {
                written = false;
                error = "cannot write '" + output.name + "': " + std::strerror(errno);
            }
            break;
        case Output::Kind::FILE:
            if (std::rename(saved.c_str(), output.file.c_str()) != 0) {
                written = false;
                error = "cannot write '" + output.name + "': " + std::strerror(errno);
            }
            break;
        case Output::Kind::NONE:
            break;
    }
    if (!written) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    if (options.subtitles) {
        fs::path made = saved;
        made.replace_extension(speak_output_choice(options).lrc ? ".lrc" : ".srt");
        if (!place_subtitles(made, *options.subtitles, error)) {
            report(error);
            return EXIT_FAILURE_RUNTIME;
        }
    }
    work.remove();
    if (caught_signal != 0) end_by_signal(caught_signal);
    return EXIT_OK;
}

}  // namespace vokalin::cli

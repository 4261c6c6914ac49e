#include "standins/msc/engine_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/descriptor_io.h"
#include "reading/data_folder.h"
#include "standins/msc/engine_program.h"
#include "standins/msc/engine_server.h"

extern char** environ;

namespace vokalin::msc_standin {
namespace {

constexpr int START_TIMEOUT_MS = 10'000;
constexpr std::chrono::seconds STOP_TIMEOUT{1};
constexpr int LOOK_MS = 100;  // how often a waiting session looks at cancelled()
// A copy says something within milliseconds of its request: an engine's
// process that has made none for this long is stuck (stopped, or hung) and is
// replaced at the next start.
constexpr std::chrono::seconds NO_COPY_LIMIT{1};
constexpr int CONTROL = ENGINE_CONTROL_FD;

// In the new process, between its fork and the start of the engine's program.
// A copy of a process with several threads holds every lock another thread
// held at the fork, for good: up to the exec only system calls are made here,
// and everything they need was made before the fork.
[[noreturn]] void start_engine(int control, int program, char* const argv[], pid_t parent) {
    // The system ends the engine, even a stopped one, when the thread that
    // made it ends, and that thread lives as long as the program (see Forker).
    // The program may have ended before this was asked for.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(0);
    // Nothing of the program's stays open in the engine: not its windows'
    // connections, its files or the pipes others wait on. The control socket
    // becomes file 3, the program's file moves above it.
    if (program >= 0) program = fcntl(program, F_DUPFD_CLOEXEC, CONTROL + 1);
    if (control == CONTROL) {
        fcntl(CONTROL, F_SETFD, 0);
    } else if (dup2(control, CONTROL) < 0) {
        _exit(0);
    }
    if (const int null = open("/dev/null", O_RDWR); null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (null > 2 && null != CONTROL) close(null);
    }
    // what the program caught, ignored or blocked is not the engine's
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (program >= 0 && close_range(CONTROL + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        fexecve(program, argv, environ);
    }
    // The system would not run the program: the engine runs in this copy.
    close_range(CONTROL + 1, ~0U, 0);
    serve_engine(argv[1], argv[2]);
}

// The one thread that makes the engine's processes. A process told to end
// with its parent ends when the thread that made it ends, so they are made by
// a thread that lives as long as the program, never by a caller's thread,
// which may end first.
class Forker {
  public:
    static Forker& instance() {
        // never destroyed: its thread runs until the process ends
        static Forker* const forker = new Forker;
        return *forker;
    }

    // The new engine's process id; -1 when it could not be made.
    pid_t fork_engine(int control, int program, char* const argv[]) {
        std::unique_lock lock(mutex_);
        if (!running_) return -1;
        changed_.wait(lock, [this] { return request_ == nullptr; });
        Request request{control, program, argv};
        request_ = &request;
        changed_.notify_all();
        changed_.wait(lock, [&request] { return request.done; });
        request_ = nullptr;
        changed_.notify_all();
        return request.pid;
    }

  private:
    struct Request {
        int control;
        int program;
        char* const* argv;
        pid_t pid = -1;
        bool done = false;
    };

    Forker() {
        try {
            std::thread([this] { serve(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
        }
    }

    [[noreturn]] void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return request_ != nullptr && !request_->done; });
            Request& request = *request_;
            const pid_t parent = getpid();
            request.pid = fork();
            if (request.pid == 0)
                start_engine(request.control, request.program, request.argv, parent);
            request.done = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Request* request_ = nullptr;
    bool running_ = false;
};

}  // namespace

EngineProcess::~EngineProcess() {
    stop();
}

void EngineProcess::stop() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (pid_ > 0) {
        // The closed control ends the process, which first ends its sessions'
        // copies; one that does not end in time is ended here.
        const auto limit = std::chrono::steady_clock::now() + STOP_TIMEOUT;
        pid_t done = 0;
        while ((done = waitpid(pid_, nullptr, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < limit) {
            usleep(1000);
        }
        if (done == 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;
    broken_ = false;
}

bool EngineProcess::launch(const std::string& first_voice) {
    if (broken_) stop();
    if (running()) return true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const int program = engine_program();
    std::string name = "msc-engine";
    std::string voice = first_voice;
    static const std::string reading_folder =
        reading::reading_data_folder(reading::running_program_folder());
    std::string folder = reading_folder;
    char* const argv[] = {name.data(), voice.data(), folder.data(), nullptr};
    // The engine ends when control_ closes, and with this process.
    const pid_t pid = Forker::instance().fork_engine(ends[1], program, argv);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    control_ = ends[0];
    rate_ = 0;
    return true;
}

bool EngineProcess::start(const std::string& first_voice) {
    if (!launch(first_voice)) return false;
    if (rate_ > 0) return true;
    int rate = 0;
    if (!readable(control_, START_TIMEOUT_MS) ||
        !platform::read_all(control_, reinterpret_cast<char*>(&rate), sizeof rate) || rate <= 0) {
        stop();
        return false;
    }
    rate_ = rate;
    return true;
}

void EngineProcess::check_for_copy(int answers, std::chrono::steady_clock::time_point sent_at) {
    for (;;) {
        char first = 0;
        const ssize_t n = recv(answers, &first, 1, MSG_DONTWAIT | MSG_PEEK);
        if (n > 0) return;  // the copy speaks: the engine's process is well
        if (n < 0 && errno == EINTR) continue;
        const bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            NO_COPY_LIMIT - (std::chrono::steady_clock::now() - sent_at));
        // ended with the request unanswered, or made no copy in time
        if (!waiting || left.count() <= 0) {
            broken_ = true;
            return;
        }
        readable(answers, static_cast<int>(left.count()));
    }
}

EngineProcess::Result EngineProcess::synthesize(const EngineRequest& request,
                                                EngineListener& listener) {
    if (!ready()) return Result::FAILED;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return Result::FAILED;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } answers{ends[0]};

    const std::string body = encode_request(request);
    RequestHeader request_header;
    request_header.words[0] = REQUEST_MAGIC;
    request_header.words[1] = static_cast<std::uint32_t>(body.size());
    msghdr& message = request_header.message;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &ends[1], sizeof(int));
    bool delivered = false;
    {
        std::lock_guard send_lock(send_mutex_);
        ssize_t sent = 0;
        do {
            sent = sendmsg(control_, &message, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        close(ends[1]);
        delivered = sent == static_cast<ssize_t>(sizeof request_header.words) &&
                    (body.size() <= LARGEST_REQUEST &&
                     platform::send_all(control_, body.data(), body.size()));
    }
    if (!delivered) {
        broken_ = true;  // started afresh by the next start
        return Result::NOT_SENT;
    }

    std::vector<char> buffer(1 + MESSAGE_SAMPLES * sizeof(std::int16_t));
    std::vector<std::int16_t> samples;
    bool failed = false;
    bool heard = false;
    const auto sent_at = std::chrono::steady_clock::now();
    for (;;) {
        if (listener.cancelled()) {
            if (!heard) check_for_copy(answers.fd, sent_at);
            return Result::STOPPED;
        }
        ssize_t n = recv(answers.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // Another session found the engine's process stuck: nor will this
            // request be answered, and the next start makes a new one.
            if (!heard && broken_) return Result::NOT_SENT;
            readable(answers.fd, LOOK_MS);
            continue;
        }
        if (n <= 0) {
            if (heard) return Result::CRASHED;  // the copy ended without its last word
            // No copy ever spoke: the engine's process ended with the request
            // unanswered (its copies end first, so a request can still reach
            // it as it goes), or it could not make the copy.
            broken_ = true;
            return Result::NOT_SENT;
        }
        heard = true;
        const auto payload = static_cast<std::size_t>(n - 1);
        switch (buffer[0]) {
            case AUDIO:
                samples.resize(payload / sizeof(std::int16_t));
                std::memcpy(samples.data(), buffer.data() + 1,
                            samples.size() * sizeof(std::int16_t));
                if (!listener.speech(samples.data(), samples.size())) return Result::STOPPED;
                break;
            case ENDED:
                listener.speech_ended();
                break;
            case SILENCE:
                if (payload == sizeof(std::uint32_t)) {
                    std::uint32_t ms = 0;
                    std::memcpy(&ms, buffer.data() + 1, sizeof ms);
                    listener.silence(ms);
                }
                break;
            case FAILED:
                failed = true;
                break;
            case NO_READING:
                return Result::NO_READING;
            case DONE:
                return failed ? Result::FAILED : Result::DONE;
            default:
                return Result::FAILED;
        }
    }
}

}  // namespace vokalin::msc_standin

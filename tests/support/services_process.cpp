/*
 * The services program is started with its standard output on a pipe. That output is read until a
 * READY line, and NAME=value lines are stored as assignments. stop sends SIGTERM and reaps the
 * program; it serves both the constructor's failure path and the destructor. Setting pid_ to -1
 * makes later calls return the stored status.
 */
#include "tests/support/services_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vokalin::testing {
namespace {

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    // A value of -1 means there is nothing to close.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ServicesProcess::ServicesProcess(std::vector<std::string> arguments,
                                 std::chrono::milliseconds ready_limit,
                                 const std::string& log_path) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child except the copy made its standard output by dup2.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Descriptor output{ends[0]};
    Descriptor child_output{ends[1]};

    std::vector<std::string> words{VOKALIN_SERVICES_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into words, which must stay unchanged until posix_spawn has copied the
    // arguments.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_output.fd, STDOUT_FILENO);
    if (!log_path.empty()) {
        // The child opens and truncates the log itself; without a path it shares this process's
        // error output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " +
                                 std::strerror(spawned));
    }
    ::close(child_output.fd);
    // The parent's write end is closed just above so that read sees end of file once the program
    // exits; -1 keeps the destructor from closing it again.
    child_output.fd = -1;

    const auto deadline = std::chrono::steady_clock::now() + ready_limit;
    std::string printed;
    std::string pending;
    bool ready = false;
    while (!ready) {
        // This is recomputed on every pass so that all reads together stay within ready_limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{output.fd, POLLIN, 0};
        // With no time left, poll is skipped and the zero result ends the loop through n.
        const int polled =
            left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
        // An interrupted poll is retried; other poll failures end the loop.
        if (polled < 0 && errno == EINTR) continue;
        char chunk[4096];
        const ssize_t n = polled > 0 ? ::read(output.fd, chunk, sizeof chunk) : 0;
        if (n <= 0) break;  // time is up, or the program closed its output
        pending.append(chunk, static_cast<std::size_t>(n));
        printed.append(chunk, static_cast<std::size_t>(n));
        // pending keeps a partial last line until its newline arrives, and lines after READY are
        // not parsed.
        for (std::size_t end; !ready && (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "READY") {
                ready = true;
            } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
                // The split is at the first '=': "A=b=c" stores b=c under A, and a repeated name
                // keeps its last value.
                assignments_[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
    }
    // This is also reached when the program exits early; stop then reaps it.
    if (!ready) {
        const int status = stop();
        throw std::runtime_error("vokalin-services did not get ready (exit status " +
                                 std::to_string(status) + "); it printed:\n" + printed);
    }
}

ServicesProcess::~ServicesProcess() {
    stop();
}

const std::string& ServicesProcess::value(const std::string& name) const {
    return assignments_.at(name);
}

void ServicesProcess::apply_environment() const {
    // Any existing value of the same name is overwritten.
    for (const auto& [name, value] : assignments_) ::setenv(name.c_str(), value.c_str(), 1);
}

int ServicesProcess::stop() {
    if (pid_ < 0) return exit_status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A program that ends by SIGTERM without handling it reports -1 here.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_status_;
}

}  // namespace vokalin::testing

// The built program, started against the local services and ended by a signal
// from outside (a desktop logging out sends SIGTERM): it ends as when its
// window is closed, and its speech engine's process ends with it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/services_process.h"

namespace vokalin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The processes any thread of pid has started.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    // Each thread of the program has its own children file under /proc/<pid>/task, so all of them
    // are read; the error_code makes a vanished process yield an empty list instead of throwing.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) children.push_back(child);
    }
    return children;
}

// Signal 0 delivers nothing; kill only reports whether the process exists and may be signalled.
bool alive(pid_t pid) {
    return kill(pid, 0) == 0;
}

// The parameter is the signal sent to the program; the suite is instantiated for SIGTERM, SIGINT
// and SIGHUP.
class ProgramSignals : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // The folder name carries this test process's pid, so parallel runs do not share it, and
        // remove_all clears what an earlier crashed run left.
        folder_ = fs::temp_directory_path() / ("vokalin-signals-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "runtime");
        // Owner-only access, as XDG_RUNTIME_DIR is required to be private to its user.
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        // its own copy: the cache and audio folders go beside the program
        fs::copy_file(VOKALIN_PROGRAM, folder_ / "vokalin");
    }
    void TearDown() override { fs::remove_all(folder_); }

    pid_t start(const testing::ServicesProcess& services) {
        // The offscreen Qt platform and SDL's dummy audio driver let the program run with no
        // display or sound device; the services' assignments point it at the local services.
        std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                                             "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string()};
        for (const auto& [name, value] : services.assignments())
            settings.push_back(name + "=" + value);
        testing::ChildEnvironment environment(settings);
        const std::string program = (folder_ / "vokalin").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output and errors go to /dev/null so the program cannot block on a full pipe or clutter
        // the test log.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number rather than setting errno, and pid is meaningful
        // only when it returns 0, hence -1 otherwise.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environment.envp());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    fs::path folder_;
};

TEST_P(ProgramSignals, EndTheProgramAsClosingItsWindowDoes) {
    const int signal_number = GetParam();
    testing::ServicesProcess services;
    const pid_t program = start(services);
    ASSERT_GT(program, 0);
    // A failed check leaves no program behind.
    struct Reaper {
        pid_t pid;
        // waitpid with WNOHANG returns 0 only while the child still runs; if the test has already
        // reaped it, the call fails and nothing is killed.
        ~Reaper() {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{program};

    // The speech engine's process is started when the window logs in.
    std::vector<pid_t> engine;
    // Polls for up to 30 s, every 20 ms, and gives up early if the program exits before starting
    // any child.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (engine.empty() && Clock::now() < limit && waitpid(program, nullptr, WNOHANG) == 0) {
        engine = children_of(program);
        if (engine.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(engine.empty()) << "the window never opened";

    ASSERT_EQ(kill(program, signal_number), 0);
    int status = 0;
    pid_t ended = 0;
    const auto exit_limit = Clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to 10 s; ended stays 0 while the program runs.
    while ((ended = waitpid(program, &status, WNOHANG)) == 0 && Clock::now() < exit_limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The program is killed and reaped on timeout so the failed test leaves no process behind.
    if (ended == 0) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        FAIL() << "the program did not end within 10 s";
    }
    // Only a normal exit with status 0 passes; when a signal ended it, the message names that
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // The engine processes were recorded before the signal, so this checks they ended with the
    // program.
    for (const pid_t process : engine) EXPECT_FALSE(alive(process)) << "engine " << process;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace vokalin

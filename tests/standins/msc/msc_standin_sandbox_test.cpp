// The speech library under a system that will not run its engine's program:
// sandboxes that refuse files made in memory, or the running of programs. The
// engine then runs in the copy of this process, and speaks as it does when it
// runs as its own program.

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"
#include "tests/standins/msc/child_processes.h"
#include "tests/standins/msc/tts_run.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t THIS_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t THIS_ARCH = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t THIS_ARCH = 0;
#endif

// From here on, each of the given system calls fails with EPERM in this
// process and in every process it makes.
bool refuse(std::initializer_list<long> calls) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        filter.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

const std::string TEXT = gbk("床前明月光，疑是地上霜。");

std::string process_name(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// What a login and one text gave, and the name of the engine's process.
struct Spoken {
    bool sandboxed = false;  // the system call filter was set
    std::string engine;
    int error = -1;
    std::vector<std::uint8_t> audio;
};

Spoken speak() {
    Spoken spoken;
    if (MSPLogin("", "", "appid=a3c71d2e") != 0) return spoken;
    const test::TtsRun run = test::run_tts(test::tts_params("xiaoyan"), TEXT);
    // named once it has spoken: a program of its own has its own name by then
    if (const std::vector<pid_t> engine = test::child_processes(); engine.size() == 1)
        spoken.engine = process_name(engine[0]);
    spoken.error = run.ended ? run.error : -1;
    spoken.audio = run.audio;
    MSPLogout();
    return spoken;
}

// speak() in a new process that refuses the given calls. The process is made
// before this one has any thread, and before the library has made its engine.
// It reports on a pipe: "<sandboxed> <error> <engine>\n", then the audio.
Spoken speak_refusing(std::initializer_list<long> calls) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const bool sandboxed = refuse(calls);
        Spoken inside = sandboxed ? speak() : Spoken{};
        inside.sandboxed = sandboxed;
        std::string report = std::to_string(inside.sandboxed) + " " + std::to_string(inside.error) +
                             " " + inside.engine + "\n";
        report.append(inside.audio.begin(), inside.audio.end());
        for (std::size_t at = 0; at < report.size();) {
            const ssize_t n = write(ends[1], report.data() + at, report.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(1);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string report;
    char buffer[65536];
    for (ssize_t n = 0; pid > 0 && (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) report.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(ends[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);

    Spoken spoken;
    const std::size_t line_end = report.find('\n');
    if (line_end == std::string::npos) return spoken;
    std::istringstream line(report.substr(0, line_end));
    line >> spoken.sandboxed >> spoken.error >> spoken.engine;
    spoken.audio.assign(report.begin() + static_cast<std::ptrdiff_t>(line_end) + 1, report.end());
    return spoken;
}

TEST(MscStandinSandbox, TheEngineRunsInTheCopyWhereItsProgramCannotRun) {
    if (THIS_ARCH == 0) GTEST_SKIP() << "no system call filter for this machine";
    struct Case {
        const char* what;
        std::initializer_list<long> refused;
    };
    const Case cases[] = {
        {"no files made in memory", {SYS_memfd_create}},
        {"no programs run", {SYS_execveat, SYS_execve}},
    };
    std::vector<Spoken> sandboxed;
    for (const Case& c : cases) sandboxed.push_back(speak_refusing(c.refused));

    // The same text in this process, where the engine runs as its own program.
    const Spoken normal = speak();
    ASSERT_EQ(normal.error, 0);
    EXPECT_EQ(normal.engine, "msc-engine");
    ASSERT_FALSE(normal.audio.empty());

    for (std::size_t i = 0; i < sandboxed.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Spoken& spoken = sandboxed[i];
        ASSERT_TRUE(spoken.sandboxed) << "the system call filter could not be set";
        EXPECT_EQ(spoken.error, 0);
        EXPECT_NE(spoken.engine, "msc-engine");
        EXPECT_FALSE(spoken.engine.empty());
        EXPECT_TRUE(spoken.audio == normal.audio) << "the engine in the copy spoke otherwise";
    }
}

// The engine takes espeak-ng's samples itself and plays nothing: it leaves the
// sound server alone, which would otherwise keep its files in the runtime folder.
TEST(MscStandinSandbox, TheEngineDoesNotCallOnTheSoundServer) {
    MSPLogout();
    char pattern[] = "/tmp/vokalin-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path runtime = pattern;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = before ? before : "";
    setenv("XDG_RUNTIME_DIR", pattern, 1);
    const Spoken spoken = speak();
    if (before) {
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(spoken.error, 0);
    EXPECT_EQ(spoken.engine, "msc-engine");
    EXPECT_TRUE(std::filesystem::is_empty(runtime)) << "the sound server's client left files";
    std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace vokalin

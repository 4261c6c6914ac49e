// vokalin-cli speak as a script uses it: texts in either encoding, standard
// input and output, playing on SDL's disk driver, the progress bar, and a run
// that is interrupted or killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/text_encoding.h"
#include "tests/cli/cli_process.h"

namespace vokalin::testing {
namespace {
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder, hidden ones included.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// About 30 seconds of speech per line.
std::string long_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "第" + std::to_string(i + 1) +
                "行：春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。床前明月光，疑是地上霜。"
                "举头望明月，低头思故乡。白日依山尽，黄河入海流。欲穷千里目，更上一层楼。\n";
    }
    return text;
}

// True once a job writes speech to its partial file in the folder (at most
// 60 seconds).
bool writes_audio(const fs::path& folder) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        for (const auto& entry : fs::recursive_directory_iterator(
                 folder, fs::directory_options::skip_permission_denied)) {
            if (entry.path().extension() == ".part" && entry.file_size() > 44) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The children of a process that run the speech library's engine.
std::vector<pid_t> engines_of(pid_t pid) {
    std::vector<pid_t> engines;
    const fs::path process = "/proc/" + std::to_string(pid);
    for (const auto& task : fs::directory_iterator(process / "task")) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::string name;
            std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
            if (name == "msc-engine") engines.push_back(child);
        }
    }
    return engines;
}

// True when every writer of the pipe's reading end read_end has closed it
// within the time; what they wrote is read and dropped.
bool closed_within(int read_end, std::chrono::milliseconds time) {
    const auto limit = std::chrono::steady_clock::now() + time;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        pollfd readable{read_end, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            return false;
        }
        const ssize_t n = read(read_end, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

class CliSpeakTest : public ::testing::Test {
  protected:
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> more = extra;
        more.push_back("TMPDIR=" + temp_.path().string());
        return cli_environment(runtime_.path(), more);
    }
    CliResult run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::vector<std::string>& extra = {}) {
        return run_cli(args, folder_.path(), environment(extra), input);
    }
    fs::path at(const std::string& name) const { return folder_.path() / name; }

    TempFolder runtime_;
    TempFolder temp_;  // TMPDIR: where runs without an output file work
    TempFolder folder_;
};

TEST_F(CliSpeakTest, EveryInputAndOutputGivesTheSameWav) {
    // "😀" has no GBK form: the UTF-8 text speaks it as the GBK file's "?".
    const std::string utf8 = "春眠不觉晓，处处闻啼鸟。Spring 😀 morning.\n夜来风雨声。";
    write_file(at("utf8.txt"), utf8);
    write_file(at("gbk.txt"), gbk("春眠不觉晓，处处闻啼鸟。Spring ? morning.\r\n夜来风雨声。"));

    ASSERT_EQ(run({"speak", "-f", "utf8.txt", "-o", "from-utf8.wav"}).exit_status, 0);
    const std::string reference = read_file_text(at("from-utf8.wav"));
    ASSERT_GT(reference.size(), 44u + 16000u);  // more than half a second of speech
    EXPECT_EQ(reference.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(reference, 40), reference.size() - 44);  // the data size is complete

    ASSERT_EQ(
        run({"speak", "-f", "gbk.txt", "--encoding", "gbk", "-o", "from-gbk.wav"}).exit_status, 0);
    EXPECT_TRUE(read_file_text(at("from-gbk.wav")) == reference);
    ASSERT_EQ(run({"speak", "-t", utf8, "-o", "from-argument.wav"}).exit_status, 0);
    EXPECT_TRUE(read_file_text(at("from-argument.wav")) == reference);

    const CliResult piped = run({"speak", "-o", "-"}, utf8);
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_TRUE(piped.out == reference);
    EXPECT_EQ(piped.err, "");
    // Nothing is left behind by the run that wrote to standard output.
    EXPECT_TRUE(names_in(temp_.path()).empty());

    // Another voice and other settings make another sound.
    ASSERT_EQ(run({"speak", "-f", "utf8.txt", "-v", "xiaofeng", "-s", "70", "-o", "other.wav"})
                  .exit_status,
              0);
    EXPECT_FALSE(read_file_text(at("other.wav")) == reference);
}

TEST_F(CliSpeakTest, PlayGoesToTheSoundDeviceWithOrWithoutAFile) {
    const fs::path device = temp_.path() / "device.raw";
    const std::vector<std::string> disk{
        "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device.string(), "SDL_DISKAUDIODELAY=2"};
    const std::string text = "你好，世界。";
    const CliResult played = run({"speak", "-t", text, "--play", "-o", "played.wav"}, {}, disk);
    ASSERT_EQ(played.exit_status, 0) << played.err;
    const std::uintmax_t pcm_bytes = fs::file_size(at("played.wav")) - 44;

    // The device mixes 32-bit float stereo at 44100 Hz; the whole speech has
    // reached it, and it is not silence.
    const std::string mixed = read_file_text(device);
    const double device_seconds = static_cast<double>(mixed.size()) / (44100.0 * 2 * 4);
    const double speech_seconds = static_cast<double>(pcm_bytes) / (16000.0 * 2);
    EXPECT_GE(device_seconds, speech_seconds * 0.98);
    std::size_t sounding = 0;
    for (std::size_t i = 0; i + 4 <= mixed.size(); i += 4) {
        float sample = 0;
        std::memcpy(&sample, mixed.data() + i, 4);
        if (sample != 0.0f) ++sounding;
    }
    EXPECT_GT(sounding, mixed.size() / 4 / 4);

    fs::remove(device);
    fs::remove(at("played.wav"));
    ASSERT_EQ(run({"speak", "-t", text, "--play"}, {}, disk).exit_status, 0);
    EXPECT_GT(fs::file_size(device), 44100u * 8 / 2);
    EXPECT_TRUE(names_in(folder_.path()).empty());
    EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"device.raw"});
}

TEST_F(CliSpeakTest, AnInterruptedRunLeavesNoOutputFile) {
    write_file(at("long.txt"), long_text(200));
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        // A file of the same name from before stays as it was.
        write_file(at("out.wav"), "the old file");
        const pid_t pid = start_cli({"speak", "-f", "long.txt", "-o", "out.wav"}, folder_.path(),
                                    environment(), temp_.path() / "err");
        // Interrupted while the job writes its partial file in the working folder.
        ASSERT_TRUE(writes_audio(folder_.path()));
        kill(pid, signal_number);
        const CliResult result = wait_cli(pid);
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"long.txt", "out.wav"}));
        EXPECT_EQ(read_file_text(at("out.wav")), "the old file");
        EXPECT_EQ(read_file_text(temp_.path() / "err"), "");
    }
}

// The engine's processes end with the program that started them, even when
// the program is killed while the engine is stopped: nothing of them is left
// holding the program's standard error.
TEST_F(CliSpeakTest, TheEngineEndsWithAKilledProgram) {
    write_file(at("long.txt"), long_text(200));
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = start_cli({"speak", "-f", "long.txt", "-o", "out.wav"}, folder_.path(),
                                environment(), err[1]);
    close(err[1]);
    ASSERT_TRUE(writes_audio(folder_.path()));
    const std::vector<pid_t> engines = engines_of(pid);
    ASSERT_EQ(engines.size(), 1u);
    kill(engines[0], SIGSTOP);
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_cli(pid).signal, SIGKILL);
    const bool closed = closed_within(err[0], std::chrono::seconds(10));
    EXPECT_TRUE(closed) << "the engine outlived the program";
    if (!closed) kill(engines[0], SIGKILL);
    close(err[0]);
}

// Runs the program on a terminal; what the terminal showed.
std::string on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const fs::path& cwd) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<std::string> argv{VOKALIN_CLI_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<std::string> envs = env;
        std::vector<char*> envp;
        for (std::string& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    waitpid(pid, nullptr, 0);
    return shown;
}

TEST_F(CliSpeakTest, TheProgressBarShowsOnATerminalUnlessQuiet) {
    write_file(at("text.txt"), long_text(12));
    const std::string shown =
        on_terminal({"speak", "-f", "text.txt", "-o", "a.wav"}, environment(), folder_.path());
    // A cut of 200 to 400 characters a segment: the 12 lines give several.
    EXPECT_NE(shown.find("0/"), std::string::npos) << shown;
    const std::size_t last = shown.rfind("segments [########################]");
    ASSERT_NE(last, std::string::npos) << shown;
    const std::size_t slash = shown.rfind('\r', last);
    const std::string final_line = shown.substr(slash + 1, last - slash - 1);
    // "N/N " — every segment is done.
    const std::size_t mid = final_line.find('/');
    ASSERT_NE(mid, std::string::npos) << final_line;
    EXPECT_EQ(final_line.substr(0, mid), final_line.substr(mid + 1, final_line.size() - mid - 2));
    EXPECT_NE(shown.find("of audio, 0:00:00 left"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(at("a.wav")));

    EXPECT_EQ(on_terminal({"speak", "-f", "text.txt", "-q", "-o", "b.wav"}, environment(),
                          folder_.path()),
              "");
    EXPECT_TRUE(read_file_text(at("b.wav")) == read_file_text(at("a.wav")));
}

}  // namespace
}  // namespace vokalin::testing

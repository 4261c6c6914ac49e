// vokalin-cli speak as a script uses it: texts in either encoding, standard
// input and output, playing on SDL's disk driver, the progress bar, and a run
// that is interrupted or killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "tests/cli/cli_process.h"
#include "tests/support/decoded_audio.h"
#include "text/text_encoding.h"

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

using test::Decoded;

// The speech as it is saved: one channel at 16 kHz, or nothing.
Decoded decode(const fs::path& path) {
    Decoded d = test::decode(path);
    if (d.channels != 1 || d.rate != 16000) return {};
    return d;
}

// The format follows the output's extension or --format; every file decodes
// to as many samples as the WAV of the same text, give or take the encoder's padding.
TEST_F(CliSpeakTest, CompressedFormatsHoldTheSameSpeechAsTheWav) {
    const std::string text = "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。";
    ASSERT_EQ(run({"speak", "-t", text, "-o", "speech.wav"}).exit_status, 0);
    const Decoded wav = decode(at("speech.wav"));
    ASSERT_GT(wav.samples.size(), 16000u);
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int format;
        std::size_t padding;
    };
    for (const Case& c : {
             Case{{"-o", "a.mp3"}, "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2304},
             Case{{"-o", "a.opus", "--quality", "60"},
                  "a.opus",
                  SF_FORMAT_OGG | SF_FORMAT_OPUS,
                  960},
             Case{{"-o", "a.ogg"}, "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2048},
             Case{{"-o", "a.flac"}, "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0},
             Case{{"--format", "FLAC", "-o", "speech"},
                  "speech",
                  SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                  0},
             Case{{"-o", "a.txt"}, "a.txt", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
         }) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"speak", "-q", "-t", text};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = run(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        const Decoded d = decode(at(c.file));
        EXPECT_EQ(d.format, c.format);
        EXPECT_GE(d.samples.size(), wav.samples.size());
        EXPECT_LE(d.samples.size(), wav.samples.size() + c.padding);
        if (c.padding == 0) {
            EXPECT_TRUE(d.samples == wav.samples);
        }
        fs::remove(at(c.file));
    }
    // a bigger quality gives a bigger file
    ASSERT_EQ(run({"speak", "-t", text, "-o", "low.mp3", "--quality", "0"}).exit_status, 0);
    ASSERT_EQ(run({"speak", "-t", text, "-o", "high.mp3", "--quality", "100"}).exit_status, 0);
    EXPECT_GT(fs::file_size(at("high.mp3")), 4 * fs::file_size(at("low.mp3")));
    // standard output takes the format asked for
    const CliResult piped = run({"speak", "-t", text, "--format", "opus", "-o", "-"});
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 4), "OggS");
}

struct ParsedCue {
    double start = 0, end = 0;  // seconds
    std::string text;
};

std::vector<ParsedCue> parse_srt(const std::string& srt) {
    std::vector<ParsedCue> cues;
    const std::regex block(
        R"((\d+)\r?\n(\d\d):(\d\d):(\d\d),(\d{3}) --> (\d\d):(\d\d):(\d\d),(\d{3})\r?\n((?:.+\r?\n)+)\r?\n)");
    std::size_t number = 0;
    for (std::sregex_iterator it(srt.begin(), srt.end(), block), end; it != end; ++it) {
        const std::smatch& m = *it;
        EXPECT_EQ(std::stoul(m[1]), ++number);
        auto seconds = [&](int first) {
            return std::stoi(m[first]) * 3600 + std::stoi(m[first + 1]) * 60 +
                   std::stoi(m[first + 2]) + std::stoi(m[first + 3]) / 1000.0;
        };
        cues.push_back({seconds(2), seconds(6), m[10]});
    }
    return cues;
}

// Where speech starts after at least 40 ms of quiet (the shortest pause, at
// a comma), in seconds.
std::vector<double> speech_onsets(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t PAUSE = 640;
    std::vector<double> onsets;
    std::size_t quiet = PAUSE;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 256) {
            ++quiet;
            continue;
        }
        if (quiet >= PAUSE) onsets.push_back(i / 16000.0);
        quiet = 0;
    }
    return onsets;
}

// One cue per sentence, as written, starting where its speech starts in the
// audio; long sentences in cues of two short lines.
TEST_F(CliSpeakTest, SubtitlesAreTimedToTheSpeech) {
    const std::string text =
        "今天天气很好。我们一起去公园散步吧！他说：“好的。”\n"
        "银行[=hang2]的人也来了[500毫秒]。"
        "这是一个很长很长的句子，它有好几个部分，每个部分都用逗号隔开，所以字幕会在逗号的地方分开显"
        "示。";
    const CliResult result =
        run({"speak", "-q", "-t", text, "-o", "speech.wav", "--subtitles", "speech.srt"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<ParsedCue> cues = parse_srt(read_file_text(at("speech.srt")));
    ASSERT_GE(cues.size(), 6u) << read_file_text(at("speech.srt"));
    EXPECT_EQ(cues[0].text, "今天天气很好。\r\n");
    EXPECT_EQ(cues[2].text, "他说：“好的。”\r\n");
    EXPECT_EQ(cues[3].text, "银行的人也来了。\r\n");
    const Decoded audio = decode(at("speech.wav"));
    const std::vector<double> onsets = speech_onsets(audio.samples);
    const double length = audio.samples.size() / 16000.0;
    double previous_end = 0;
    for (const ParsedCue& cue : cues) {
        SCOPED_TRACE(cue.text);
        EXPECT_GE(cue.start, previous_end);
        EXPECT_GT(cue.end, cue.start);
        EXPECT_LE(cue.end, length);
        previous_end = cue.end;
        const bool starts_at_speech = std::any_of(onsets.begin(), onsets.end(), [&](double onset) {
            return std::abs(onset - cue.start) <= 0.020;
        });
        EXPECT_TRUE(starts_at_speech) << cue.start;
        EXPECT_LE(std::count(cue.text.begin(), cue.text.end(), '\n'), 2);
    }

    // LRC by the extension, beside an MP3
    ASSERT_EQ(run({"speak", "-q", "-t", text, "-o", "speech.mp3", "--subtitles", "speech.lrc"})
                  .exit_status,
              0);
    const std::string lrc = read_file_text(at("speech.lrc"));
    EXPECT_TRUE(lrc.starts_with("[00:00.")) << lrc;
    EXPECT_NE(lrc.find("]银行的人也来了。\r\n"), std::string::npos) << lrc;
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

// The working folders of runs in a folder.
std::vector<std::string> working_folders_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder)) {
        if (name.starts_with(".vokalin-cli-")) found.push_back(name);
    }
    return found;
}

mode_t type_of(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A device node like /dev/<name>: made in folder as root, so that a program
// that replaces it cannot harm the real one; otherwise the real one, which
// only root could replace.
fs::path device(const fs::path& folder, const std::string& name, mode_t type, unsigned major,
                unsigned minor) {
    if (geteuid() != 0) return "/dev/" + name;
    const fs::path node = folder / name;
    if (mknod(node.c_str(), type | 0666, makedev(major, minor)) != 0) return {};
    return node;
}

TEST_F(CliSpeakTest, DevicesAndFifosAreWrittenLinksAreFollowedOtherSpecialFilesRefused) {
    const std::string text = "你好";
    fs::create_directory(temp_.path() / "sub");
    write_file(temp_.path() / "target.wav", "the old file");
    fs::create_symlink(temp_.path() / "target.wav", at("link.wav"));
    fs::create_symlink("link.wav", at("link-to-link.wav"));
    fs::create_symlink(temp_.path() / "sub" / "new.wav", at("dangling.wav"));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, at("socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const fs::path null_device = device(folder_.path(), "null", S_IFCHR, 1, 3);
    const fs::path full_device = device(folder_.path(), "full", S_IFCHR, 1, 7);
    const fs::path block_device =
        geteuid() == 0 ? device(folder_.path(), "block", S_IFBLK, 7, 0) : fs::path();

    struct Case {
        fs::path output;
        int exit_status;
        std::string err;
        mode_t type_after;     // the output is still of this type
        fs::path wav_at = {};  // where the WAV is found
    };
    const std::vector<Case> cases = {
        {null_device, 0, "", S_IFCHR},
        {full_device, 1,
         "vokalin-cli: cannot write '" + full_device.string() + "': No space left on device\n",
         S_IFCHR},
        {at("fifo"), 0, "", S_IFIFO},
        {at("socket"), 1,
         "vokalin-cli: cannot write '" + at("socket").string() +
             "': it is a socket, and it is not replaced\n",
         S_IFSOCK},
        {block_device, 1,
         "vokalin-cli: cannot write '" + block_device.string() +
             "': it is a block device, and it is not replaced\n",
         S_IFBLK},
        {at("link.wav"), 0, "", S_IFLNK, temp_.path() / "target.wav"},
        {at("link-to-link.wav"), 0, "", S_IFLNK, temp_.path() / "target.wav"},
        {at("dangling.wav"), 0, "", S_IFLNK, temp_.path() / "sub" / "new.wav"},
    };
    for (const Case& c : cases) {
        if (c.output.empty()) continue;  // no such node can be made here
        SCOPED_TRACE(c.output);
        // A reader is there before the run, as a shell pipeline's would be;
        // the short speech fits in the pipe.
        const int reader = c.type_after == S_IFIFO
                               ? open(c.output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                               : -1;
        if (!c.wav_at.empty()) fs::remove(c.wav_at);
        const CliResult result = run({"speak", "-t", text, "-o", c.output.string()});
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(type_of(c.output), c.type_after);
        if (reader >= 0) {
            std::string received(1 << 16, '\0');
            const ssize_t n = read(reader, received.data(), received.size());
            close(reader);
            EXPECT_GT(n, 44 + 16000) << "nothing came through the FIFO";
            EXPECT_EQ(received.substr(0, 4), "RIFF");
        }
        if (!c.wav_at.empty()) {
            EXPECT_EQ(read_file_text(c.wav_at).substr(0, 4), "RIFF");
        }
        EXPECT_TRUE(working_folders_in(folder_.path()).empty());
        EXPECT_TRUE(working_folders_in(temp_.path()).empty());
        EXPECT_TRUE(working_folders_in(temp_.path() / "sub").empty());
    }
    close(socket_fd);
}

// A name or a folder that cannot take the file is refused before anything
// starts: the speech library is not even placed.
TEST_F(CliSpeakTest, AnOutputThatCannotBeWrittenIsRefusedBeforeTheJob) {
    write_file(at("long.txt"), long_text(20));
    const std::size_t name_max =
        static_cast<std::size_t>(pathconf(folder_.path().c_str(), _PC_NAME_MAX));
    const std::string too_long(name_max + 1, 'a');
    struct Case {
        std::string output;
        std::string err;
    };
    std::vector<Case> cases = {
        {too_long, "vokalin-cli: cannot write '" + too_long + "': File name too long\n"},
        {"sub/dir/" + too_long,
         "vokalin-cli: cannot write in folder 'sub/dir': No such file or "
         "directory\n"},
    };
    if (fs::is_directory("/sys/kernel")) {
        // a folder nobody may write in, root included
        cases.push_back(
            {"/sys/kernel/out.wav", "~vokalin-cli: cannot write in folder '/sys/kernel': "});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.substr(0, 40));
        TempFolder runtime;
        const CliResult result = run_cli({"speak", "-q", "-f", "long.txt", "-o", c.output},
                                         folder_.path(), cli_environment(runtime.path()));
        EXPECT_EQ(result.exit_status, 1);
        if (c.err.starts_with("~")) {
            EXPECT_TRUE(result.err.starts_with(c.err.substr(1))) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_TRUE(names_in(runtime.path()).empty());
        EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"long.txt"});
    }
}

// Messages speak English and name the paths the user gave, never the
// program's hidden working folder.
TEST_F(CliSpeakTest, FailuresAreSaidInEnglishWithTheUsersOwnPaths) {
    // No private folder can be made for the libraries.
    std::vector<std::string> no_folder;
    for (const std::string& entry : environment()) {
        if (!entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("TMPDIR=")) {
            no_folder.push_back(entry);
        }
    }
    no_folder.push_back("TMPDIR=/nonexistent");
    const CliResult placed =
        run_cli({"speak", "-t", "x", "-o", "a.wav"}, folder_.path(), no_folder);
    EXPECT_EQ(placed.exit_status, 1);
    EXPECT_EQ(placed.err,
              "vokalin-cli: cannot place the speech library: cannot create /nonexistent/vokalin-" +
                  std::to_string(geteuid()) + ": No such file or directory\n");

    // The disk fills while the job writes: files may not grow beyond a limit
    // that the libraries the run places still fit under (a sanitizer build's
    // are much bigger), the speech needs more (about 7.5 kB a character).
    ASSERT_EQ(run({"speak", "-q", "-t", "x", "-o", "small.wav"}).exit_status, 0);
    fs::remove(at("small.wav"));
    std::uintmax_t largest_placed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(runtime_.path())) {
        if (entry.is_regular_file()) largest_placed = std::max(largest_placed, entry.file_size());
    }
    const std::uintmax_t limit = std::max<std::uintmax_t>(4 << 20, largest_placed + (1 << 20));
    write_file(at("long.txt"), long_text(static_cast<int>(limit / (70 * 7500)) + 4));
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const CliResult full = run({"speak", "-q", "-f", "long.txt", "-o", "out.wav"});
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_EQ(full.err, "vokalin-cli: cannot write 'out.wav': File too large\n");
    EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"long.txt"});
}

// A run that is killed cannot clean up: the next run in the same folder
// removes what it left, and only that.
TEST_F(CliSpeakTest, AKilledRunsWorkingFolderGoesAtTheNextRunInTheSameFolder) {
    write_file(at("long.txt"), long_text(200));
    TempFolder errors;
    // as if a run were going on now: this test's own process id
    const std::string running = ".vokalin-cli-" + std::to_string(getpid()) + "-Ab12Cd";
    for (const fs::path& folder : {folder_.path(), temp_.path()}) {
        SCOPED_TRACE(folder);
        const bool to_file = folder == folder_.path();
        fs::create_directory(folder / running);
        const pid_t pid = start_cli({"speak", "-f", "long.txt", "-o", to_file ? "out.wav" : "-"},
                                    folder_.path(), environment(), errors.path() / "err");
        ASSERT_TRUE(writes_audio(folder));
        kill(pid, SIGKILL);
        EXPECT_EQ(wait_cli(pid).signal, SIGKILL);
        ASSERT_EQ(working_folders_in(folder).size(), 2u);  // the killed run's and the running one

        const CliResult next = run({"speak", "-t", "x", "-o", to_file ? "next.wav" : "-"});
        EXPECT_EQ(next.exit_status, 0) << next.err;
        EXPECT_EQ(working_folders_in(folder), std::vector<std::string>{running});
        fs::remove(folder / running);
    }
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"long.txt", "next.wav"}));
    EXPECT_TRUE(names_in(temp_.path()).empty());
}

// The speech library's engine killed while it speaks a segment is started
// again and the segment spoken again: the file is the same as ever. A segment
// whose engine dies again, or whose audio stops coming, fails the run with its
// cause, said once, and no file.
TEST_F(CliSpeakTest, AnEngineThatDiesIsRestartedAndOneThatFailsOrStallsEndsTheRun) {
    write_file(at("text.txt"), long_text(12));  // several segments
    const std::vector<std::string> args{"speak", "-q", "-f", "text.txt", "-o", "out.wav"};
    ASSERT_EQ(run(args).exit_status, 0);
    const std::string reference = read_file_text(at("out.wav"));
    fs::remove(at("out.wav"));
    struct Case {
        const char* fault;
        const char* cause;  // none: the run succeeds
    } cases[] = {{"kill:2", nullptr},
                 {"kill-copy:3", nullptr},
                 {"kill:2+",
                  "the speech engine failed before a segment was spoken to its end; error code "
                  "21009"},
                 {"kill-copy:2+",
                  "the speech engine failed before a segment was spoken to its end; error code "
                  "21009"},
                 {"stop:2",
                  "the speech engine sent no sound for 1 s, so a segment was not spoken to its "
                  "end"}};
    for (const Case& c : cases) {
        std::vector<std::string> extra{std::string("VOKALIN_MSC_TEST_FAULT=") + c.fault};
        // a short wait for the stopped engine only: a busy machine may be slower
        if (std::string(c.fault).starts_with("stop"))
            extra.push_back("VOKALIN_STALL_LIMIT_MS=1000");
        const CliResult result = run(args, {}, extra);
        if (!c.cause) {
            EXPECT_EQ(result.exit_status, 0) << c.fault << ": " << result.err;
            EXPECT_EQ(result.err, "") << c.fault;
            EXPECT_TRUE(read_file_text(at("out.wav")) == reference) << c.fault;
            fs::remove(at("out.wav"));
        } else {
            EXPECT_EQ(result.exit_status, 1) << c.fault;
            EXPECT_EQ(result.err,
                      "vokalin-cli: " + std::string(c.cause) + "; the audio file was not saved\n")
                << c.fault;
        }
        // no output, and nothing hidden left behind
        EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"text.txt"}) << c.fault;
    }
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

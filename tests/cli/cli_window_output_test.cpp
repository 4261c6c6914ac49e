// vokalin-cli speak gives the very file the window saves for the same text
// and voice settings. Each window job runs in a process of its own, as each
// vokalin-cli run does: a speech library that has spoken before in a process
// need not give the same bytes again.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "config/remote_config.h"
#include "job/playback_state.h"
#include "platform/library_placement.h"
#include "speech/speech_engine.h"
#include "tests/cli/cli_process.h"
#include "tests/support/qt_wait.h"
#include "text/text_encoding.h"
#include "ui/main/main_window.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

// One speaking job. Each field is handed both to the window's controls and to the matching
// vokalin-cli speak option, so the two runs get the same input.
struct Case {
    std::string text;  // UTF-8
    int voice;
    int speed;
    int pitch;
    int volume;  // the window's slider starts at 1
};

// The window and its engine with the freshly built libraries, as the program has them.
int window_saves(const Case& c, const fs::path& run_dir) {
    // The two libraries are copied into a fresh folder with owner permissions, and the library
    // directory is pointed there before any engine is built.
    TempFolder library_folder;
    const fs::path& library_dir = library_folder.path();
    for (const char* name : {"bass.dll", "msc.dll"}) {
        fs::copy_file(fs::path(VOKALIN_STANDIN_DIR) / name, library_dir / name,
                      fs::copy_options::overwrite_existing);
        fs::permissions(library_dir / name, fs::perms::owner_all);
    }
    platform::set_library_directory(library_dir);
    AudioPlayer player;
    // The engine is given its own AudioPlayer, separate from the player the window gets.
    SpeechEngine speech_engine(std::make_unique<AudioPlayer>());
    speech_engine.start();
    PlaybackState playback;
    RemoteConfig remote_config;
    std::string version = "3.00";
    MainWindow window(MainWindowContext{speech_engine, player, playback, remote_config, version,
                                        "a3c71d2e", platform::portable_folders(run_dir)});
    window.on_created();
    // The null pointer only picks the type T; findChild looks the control up by object name and
    // yields null if no child of that type has it.
    const auto control = [&]<typename T>(T*, const char* name) {
        return window.findChild<T*>(QString::fromUtf8(name));
    };
    control((QPlainTextEdit*)nullptr, "编辑框1")->setPlainText(QString::fromStdString(c.text));
    control((QComboBox*)nullptr, "组合框1")->setCurrentIndex(c.voice);
    control((QLineEdit*)nullptr, "编辑框_语速")->setText(QString::number(c.speed));
    control((QLineEdit*)nullptr, "编辑框_语调")->setText(QString::number(c.pitch));
    control((QSlider*)nullptr, "滑块条1")->setValue(c.volume);
    // Clicking this button starts the save; the job then writes into the portable folders made
    // from run_dir.
    QTest::mouseClick(control((QPushButton*)nullptr, "超级按钮1"), Qt::LeftButton);
    const fs::path saved = run_dir / "音频" / "音频文件.wav";
    // A file that exists may still be being written, so the wait also needs the pipeline to be
    // idle, for at most 60000 ms.
    const bool done =
        wait_until([&] { return fs::exists(saved) && !window.pipeline().working(); }, 60000);
    // Window, pipeline and engine are stopped before the function returns, so the process can exit
    // cleanly.
    window.stop();
    window.pipeline().shutdown();
    speech_engine.destroy();
    // 0 means the file was saved in time, 1 means the wait ran out; the parent test treats
    // anything but 0 as failure.
    return done ? 0 : 1;
}

// This program again, saving case i through the window in run_dir; its exit status.
int run_window_job(std::size_t i, const fs::path& run_dir) {
    // /proc/self/exe starts this same test binary, and main sends its four arguments to
    // window_saves.
    std::vector<std::string> args{"/proc/self/exe", "--window-job", std::to_string(i),
                                  run_dir.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed spawn or a child killed by a signal both give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<Case>& cases() {
    // Every character in the line, punctuation included, is 3 bytes in UTF-8, so taking 345 * 3
    // bytes cuts on a character boundary. For example, 15 repeats give 1080 bytes, trimmed to
    // 1035.
    const std::string chinese_345 = [] {
        std::string text;
        const std::string line = "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。";  // 24
        while (text.size() < 345 * 3) text += line;
        return text.substr(0, 345 * 3);  // 690 bytes in GBK: one segment
    }();
    // Built only on the first call; later calls still rebuild the string above but ignore it.
    static const std::vector<Case> cases = {
        {"今天天气很好，我们一起去公园散步。\nSpring 😀 morning.", 0, 50, 50, 50},
        {"Good morning. The quick brown fox jumps over the lazy dog.", 15, 80, 30, 100},
        {chinese_345, 13, 0, 100, 1},
        {"[p500]你好[3秒]世界", 11, 100, 0, 37},
    };
    return cases;
}

TEST(CliWindowOutput, SpeakSavesWhatTheWindowSaves) {
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        SCOPED_TRACE(c.text.substr(0, 40));
        // Every case must fit in 700 GBK bytes, which the 345-character text does with 690.
        ASSERT_LE(gbk(c.text).size(), 700u);
        TempFolder run_dir;
        ASSERT_EQ(run_window_job(i, run_dir.path()), 0);
        const std::string from_window =
            testing::read_file_text(run_dir.path() / "音频" / "音频文件.wav");
        // More than a bare 44-byte WAV header, so some audio was written.
        ASSERT_GT(from_window.size(), 44u);

        // The CLI runs with folder as its working directory, so out.wav lands there.
        TempFolder folder;
        TempFolder runtime;
        const testing::CliResult result = testing::run_cli(
            {"speak", "-t", c.text, "-v", std::to_string(c.voice), "-s", std::to_string(c.speed),
             "-p", std::to_string(c.pitch), "--volume", std::to_string(c.volume), "-o", "out.wav"},
            folder.path(), testing::cli_environment(runtime.path()));
        ASSERT_EQ(result.exit_status, 0) << result.err;
        const std::string from_cli = testing::read_file_text(folder.path() / "out.wav");
        // The size check gives a readable failure message. The byte comparison goes through
        // EXPECT_TRUE so a mismatch does not print both audio files.
        EXPECT_EQ(from_cli.size(), from_window.size());
        EXPECT_TRUE(from_cli == from_window);
    }
}

}  // namespace
}  // namespace vokalin

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window-job") {
        // Offscreen lets the window be built without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return vokalin::window_saves(vokalin::cases().at(std::stoul(argv[2])), argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

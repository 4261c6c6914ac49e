// Start-up as the program runs it: the embedded libraries are placed in the
// private temporary folder, the globals are made, the first window opens.

#include "app/start_up.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/config/fake_remote_services.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("vokalin-start-" + std::to_string(getpid()));
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        chmod(temp_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", temp_.c_str(), 1);
        services_.primary(testing::FakeRemoteServices::document("3.00", "primary"));
        previous_ =
            set_message_handler([this](QWidget*, const QString& title, const QString& text) {
                messages_.push_back(text_from_qstring(title) + "|" + text_from_qstring(text));
            });
    }
    void TearDown() override {
        exit_cleanup();
        set_message_handler(previous_);
        chmod(temp_.c_str(), 0700);
        // The sound system's client library may still be making its "pulse"
        // folder in XDG_RUNTIME_DIR while the first removal runs.
        std::error_code ec;
        fs::remove_all(temp_, ec);
        if (ec) fs::remove_all(temp_, ec);
    }
    fs::path temp_;
    testing::FakeRemoteServices services_;
    std::vector<std::string> messages_;
    MessageHandler previous_;
};

TEST_F(StartUp, AnExistingAudioLibraryIsKeptTheSpeechLibraryIsRewritten) {
    std::ofstream(temp_ / "bass.dll") << "someone else's file";
    std::ofstream(temp_ / "msc.dll") << "an old copy";
    chmod((temp_ / "bass.dll").c_str(), 0600);
    create_globals();
    wait_for_libraries();  // the speech library is written beside start-up
    EXPECT_EQ(read_all(temp_ / "bass.dll"), "someone else's file");
    EXPECT_EQ(read_all(temp_ / "msc.dll"), read_all(VOKALIN_MSC_FILE));
    // the kept file is not a library: the program says so instead of staying silent
    EXPECT_NE(library_problems().find("bass.dll"), std::string::npos) << library_problems();
}

TEST_F(StartUp, PlacesBothLibrariesAndOpensTheMainWindow) {
    create_globals();
    wait_for_libraries();
    EXPECT_EQ(read_all(temp_ / "bass.dll"), read_all(VOKALIN_BASS_FILE));
    EXPECT_EQ(read_all(temp_ / "msc.dll"), read_all(VOKALIN_MSC_FILE));
    EXPECT_EQ(library_problems(), "");

    const Globals& g = globals();
    EXPECT_TRUE(g.remote_config.status_text.empty());

    std::unique_ptr<QWidget> window = start_routine();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vokalin文字转语音（基础版）"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(g.directory.space_name, "space");
    EXPECT_EQ(g.remote_config.announcement, gbk("欢迎"));
    auto* announcement = window->findChild<QPlainTextEdit*>();
    ASSERT_NE(announcement, nullptr);
    EXPECT_EQ(announcement->toPlainText(), QString::fromUtf8("欢迎"));
    EXPECT_TRUE(messages_.empty());
    window.reset();
}

TEST_F(StartUp, ANewerVersionOpensOnlyTheUpdateWindow) {
    services_.primary(testing::FakeRemoteServices::document("3.10", "primary"));
    create_globals();
    std::unique_ptr<QWidget> window = start_routine();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("软件更新"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);
    EXPECT_EQ(globals().current_version, "3.00");
    EXPECT_EQ(globals().directory.dlmm, services_.token);
    EXPECT_TRUE(messages_.empty());
    window.reset();
}

TEST_F(StartUp, WithoutConfigurationNoWindowOpens) {
    struct Case {
        const char* name;
        std::string message;
    };
    for (const Case& c : {Case{"offline", gbk("本软件需要联网使用，请先连接网络，在使用本软件。")},
                          Case{"no_document", gbk("获取软件信息失败，软件无法正常使用。")}}) {
        testing::RefusingPort refused;
        if (std::string(c.name) == "offline") {
            setenv("VOKALIN_CONNECTIVITY_URL", ("http://" + refused.host_and_port()).c_str(), 1);
        } else {
            setenv("VOKALIN_CONNECTIVITY_URL", services_.http.url("/generate_204").c_str(), 1);
            services_.primary("");
        }
        messages_.clear();
        create_globals();
        EXPECT_EQ(start_routine(), nullptr) << c.name;
        EXPECT_EQ(globals().quit_requested, 1) << c.name;
        EXPECT_EQ(messages_, std::vector<std::string>{gbk("错误提示") + "|" + c.message}) << c.name;
        exit_cleanup();
    }
}

// What a check looks like from the screen: whether the connecting window
// showed, when, with what, and how long start-up took after 取消.
struct ConnectingSeen {
    bool shown = false;
    std::chrono::milliseconds shown_after{};
    QString text, button;
    bool still_open = false;  // when start-up returned
};

// Runs start_routine, looking for the connecting window every 20 ms from its
// own event loop; click_cancel presses 取消 once the window is there.
std::pair<std::unique_ptr<QWidget>, ConnectingSeen> start_watching(bool click_cancel) {
    ConnectingSeen seen;
    const auto started = std::chrono::steady_clock::now();
    const auto connecting = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QString::fromUtf8("连接窗口") && w->isVisible()) return w;
        }
        return static_cast<QWidget*>(nullptr);
    };
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* window = connecting();
        if (window == nullptr || seen.shown) return;
        seen.shown = true;
        seen.shown_after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (auto* label = window->findChild<QLabel*>()) seen.text = label->text();
        auto* cancel = window->findChild<QPushButton*>(QString::fromUtf8("按钮_取消"));
        if (cancel != nullptr) seen.button = cancel->text();
        if (click_cancel && cancel != nullptr) cancel->click();
    });
    look.start();
    std::unique_ptr<QWidget> first = start_routine();
    look.stop();
    seen.still_open = connecting() != nullptr;
    return {std::move(first), seen};
}

// A server that takes the connection and never answers held start-up for
// seconds without a sign; now a window says the program is connecting, and
// 取消 ends it as a missing connection does.
TEST_F(StartUp, ASlowCheckShowsThatItIsConnecting) {
    services_.change_answer("/generate_204",
                            [](testing::ScriptedResponse& r) { r.never_answer = true; });
    create_globals();
    const auto started = std::chrono::steady_clock::now();
    auto [window, seen] = start_watching(true);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(window, nullptr);
    ASSERT_TRUE(seen.shown);
    EXPECT_GE(seen.shown_after, std::chrono::milliseconds(950));
    EXPECT_EQ(seen.text, QString::fromUtf8("正在连接服务器…"));
    EXPECT_EQ(seen.button, QString::fromUtf8("取消"));
    EXPECT_FALSE(seen.still_open);
    // ended soon after the click, not when the request gave up
    EXPECT_LT(took, seen.shown_after + std::chrono::seconds(3));
    EXPECT_EQ(globals().quit_requested, 1);
    EXPECT_EQ(messages_, std::vector<std::string>{
                             gbk("错误提示|本软件需要联网使用，请先连接网络，在使用本软件。")});
}

// The window closes by itself when the check ends, and none shows for a
// check that is over within the second.
TEST_F(StartUp, TheConnectingWindowClosesWhenTheCheckEnds) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;  // of the primary copy's answer
        bool shown;
    };
    for (const Case& c : {Case{"slow", std::chrono::milliseconds(1500), true},
                          Case{"quick", std::chrono::milliseconds(0), false}}) {
        services_.change_answer("/raw/vokalin.txt",
                                [&c](testing::ScriptedResponse& r) { r.delay = c.delay; });
        create_globals();
        auto [window, seen] = start_watching(false);
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
        EXPECT_EQ(seen.shown, c.shown) << c.name;
        EXPECT_FALSE(seen.still_open) << c.name;
        EXPECT_TRUE(messages_.empty()) << c.name;
        window.reset();
        exit_cleanup();
    }
}

// The window learns that the libraries are loaded however the loading began:
// by its own start, or by a caller that waited for the libraries before.
TEST_F(StartUp, TheLoadedCallComesWhoeverStartedTheLoading) {
    struct Case {
        const char* name;
        bool waited_before;
    };
    for (const Case& c : {Case{"started by the call", false}, Case{"over before the call", true}}) {
        create_globals();
        if (c.waited_before) wait_for_libraries();
        int calls = 0;
        bool on_gui_thread = false;
        globals().libraries->start([&] {
            ++calls;
            on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_EQ(calls, 0) << c.name << ": queued for the GUI thread";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_TRUE(on_gui_thread) << c.name;
        exit_cleanup();
    }
}

TEST_F(StartUp, RefusesATemporaryFolderOthersCanWrite) {
    chmod(temp_.c_str(), 0777);
    create_globals();
    EXPECT_NE(library_problems().find("其他用户可以写入"), std::string::npos) << library_problems();
    EXPECT_FALSE(fs::exists(temp_ / "msc.dll"));
    std::unique_ptr<QWidget> window = start_routine();
    ASSERT_NE(window, nullptr);
    // said over the window, once it is drawn and the libraries have been tried
    EXPECT_TRUE(messages_.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (messages_.empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].substr(0, messages_[0].find('|')), gbk("错误提示"));
    EXPECT_NE(messages_[0].find(gbk("其他用户可以写入")), std::string::npos);
    // play/save starts no job that would save a file without a sound
    auto* play = window->findChild<QPushButton*>(QString::fromUtf8("超级按钮1"));
    ASSERT_NE(play, nullptr);
    play->click();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], gbk("提示信息|语音或音频组件无法使用，不能播放和保存。"));
    EXPECT_TRUE(play->isEnabled());
    window.reset();
}

}  // namespace
}  // namespace vokalin

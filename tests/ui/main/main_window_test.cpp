// Drives the real main window offscreen, with the speech and audio stand-ins.

#include "ui/main/main_window.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "audio/audio_player.h"
#include "platform/library_placement.h"
#include "platform/platform.h"
#include "speech/speech_engine.h"
#include "speech/wav_container.h"
#include "tests/support/file_helpers.h"
#include "tests/support/qt_wait.h"
#include "tests/support/remove_at_exit.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "ui/main/library_readiness.h"
#include "ui/main/status_bar.h"
#include "ui/main/super_button.h"
#include "ui/main/translations.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

// Object names, captions and messages in these tests are UTF-8 literals.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Reads the file's raw bytes; a missing file gives an empty string, since the stream simply fails.
std::string test_read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One process-wide audio device and speech engine, as in the program.
struct Shared {
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<SpeechEngine> speech_engine;
};
// Built once on first use and kept for the whole run, so every test shares one player and one
// started engine. The libraries are copied into a fresh folder, readable only by the owner, and
// that folder is set as the library directory before either object is made.
Shared& shared() {
    static Shared s = [] {
        // The program loads libraries only from a folder private to the user.
        std::string pattern = (fs::temp_directory_path() / "vokalin-libs-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why pattern is a mutable std::string.
        const fs::path folder = mkdtemp(pattern.data());
        test::remove_at_exit(folder);
        for (const char* name : {"bass.dll", "msc.dll"}) {
            fs::copy_file(fs::path(VOKALIN_STANDIN_DIR) / name, folder / name);
            fs::permissions(folder / name, fs::perms::owner_all);
        }
        platform::set_library_directory(folder);
        Shared made;
        made.player = std::make_unique<AudioPlayer>();
        // The engine is given an AudioPlayer of its own, separate from made.player.
        made.speech_engine = std::make_unique<SpeechEngine>(std::make_unique<AudioPlayer>());
        made.speech_engine->start();
        return made;
    }();
    return s;
}

// Each test gets a run folder named by process id and test name, with the portable folders inside
// it. Handlers are installed that record message boxes and open requests instead of showing or
// launching anything.
class MainWindowTest : public ::testing::Test {
  protected:
    // The run folder is removed first, so files from an earlier run of the same test cannot affect
    // this one.
    void SetUp() override {
        run_dir_ = fs::temp_directory_path() /
                   ("vokalin-window-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(run_dir_);
        fs::create_directories(run_dir_);
        folders_ = platform::portable_folders(run_dir_);
        // Each message records whether it had an owner widget and whether the job was working
        // while the box was up. window_ is null until a window exists, hence the check.
        previous_handler_ =
            set_message_handler([this](QWidget* owner, const QString& title, const QString& text) {
                messages_.push_back(
                    {title, text, owner != nullptr, window_ && window_->pipeline().working()});
            });
        // Returns true, so the window takes the target as opened; each call is logged as "verb
        // target".
        previous_open_ =
            platform::set_open_handler([this](const std::string& target, const std::string& verb) {
                opened_.push_back(verb + " " + target);
                return true;
            });
    }

    // The window is destroyed while the recording handlers are still installed, and only then are
    // the previous ones put back.
    void TearDown() override {
        window_.reset();
        set_message_handler(previous_handler_);
        platform::set_open_handler(previous_open_);
        fs::remove_all(run_dir_);
    }

    // Builds the window from the shared engine and player plus this fixture's state. Tests can
    // therefore set remote_config_, folders_ or the playback state before calling it.
    MainWindow& open_window(const fs::path& settings_file = {}) {
        Shared& s = shared();
        MainWindowContext context{*s.speech_engine, *s.player,  playback_, remote_config_,
                                  current_version_, "a3c71d2e", folders_};
        context.libraries = &libraries_;
        context.settings_file = settings_file;
        window_ = std::make_unique<MainWindow>(std::move(context));
        // on_created runs after construction. The engine login follows it, so the window exists
        // before the login takes place.
        window_->on_created();
        // the libraries were loaded before the window: the login is the test's
        s.speech_engine->login("a3c71d2e");
        return *window_;
    }

    // Finds a child by object name; null when there is none.
    template <typename T>
    T* control(const char* name) {
        return window_->findChild<T*>(q(name));
    }

    QString status(int part) { return control<StatusBar>("状态条1")->part_text(part); }
    void set_text(const std::string& gbk_text) {
        control<QPlainTextEdit>("编辑框1")->setPlainText(qstring_from_text(gbk_text));
    }
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    fs::path cache() const { return folders_.cache_folder; }
    fs::path output() const { return folders_.audio_folder / "音频文件.wav"; }
    // The status bar's first part shows this text once the job has saved everything.
    bool job_saved() { return status(0) == q("已经全部缓存到本地了"); }

    struct Message {
        QString title, text;
        bool owned;
        bool job_working;  // while the box was up
    };

    fs::path run_dir_;
    platform::ProgramFolders folders_;
    PlaybackState playback_;
    RemoteConfig remote_config_;
    std::string current_version_ = "3.00";
    // Loaded before the window; what keeps them from being used is the test's.
    struct Libraries : LibraryReadiness {
        std::string problems_text;
        void wait_until_ready() override {}
        std::string problems() override { return problems_text; }
    } libraries_;
    std::unique_ptr<MainWindow> window_;
    std::vector<Message> messages_;
    std::vector<std::string> opened_;
    MessageHandler previous_handler_;
    platform::OpenHandler previous_open_;
};

// Each GBK character is two bytes, so the 17-character sentence is repeated and cut at characters
// × 2 bytes. For example, 60 characters are 120 bytes: three whole sentences (102 bytes) and 18
// bytes more.
std::string chinese_text(int characters) {
    const std::string sentence = gbk("今天天气很好，我们一起去公园散步。");  // 17 characters
    std::string text;
    while (static_cast<int>(text.size()) < characters * 2) text += sentence;
    return text.substr(0, static_cast<std::size_t>(characters) * 2);
}

// remote_config_ is left empty here, so there is no official site. Every rectangle is a fixed
// pixel geometry.
TEST_F(MainWindowTest, ControlsFollowTheLayout) {
    MainWindow& w = open_window();
    EXPECT_EQ(w.windowTitle(), q("Vokalin文字转语音（基础版）"));
    struct Expected {
        const char* name;
        QRect geometry;
        const char* caption;
    };
    for (const Expected& e : {
             Expected{"超级按钮1", {384, 82, 96, 40}, "播放/保存"},
             Expected{"超级按钮2", {384, 142, 96, 40}, "暂停"},
             Expected{"超级按钮3", {384, 202, 96, 40}, "停止"},
             Expected{"超级按钮4", {384, 262, 96, 40}, "找到保存文件"},
             Expected{"超级按钮6", {392, 28, 90, 20}, "不使用语音提示"},
             Expected{"超级按钮5", {3, 0, 48, 24}, "官网"},
             Expected{"超级按钮7", {58, 0, 48, 24}, "更新"},
         }) {
        auto* b = control<QPushButton>(e.name);
        ASSERT_NE(b, nullptr) << e.name;
        EXPECT_EQ(b->geometry(), e.geometry) << e.name;
        EXPECT_EQ(b->text(), q(e.caption)) << e.name;
    }
    for (const Expected& e : {
             Expected{"标签1", {8, 14, 128, 24}, "发音人列表："},
             Expected{"标签2", {325, 19, 34, 16}, "语速："},
             Expected{"标签3", {407, 19, 34, 16}, "语调："},
             Expected{"标签4", {8, 48, 32, 16}, "音量："},
             Expected{"标签6", {364, 53, 56, 24}, "保存名称："},
             Expected{"标签8", {120, 0, 376, 24}, "提示："},
         }) {
        auto* l = control<QLabel>(e.name);
        ASSERT_NE(l, nullptr) << e.name;
        EXPECT_EQ(l->geometry(), e.geometry) << e.name;
        EXPECT_EQ(l->text(), q(e.caption)) << e.name;
    }
    // The marquee label starts as 55 blanks followed by the digits.
    EXPECT_EQ(control<QLabel>("标签9")->text(), QString(55, ' ') + "123456789");
    EXPECT_EQ(control<QLineEdit>("编辑框_语速")->text(), "50");
    EXPECT_EQ(control<QLineEdit>("编辑框_语调")->text(), "50");
    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), q("音频文件"));
    EXPECT_EQ(control<QGroupBox>("分组框1")->title(), q("语音设置"));
    EXPECT_EQ(control<QGroupBox>("分组框1")->geometry(), QRect(1, 304, 492, 80));
    EXPECT_EQ(control<QPlainTextEdit>("编辑框1")->geometry(), QRect(3, 24, 352, 286));
    auto* voices = control<QComboBox>("组合框1");
    // The voice list holds 17 entries and starts on the first.
    ASSERT_EQ(voices->count(), 17);
    EXPECT_EQ(voices->currentIndex(), 0);
    EXPECT_EQ(voices->itemText(0), q("普通话_小燕_青年女声"));
    EXPECT_EQ(voices->itemText(16), q("美式纯英文_John_青年男声"));
    auto* slider = control<QSlider>("滑块条1");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->tickInterval(), 10);
    EXPECT_EQ(status(2), q("版本3.00"));
    // no official site: its buttons stay hidden, the site label stays, part 1 stays empty
    EXPECT_FALSE(control<QPushButton>("超级按钮5")->isVisible());
    EXPECT_FALSE(control<QPushButton>("超级按钮7")->isVisible());
    EXPECT_TRUE(control<QLabel>("标签5")->isVisible());
    EXPECT_EQ(status(1), "");
    EXPECT_NE(w.findChild<QWidget*>(q("音频转换1")), nullptr);
}

// Setting an official site shows both site buttons, hides the site label and fills status part 1.
TEST_F(MainWindowTest, RemoteSettingsShowUp) {
    remote_config_.official_site = "https://vokalin.example/";
    remote_config_.announcement = gbk("欢迎使用");
    remote_config_.status_text = "ab" + gbk("中");
    open_window();
    EXPECT_TRUE(control<QPushButton>("超级按钮5")->isVisible());
    EXPECT_TRUE(control<QPushButton>("超级按钮7")->isVisible());
    EXPECT_FALSE(control<QLabel>("标签5")->isVisible());
    EXPECT_EQ(status(1), q("更多发音人请点击官网下载【可以加入配音版本】"));
    EXPECT_EQ(control<QPlainTextEdit>("编辑框1")->toPlainText(), q("欢迎使用"));
    // the marquee starts from 56 blanks and the text, then moves
    EXPECT_TRUE(wait_until(
        [&] { return control<QLabel>("标签9")->text() == QString(54, ' ') + q("ab中"); }, 2000));
    // The site button goes through the open handler with the "open" verb.
    click("超级按钮5");
    EXPECT_EQ(opened_, std::vector<std::string>{"open https://vokalin.example/"});
    window_->close();  // the close handler stops the marquee
    EXPECT_TRUE(window_->marquee_text().empty());
}

// Equal, lower, empty and non-numeric latest versions all count as not newer. Each gives the same
// message box, with no owner. Only "3.1", above "3.00", opens the update address.
TEST_F(MainWindowTest, UpdateCheckComparesVersions) {
    remote_config_.official_site = "https://vokalin.example/";
    remote_config_.update_address = "https://vokalin.example/new";
    open_window();
    for (const char* latest : {"3.00", "2.9", "", "x"}) {
        remote_config_.latest_version = latest;
        click("超级按钮7");
    }
    ASSERT_EQ(messages_.size(), 4u);
    for (const Message& m : messages_) {
        EXPECT_EQ(m.title, q("提示信息"));
        EXPECT_EQ(m.text, q("当前软件已是最新版本。"));
        EXPECT_FALSE(m.owned);
    }
    EXPECT_TRUE(opened_.empty());
    remote_config_.latest_version = "3.1";
    click("超级按钮7");
    EXPECT_EQ(opened_, std::vector<std::string>{"open https://vokalin.example/new"});
}

// The check box and the standard sound of all five buttons flip together on each click, so two
// clicks restore the start state.
TEST_F(MainWindowTest, StandardSoundToggleTwiceRestoresEverything) {
    open_window();
    auto* check = control<QCheckBox>("选择框2");
    const bool initial = check->isChecked();
    auto sounds = [&] {
        std::vector<bool> on;
        for (const char* name : {"超级按钮1", "超级按钮2", "超级按钮3", "超级按钮4", "超级按钮6"}) {
            on.push_back(control<SuperButton>(name)->standard_sound());
        }
        return on;
    };
    // Every button starts with the check box's state.
    EXPECT_EQ(sounds(), std::vector<bool>(5, initial));
    click("超级按钮6");
    EXPECT_EQ(check->isChecked(), !initial);
    EXPECT_EQ(sounds(), std::vector<bool>(5, !initial));
    click("超级按钮6");
    EXPECT_EQ(check->isChecked(), initial);
    EXPECT_EQ(sounds(), std::vector<bool>(5, initial));
}

// No audio folder exists at first, so the click gives an owned message and opens nothing.
TEST_F(MainWindowTest, AudioFolderButton) {
    open_window();
    // The folder does not exist yet, so a message appears instead of an open request.
    click("超级按钮4");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, q("提示信息"));
    EXPECT_EQ(messages_[0].text, q("没有音频文件！"));
    EXPECT_TRUE(messages_[0].owned);
    // Once the folder exists, the click asks for "explore" on it and adds no message.
    fs::create_directories(run_dir_ / "音频");
    click("超级按钮4");
    EXPECT_EQ(opened_, std::vector<std::string>{"explore " + (run_dir_ / "音频").string()});
    EXPECT_EQ(messages_.size(), 1u);
    // A desktop that cannot open the folder: its full path is shown instead.
    platform::set_open_handler([](const std::string&, const std::string&) { return false; });
    click("超级按钮4");
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].title, q("提示信息"));
    EXPECT_TRUE(messages_[1].owned);
    EXPECT_EQ(messages_[1].text, q("无法打开文件夹，音频文件保存在：\r\n") +
                                     QString::fromStdString((run_dir_ / "音频").string()));
}

// Without words to speak or without usable libraries no job starts, and the
// file saved before stays as it is.
TEST_F(MainWindowTest, NothingToSpeakOrNoLibrariesStartsNoJob) {
    // A non-empty problems string makes the libraries count as unusable.
    struct Case {
        const char* name;
        std::string text;
        std::string problems;
        const char* message;
    };
    const std::string saved_before = "saved before";
    open_window();
    for (const Case& c : {
             Case{"empty", "", "", "没有要朗读的文字！"},
             Case{"blanks and line breaks", " \r\n\t\r\n" + gbk("　"), "", "没有要朗读的文字！"},
             Case{"unusable libraries", gbk("你好"), "bass.dll: not a library",
                  "语音或音频组件无法使用，不能播放和保存。"},
         }) {
        // The same earlier output is written before each case, so a job that did start would
        // change it.
        fs::create_directories(output().parent_path());
        std::ofstream(output(), std::ios::binary) << saved_before;
        messages_.clear();
        libraries_.problems_text = c.problems;
        set_text(c.text);
        click("超级按钮1");
        ASSERT_EQ(messages_.size(), 1u) << c.name;
        EXPECT_EQ(messages_[0].title, q("提示信息")) << c.name;
        EXPECT_EQ(messages_[0].text, q(c.message)) << c.name;
        EXPECT_TRUE(messages_[0].owned) << c.name;
        EXPECT_EQ(status(0), "") << c.name;
        EXPECT_TRUE(control<QPushButton>("超级按钮1")->isEnabled()) << c.name;
        EXPECT_TRUE(control<QGroupBox>("分组框1")->isEnabled()) << c.name;
        EXPECT_EQ(playback_.job_thread, 0u) << c.name;
        EXPECT_FALSE(window_->pipeline().working()) << c.name;
        // 300 ms gives any job started in the background time to touch the file or make the cache.
        QTest::qWait(300);
        EXPECT_EQ(testing::bytes_of(output()), Bytes(saved_before.begin(), saved_before.end()))
            << c.name;
        EXPECT_FALSE(fs::exists(cache())) << c.name;
    }
}

// Once editing ends, by Enter or by leaving the box, the speed and pitch
// boxes show the level that the speech library is given.
TEST_F(MainWindowTest, SpeedAndPitchBoxesShowTheLevelInUse) {
    // The window must be active so that focus moves end editing in the boxes.
    MainWindow& window = open_window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* speed = control<QLineEdit>("编辑框_语速");
    auto* pitch = control<QLineEdit>("编辑框_语调");
    // as a user replaces the box's text
    const auto type = [](QLineEdit* box, const char* text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    };
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Values are clamped to 0..100 and rounded, so 33.6 becomes 34. Surrounding blanks and a plus
    // sign are accepted. Text with letters or an exponent, and an empty box, fall back to 50.
    for (const Case& c : {
             Case{"999", "100"},
             Case{"-7", "0"},
             Case{"abc", "50"},
             Case{"", "50"},
             Case{" 70 ", "70"},
             Case{"+30", "30"},
             Case{"33.6", "34"},
             Case{"1e3", "50"},
             Case{"100", "100"},
         }) {
        type(speed, c.typed);
        // Return ends editing for speed; for pitch, moving focus to speed ends it.
        QTest::keyClick(speed, Qt::Key_Return);
        EXPECT_EQ(speed->text().toStdString(), c.shown) << c.typed;

        type(pitch, c.typed);
        speed->setFocus();
        EXPECT_EQ(pitch->text().toStdString(), c.shown) << c.typed;

        // The settings handed to the speech library carry the same strings the boxes show.
        const VoiceSettings settings = window.voice_settings();
        EXPECT_EQ(settings.speed, c.shown) << c.typed;
        EXPECT_EQ(settings.pitch, c.shown) << c.typed;
    }
}

// A plain newline typed in the box is read back as CR LF.
TEST_F(MainWindowTest, TheTextIsReadAsTypedEvenBetweenKeystrokes) {
    MainWindow& window = open_window();
    set_text("ab\ncd");
    EXPECT_EQ(window.text(), "ab\r\ncd");
    // typed just now: the GUI thread reads it at once, other threads once typing pauses
    auto* box = control<QPlainTextEdit>("编辑框1");
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, "ef");
    EXPECT_EQ(window.text(), "ab\r\ncdef");
    QTest::keyClicks(box, "g");
    EXPECT_TRUE(wait_until(
        [&] {
            // std::async reads the text from another thread, which sees new keystrokes only once
            // typing pauses, so it is polled until it matches.
            return std::async(std::launch::async, [&] { return window.text(); }).get() ==
                   "ab\r\ncdefg";
        },
        5000));
}

// Names that are empty or all blanks fall back to the default name. The audio folder is removed
// first in each round.
TEST_F(MainWindowTest, EmptyOrBlankNamesSaveUnderTheDefaultName) {
    open_window();
    set_text("a");
    for (const char* name : {"", "   ", "\xE3\x80\x80 \t"}) {
        fs::remove_all(run_dir_ / "音频");
        control<QLineEdit>("编辑框2")->setText(q(name));
        click("超级按钮1");
        ASSERT_TRUE(wait_until([&] { return fs::exists(output()); }, 20000)) << name;
        ASSERT_TRUE(
            wait_until([&] { return control<QPushButton>("超级按钮1")->isEnabled(); }, 5000));
        // Exactly one file means nothing was saved under another name.
        EXPECT_EQ(std::distance(fs::directory_iterator(run_dir_ / "音频"), {}), 1) << name;
    }
    EXPECT_TRUE(messages_.empty());
}

// Runs only in a process of its own whose audio driver cannot open a device
// (see CMakeLists.txt).
TEST_F(MainWindowTest, DISABLED_WithoutASoundDeviceTheWindowSaysSoOnceAndStillSaves) {
    // The DISABLED_ prefix keeps gtest from running this unless asked. The first assertion checks
    // that this process really has no sound device. Across two jobs the message must appear only
    // once.
    ASSERT_FALSE(shared().speech_engine->sound_device_open());
    open_window();
    for (const char* name : {"甲", "乙"}) {
        set_text(gbk("今天天气很好。"));
        control<QLineEdit>("编辑框2")->setText(q(name));
        click("超级按钮1");
        const fs::path saved = run_dir_ / "音频" / (std::string(name) + ".wav");
        ASSERT_TRUE(wait_until([&] { return fs::exists(saved); }, 20000)) << name;
        ASSERT_TRUE(
            wait_until([&] { return control<QPushButton>("超级按钮1")->isEnabled(); }, 5000));
        // More than the 44-byte WAV header, so audio was written even without a device.
        EXPECT_GT(fs::file_size(saved), 44u) << name;
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, q("提示信息"));
    EXPECT_EQ(messages_[0].text, q("无法打开声音设备，音频仍会保存到文件。"));
    EXPECT_TRUE(messages_[0].owned);
}

TEST_F(MainWindowTest, LongNamesSaveAndOneTooLongIsRefusedBeforeTheJob) {
    open_window();
    set_text("a");
    // pathconf gives the longest file name the run folder's file system allows.
    const long name_max = pathconf(run_dir_.c_str(), _PC_NAME_MAX);
    // Four bytes are left for ".wav", so this is the longest name that still fits; one byte more
    // must be refused.
    const std::string longest(static_cast<std::size_t>(name_max) - 4, 'a');
    control<QLineEdit>("编辑框2")->setText(QString::fromStdString(longest));
    click("超级按钮1");
    const fs::path saved = run_dir_ / "音频" / (longest + ".wav");
    ASSERT_TRUE(wait_until([&] { return fs::exists(saved); }, 20000));
    ASSERT_TRUE(wait_until([&] { return control<QPushButton>("超级按钮1")->isEnabled(); }, 5000));
    EXPECT_TRUE(messages_.empty());

    const std::string too_long = longest + "b";
    control<QLineEdit>("编辑框2")->setText(QString::fromStdString(too_long));
    // The refusal is checked straight after the click, without waiting, because it comes before
    // any job starts.
    click("超级按钮1");
    // at once, and no job is started
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, q("提示信息"));
    EXPECT_TRUE(messages_[0].owned);
    const QString full_path = QString::fromStdString((run_dir_ / "音频" / too_long).string());
    EXPECT_EQ(messages_[0].text, q("无法保存音频文件：文件名太长\r\n") + full_path + ".wav");
    EXPECT_EQ(playback_.job_thread, 0u);
    EXPECT_TRUE(control<QPushButton>("超级按钮1")->isEnabled());
    // The folder still holds only the first file.
    EXPECT_EQ(std::distance(fs::directory_iterator(run_dir_ / "音频"), {}), 1);
}

TEST_F(MainWindowTest, AnOutputThatCannotBeSavedIsRefusedBeforeTheJob) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& run_dir)> prepare;
        const char* reason;
        bool prepare_needs_sys = false;
    };
    // Each case makes the audio folder or file impossible to create and names the reason expected
    // in the message.
    const Case cases[] = {
        // The kernel's own folder: nobody may make the audio folder in it, root included.
        {"a run folder that cannot be written",
         [](const fs::path& run_dir) {
             fs::remove_all(run_dir);
             fs::create_directory_symlink("/sys/kernel", run_dir);
         },
         "文件夹没有写入权限", true},
        {"a folder of the file's name",
         [](const fs::path& run_dir) { fs::create_directories(run_dir / "音频" / "音频文件.wav"); },
         "同名的文件夹已经存在"},
        {"a file where the audio folder goes",
         [](const fs::path& run_dir) { std::ofstream(run_dir / "音频") << "x"; },
         "文件夹的位置上已有同名的文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The symlink case is skipped where /sys/kernel does not exist.
        if (c.prepare_needs_sys && !fs::is_directory("/sys/kernel")) continue;
        // The old window is destroyed before the run folder is rebuilt and prepared, and a new
        // window opens on the prepared folder.
        window_.reset();
        messages_.clear();
        fs::remove_all(run_dir_);
        fs::create_directories(run_dir_);
        c.prepare(run_dir_);
        open_window();
        set_text("a");
        click("超级按钮1");
        ASSERT_EQ(messages_.size(), 1u);
        // The message starts with the reason and a CR LF and ends with the output path.
        EXPECT_TRUE(messages_[0].text.startsWith(q("无法保存音频文件：") + q(c.reason) + "\r\n"))
            << messages_[0].text.toStdString();
        EXPECT_TRUE(messages_[0].text.endsWith(q("/音频/音频文件.wav")))
            << messages_[0].text.toStdString();
        EXPECT_EQ(playback_.job_thread, 0u);
        EXPECT_TRUE(control<QPushButton>("超级按钮1")->isEnabled());
    }
}

// Part files whose names carry a process id that is gone are removed when the window opens. Those
// of this live process, and the finished file, stay.
TEST_F(MainWindowTest, PartFilesOfAKilledRunAreRemovedAtStart) {
    const pid_t child = fork();
    // The child exits at once, so its pid belongs to no running process. _exit skips the parent's
    // atexit handlers and stream flushing in the copy.
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string killed = ".vokalin-" + std::to_string(child) + "-job1.part";
    const std::string running = ".vokalin-" + std::to_string(getpid()) + "-job1.part";
    const fs::path audio = run_dir_ / "音频";
    fs::create_directories(audio);
    // The "-64" file shows that a suffix after ".part" is removed along with the rest.
    for (const std::string& name : {killed, killed + "-64", running, std::string("音频文件.wav")}) {
        std::ofstream(audio / name) << "x";
    }
    open_window();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(audio)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{running, "音频文件.wav"}));
}

TEST_F(MainWindowTest, PauseKeepsThePositionAndPlaySaveResumes) {
    open_window();
    set_text(chinese_text(60));
    click("超级按钮1");
    // 16000 bytes is half a second of audio (see the segment-join test), so the stream has really
    // been playing.
    ASSERT_TRUE(wait_until(
        [&] {
            const StreamHandle s = playback_.current_stream;
            return s != 0 && shared().player->get_position(s) > 16000;
        },
        20000));
    const StreamHandle stream = playback_.current_stream;
    click("超级按钮2");
    EXPECT_EQ(status(0), q("暂停播放状态"));
    EXPECT_TRUE(playback_.paused);
    EXPECT_TRUE(control<QPushButton>("超级按钮1")->isEnabled());
    // The position recorded at pause must match the stream's, which then stays put for 300 ms.
    const std::int64_t saved = playback_.paused_position;
    EXPECT_GT(saved, 0);
    EXPECT_EQ(shared().player->is_active(stream), 3);
    QTest::qWait(300);  // a paused stream does not move
    EXPECT_EQ(shared().player->get_position(stream), saved);

    // Resuming reuses the same job and stream, and play/save is disabled again while it plays.
    const std::uint64_t job = playback_.job_thread;
    click("超级按钮1");
    EXPECT_FALSE(playback_.paused);
    EXPECT_EQ(playback_.job_thread, job);  // no new job
    EXPECT_EQ(playback_.current_stream, stream);
    EXPECT_EQ(shared().player->is_active(stream), 1);
    EXPECT_GE(shared().player->get_position(stream), saved);
    EXPECT_FALSE(control<QPushButton>("超级按钮1")->isEnabled());
    // Stopping ends the job and playback before the fixture destroys the window.
    click("超级按钮3");
}

TEST_F(MainWindowTest, StopFromPauseLetsPlaySaveStartAgain) {
    open_window();
    set_text(chinese_text(40));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playback_.current_stream != 0; }, 20000));
    click("超级按钮2");
    click("超级按钮3");
    EXPECT_EQ(status(0), q("已经停止播放"));
    EXPECT_TRUE(control<QPushButton>("超级按钮1")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("分组框1")->isEnabled());
    // The cache is removed within 2 s of the stop.
    ASSERT_TRUE(wait_until([&] { return !fs::exists(cache()); }, 2000));
    // play/save starts a new job instead of resuming the freed stream
    const std::uint64_t stopped_job = playback_.job_thread;
    // The stopped job's id is kept so that the new job can be told apart from it.
    click("超级按钮1");
    EXPECT_NE(playback_.job_thread, 0u);
    EXPECT_NE(playback_.job_thread, stopped_job);
    ASSERT_TRUE(wait_until([&] { return playback_.current_stream != 0; }, 30000));
    click("超级按钮3");
}

// Every segment file as it is now (they are written whole, then renamed in).
std::map<int, Bytes> segment_files(const fs::path& cache) {
    // Keyed by segment number, so iterating the map runs in numeric order.
    std::map<int, Bytes> segments;
    std::error_code ec;
    // The error_code form of directory_iterator does not throw, so a missing cache gives an empty
    // map. Only names made entirely of digits are segment files.
    for (const auto& entry : fs::directory_iterator(cache, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        segments[std::stoi(name)] = testing::bytes_of(entry.path());
    }
    return segments;
}

// True only once the current stream's position is past 0, that is, sound has started.
bool playing_now(PlaybackState& playback) {
    const StreamHandle s = playback.current_stream;
    return s != 0 && shared().player->get_position(s) > 0;
}

// Pause with nothing playing holds nothing: the next text plays and its
// player ends as usual.
TEST_F(MainWindowTest, PauseWithNothingPlayingChangesNothing) {
    // First pass: nothing has played yet. Second pass: a job is started and stopped before pause
    // is pressed.
    open_window();
    set_text(chinese_text(10));
    for (const bool after_stop : {false, true}) {
        if (after_stop) {
            click("超级按钮1");
            ASSERT_TRUE(wait_until([&] { return playback_.current_stream != 0; }, 20000));
            click("超级按钮3");
        }
        const QString before = status(0);
        click("超级按钮2");
        EXPECT_EQ(status(0), before) << after_stop;
        EXPECT_FALSE(playback_.paused) << after_stop;
        click("超级按钮1");
        EXPECT_TRUE(wait_until([&] { return playing_now(playback_); }, 20000)) << after_stop;
        // The cache being gone and play/save being enabled together mean the job and its player
        // have both ended.
        ASSERT_TRUE(wait_until(
            [&] { return !fs::exists(cache()) && control<QPushButton>("超级按钮1")->isEnabled(); },
            30000))
            << after_stop;
        EXPECT_TRUE(control<QGroupBox>("分组框1")->isEnabled()) << after_stop;
    }
}

// A job stopped just before play/save can report the end of its playback after
// the new job has started: the buttons stay with the new job.
TEST_F(MainWindowTest, ALateEndOfAStoppedJobLeavesTheNewJobsButtons) {
    open_window();
    set_text(chinese_text(10));
    click("超级按钮1");
    ASSERT_FALSE(control<QPushButton>("超级按钮1")->isEnabled());
    // what the stopped job's player says as it ends, on its own thread
    std::thread late([&] { static_cast<JobHost&>(*window_).player_finished(); });
    // player_finished is called through the JobHost base on another thread, as a player ending
    // would call it.
    late.join();
    // processEvents runs whatever that call queued for the GUI thread before the buttons are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(control<QPushButton>("超级按钮1")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("分组框1")->isEnabled());
    click("超级按钮3");
    EXPECT_TRUE(wait_until([&] { return control<QPushButton>("超级按钮1")->isEnabled(); }, 30000));
}

// Paused before its first segment sounded, a job is replaced by a new one on
// play/save: the new one plays.
TEST_F(MainWindowTest, ANewJobStartsUnpaused) {
    open_window();
    set_text(chinese_text(10));
    click("超级按钮1");
    click("超级按钮2");
    // If a stream already existed, the first segment was playing before pause, and the case under
    // test did not happen.
    ASSERT_EQ(playback_.current_stream, 0u) << "the first segment was ready at once";
    EXPECT_EQ(status(0), q("暂停播放状态"));
    click("超级按钮1");
    EXPECT_TRUE(wait_until([&] { return playing_now(playback_); }, 20000));
    EXPECT_FALSE(playback_.paused);
    click("超级按钮3");
}

TEST_F(MainWindowTest, LongTextPlaysWhileSynthesizingAndIsSavedWhole) {
    open_window();
    set_text(chinese_text(2000));
    click("超级按钮1");

    // Sound reaches the device while the job is still working.
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    EXPECT_FALSE(job_saved());
    EXPECT_TRUE(fs::exists(cache() / "1"));

    // The first segment plays for over a minute: when the job has saved the
    // whole text, every segment file is still in the cache.
    ASSERT_TRUE(wait_until([&] { return fs::exists(output()) && job_saved(); }, 120000));
    EXPECT_TRUE(control<QPushButton>("超级按钮4")->isEnabled());
    // Read as soon as the job has saved, while the first segment still plays, so none of the files
    // has been deleted yet.
    std::map<int, Bytes> segments = segment_files(cache());
    ASSERT_GE(segments.size(), 5u);
    Bytes all;
    // Segments are numbered from 1 with no gaps. Each one's data after its 44-byte header is
    // appended, and all of it wrapped in one WAV must equal the output byte for byte.
    for (int k = 1; k <= static_cast<int>(segments.size()); ++k) {
        ASSERT_TRUE(segments.count(k)) << "segment " << k << " missing";
        ASSERT_GT(segments[k].size(), 44u);
        all.insert(all.end(), segments[k].begin() + 44, segments[k].end());
    }
    // wrap_wav adds one header in front of the joined data.
    EXPECT_EQ(testing::bytes_of(output()), wrap_wav(all));
    click("超级按钮3");
}

// While a long text is made the status bar's middle part and the title show
// how far it is; the status texts stay where they were, and everything comes
// back once the file is saved.
TEST_F(MainWindowTest, ProgressShowsWhileALongJobWorks) {
    // The title is kept so that its return once saving is done can be checked.
    MainWindow& w = open_window();
    const QString title = w.windowTitle();
    set_text(chinese_text(2000));
    click("超级按钮1");
    // Progress shows in status part 1 and starts with the first segment counted.
    ASSERT_TRUE(wait_until([&] { return status(1).startsWith(q("进度 1/")); }, 60000));
    EXPECT_EQ(status(0), q("正在工作中请稍后......"));
    EXPECT_TRUE(status(1).contains(q("约剩 "))) << status(1).toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(q("% - ") + title)) << w.windowTitle().toStdString();
    click("超级按钮3");
    EXPECT_EQ(status(0), q("已经停止播放"));
    // the stopped job goes on saving, and says how far it is
    ASSERT_TRUE(wait_until([&] { return fs::exists(output()); }, 120000));
    // The title loses its percent prefix once the stopped job has saved.
    ASSERT_TRUE(wait_until([&] { return w.windowTitle() == title; }, 5000));
    EXPECT_EQ(status(1), "");
}

// Picks MP3 with subtitles. The .lrc file appearing marks the job's end. The .mp3 and .srt must be
// there as well, and no .wav.
TEST_F(MainWindowTest, TheFormatAndSubtitlesChosenAreSaved) {
    open_window();
    auto* formats = control<QComboBox>("组合框_保存格式");
    auto* subtitles = control<QCheckBox>("选择框_字幕");
    ASSERT_NE(formats, nullptr);
    ASSERT_NE(subtitles, nullptr);
    EXPECT_EQ(formats->currentText(), "WAV");
    EXPECT_FALSE(subtitles->isChecked());
    formats->setCurrentIndex(formats->findText("MP3"));
    subtitles->setChecked(true);
    set_text(gbk("今天天气很好。我们一起去公园散步吧！"));
    click("超级按钮1");
    const fs::path folder = run_dir_ / "音频";
    // The .lrc file appearing is what the test waits on before it checks the other outputs.
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder / "音频文件.lrc"); }, 60000));
    click("超级按钮3");
    SF_INFO info{};
    SNDFILE* mp3 = sf_open((folder / "音频文件.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(mp3, nullptr);
    sf_close(mp3);
    EXPECT_EQ(info.format, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    EXPECT_GT(info.frames, 16000);
    // gbk() turned the typed text into GBK, but the .srt is searched with the plain UTF-8 literal,
    // so subtitles are written as UTF-8.
    const std::string srt = test_read_text(folder / "音频文件.srt");
    // The first cue is numbered 1 and starts within the first ten seconds.
    EXPECT_TRUE(srt.starts_with("1\r\n00:00:0")) << srt;
    EXPECT_NE(srt.find("\r\n2\r\n"), std::string::npos) << srt;
    EXPECT_NE(srt.find("我们一起去公园散步吧！"), std::string::npos) << srt;
    EXPECT_FALSE(fs::exists(folder / "音频文件.wav"));
}

// The choices come back in the next window; the text does not. A damaged
// file opens the window with the defaults.
TEST_F(MainWindowTest, ChoicesAreRememberedBetweenRuns) {
    // The settings file lies in folders that do not exist yet under the run folder.
    const fs::path settings = run_dir_ / "config" / "vokalin" / "vokalin.ini";
    open_window(settings);
    control<QComboBox>("组合框1")->setCurrentIndex(3);
    auto* speed = control<QLineEdit>("编辑框_语速");
    speed->setText("70");
    // setText alone does not emit editingFinished, so it is emitted as the end of typing would
    // emit it.
    emit speed->editingFinished();
    control<QSlider>("滑块条1")->setValue(20);
    auto* name = control<QLineEdit>("编辑框2");
    name->setText(q("第一章"));
    emit name->editingFinished();
    control<QComboBox>("组合框_保存格式")->setCurrentIndex(1);
    control<QCheckBox>("选择框_字幕")->setChecked(true);
    set_text(gbk("不保存的文字"));
    // Destroying the window is what must leave the settings file on disk.
    window_.reset();
    ASSERT_TRUE(fs::exists(settings));
    // The edit box text must not appear in the file in its UTF-8 form.
    EXPECT_EQ(test_read_text(settings).find(to_utf8(gbk("不保存的文字"))), std::string::npos);

    open_window(settings);
    EXPECT_EQ(control<QComboBox>("组合框1")->currentIndex(), 3);
    EXPECT_EQ(control<QLineEdit>("编辑框_语速")->text(), "70");
    EXPECT_EQ(control<QLineEdit>("编辑框_语调")->text(), "50");
    EXPECT_EQ(control<QSlider>("滑块条1")->value(), 20);
    EXPECT_EQ(control<QLineEdit>("编辑框2")->text(), q("第一章"));
    EXPECT_EQ(control<QComboBox>("组合框_保存格式")->currentText(), "MP3");
    EXPECT_TRUE(control<QCheckBox>("选择框_字幕")->isChecked());
    EXPECT_EQ(window_->voice_settings().voice, 3);
    EXPECT_EQ(window_->output_choice().format, AudioFormat::MP3);
    window_.reset();

    // Four bytes, including a zero, make a file no settings reader can use; the window must still
    // open, with its defaults.
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << std::string("\xFF\0[\x01", 4);
    open_window(settings);
    EXPECT_EQ(control<QComboBox>("组合框1")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>("组合框_保存格式")->currentText(), "WAV");
}

TEST_F(MainWindowTest, ADroppedTextFileIsLoadedOrRefusedWithItsReason) {
    open_window();
    auto* box = control<QPlainTextEdit>("编辑框1");
    // Enter, move and drop are sent to the viewport in that order, as a real drag would deliver
    // them, because the viewport is the widget that takes drops for QPlainTextEdit.
    const auto drop = [&](const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &enter);
        QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &move);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &event);
    };
    std::ofstream(run_dir_ / "gbk.txt", std::ios::binary) << gbk("从文件载入的文字。");
    drop(run_dir_ / "gbk.txt");
    EXPECT_EQ(box->toPlainText(), q("从文件载入的文字。"));
    EXPECT_TRUE(messages_.empty());

    // \xE9 followed by a blank is valid neither as GBK nor as UTF-8, so the encoding cannot be
    // told.
    std::ofstream(run_dir_ / "latin1.txt", std::ios::binary) << "caf\xE9 au lait";
    drop(run_dir_ / "latin1.txt");
    EXPECT_EQ(box->toPlainText(), q("从文件载入的文字。")) << "the text stays";
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(q("无法识别文件的编码")))
        << messages_[0].text.toStdString();
    EXPECT_TRUE(messages_[0].text.contains("latin1.txt"));
}

// Ctrl+Return starts play/save without inserting a line break, and Escape stops it. F1 shows the
// about box, which names the license and the audio folder.
TEST_F(MainWindowTest, KeysPlayStopAndTellAbout) {
    MainWindow& w = open_window();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    set_text(gbk("快捷键。"));
    QTest::keyClick(control<QPlainTextEdit>("编辑框1"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(status(0), q("正在工作中请稍后......"));
    EXPECT_EQ(control<QPlainTextEdit>("编辑框1")->toPlainText(), q("快捷键。"))
        << "no line break typed";
    QTest::keyClick(control<QPlainTextEdit>("编辑框1"), Qt::Key_Escape);
    EXPECT_EQ(status(0), q("已经停止播放"));
    // The job is allowed to finish before F1, so the about box is the only message.
    ASSERT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 30000));
    QTest::keyClick(&w, Qt::Key_F1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, q("关于"));
    EXPECT_TRUE(messages_[0].text.contains("GPL-3.0-or-later"));
    EXPECT_TRUE(messages_[0].text.contains(QString::fromStdString((run_dir_ / "音频").string())));
}

TEST_F(MainWindowTest, StopEndsPlaybackAtOnceAndTheOutputStillAppears) {
    open_window();
    set_text(chinese_text(2000));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    ASSERT_FALSE(job_saved());

    // The clock covers the stop click and the wait below; all of it must take under 400 ms.
    QElapsedTimer stop_clock;
    stop_clock.start();
    click("超级按钮3");
    // The player has ended (it clears the stream) and deleted the cache; the
    // job, still working, may already have made the folder again for its next file.
    ASSERT_TRUE(wait_until(
        [&] { return playback_.current_stream == 0 && !fs::exists(cache() / "1"); }, 2000));
    EXPECT_LT(stop_clock.elapsed(), 400);
    EXPECT_EQ(status(0), q("已经停止播放"));
    EXPECT_EQ(playback_.job_thread, 0u);

    // The job runs on and saves the whole text.
    ASSERT_TRUE(wait_until([&] { return fs::exists(output()) && job_saved(); }, 120000));
    // More than a minute of audio: a 44-byte header plus 60 × 32000 bytes, the rate at which 16000
    // bytes is half a second.
    EXPECT_GT(testing::bytes_of(output()).size(), 44u + 32000u * 60);
}

// The saved file depends on the text and the settings alone: jobs with other
// texts and voices in between, in the same process, change nothing.
TEST_F(MainWindowTest, TheSameTextAndSettingsSaveTheSameBytes) {
    open_window();
    // Each save waits for the job to save and stop. It then reads the output and removes it, so
    // the next call reads a file of its own.
    const auto save = [&](const std::string& text, int voice, const char* speed) {
        control<QComboBox>("组合框1")->setCurrentIndex(voice);
        control<QLineEdit>("编辑框_语速")->setText(q(speed));
        set_text(text);
        click("超级按钮1");
        EXPECT_TRUE(wait_until([&] { return job_saved(); }, 60000));
        click("超级按钮3");
        EXPECT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 10000));
        const Bytes saved = testing::bytes_of(output());
        fs::remove(output());
        return saved;
    };
    const std::string text = chinese_text(800);
    const Bytes first = save(text, 0, "50");
    // 800 characters give over 30 seconds of audio.
    ASSERT_GT(first.size(), 44u + 32000u * 30);
    save(chinese_text(300), 14, "80");
    save(gbk("hello there"), 16, "50");
    // Between the two saves of this text, two other jobs run with other voices and speeds.
    const Bytes again = save(text, 0, "50");
    EXPECT_EQ(again.size(), first.size());
    EXPECT_TRUE(again == first) << "the same text and settings saved different bytes";
}

// Pressed just after segment 1 has ended, pause holds segment 2 where it is
// and resume plays it from there, not from somewhere later.
TEST_F(MainWindowTest, PauseAtASegmentJoinPausesTheNextSegment) {
    open_window();
    // The highest speed makes the first segment end sooner.
    control<QLineEdit>("编辑框_语速")->setText("100");
    set_text(chinese_text(800));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    const StreamHandle first = playback_.current_stream;
    AudioPlayer& player = *shared().player;
    // Any value other than 1 means the first stream has left the playing state, so pause comes
    // just at the join.
    ASSERT_TRUE(wait_until([&] { return player.is_active(first) != 1; }, 120000));
    click("超级按钮2");
    EXPECT_EQ(status(0), q("暂停播放状态"));
    // After 400 ms the player has moved on to segment 2, which must be held near its start.
    QTest::qWait(400);
    const StreamHandle second = playback_.current_stream;
    ASSERT_NE(second, first);
    EXPECT_EQ(player.is_active(second), 3) << "segment 2 plays on under the pause";
    const std::int64_t held = player.get_position(second);
    EXPECT_LT(held, 16000) << "more than half a second of segment 2 went by";
    QTest::qWait(200);
    EXPECT_EQ(player.get_position(second), held);

    click("超级按钮1");
    EXPECT_EQ(playback_.current_stream, second);
    EXPECT_EQ(player.is_active(second), 1);
    // Resume must continue from the held position, not from a later point.
    EXPECT_LT(player.get_position(second), held + 16000) << "resume skipped ahead";
    click("超级按钮3");
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing folder gives an empty list, because the error_code overload does not throw.
    for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
    return files;
}

TEST_F(MainWindowTest, PlaySaveAfterStopNeitherWaitsForNorLosesTheStoppedJob) {
    open_window();
    auto* name = control<QLineEdit>("编辑框2");
    name->setText(q("甲"));
    // 30000 characters take minutes to synthesize, so the first job is still working when it is
    // stopped.
    set_text(chinese_text(30000));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    click("超级按钮3");
    name->setText(q("乙"));
    set_text(chinese_text(60));

    QElapsedTimer clock;
    clock.start();
    // The new job must start playing within 2 s even though the stopped one is still working.
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 60000));
    EXPECT_LT(clock.elapsed(), 2000) << "the new job waited for the stopped one";

    // The new job saves its own text under its own name ...
    const fs::path second = run_dir_ / "音频" / "乙.wav";
    ASSERT_TRUE(wait_until([&] { return fs::exists(second); }, 60000));
    EXPECT_LT(testing::bytes_of(second).size(), 44u + 32000u * 60);
    // ... and the stopped job its whole text under the name it was stopped with.
    const fs::path first = run_dir_ / "音频" / "甲.wav";
    ASSERT_TRUE(wait_until([&] { return fs::exists(first); }, 240000));
    // More than 600 seconds of audio, since the stopped job saves its whole text.
    EXPECT_GT(fs::file_size(first), 44u + 32000u * 600);
    // Two files and nothing else: neither job may leave a part file behind.
    EXPECT_EQ(files_in(run_dir_ / "音频").size(), 2u) << "a temporary file is left";

    click("超级按钮3");
    ASSERT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 10000));
    EXPECT_FALSE(fs::exists(cache())) << "segment files are left behind";
}

TEST_F(MainWindowTest, QuickStopAndPlayPairsDoNotPileUp) {
    open_window();
    set_text(chinese_text(30000));
    // Five starts and stops of the same long text, all for the same output file.
    for (int i = 0; i < 5; ++i) {
        click("超级按钮1");
        ASSERT_TRUE(wait_until([&] { return playback_.current_stream != 0; }, 30000));
        click("超级按钮3");
    }
    set_text(chinese_text(40));
    QElapsedTimer clock;
    clock.start();
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 60000));
    EXPECT_LT(clock.elapsed(), 2000);
    // The stopped jobs were all for the same file, which the last one writes:
    // they end without synthesizing their texts.
    ASSERT_TRUE(wait_until([&] { return fs::exists(output()); }, 30000));
    EXPECT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 5000));
    // Under a minute of audio, so the output holds the short text and not one of the long ones.
    EXPECT_LT(testing::bytes_of(output()).size(), 44u + 32000u * 60);
    click("超级按钮3");
}

TEST_F(MainWindowTest, ClosingDuringAJobAsksAndThenLeavesNothingHalfDone) {
    std::vector<QString> questions;
    bool answer = false;
    // Replaces the close question for this test, records each question asked, and answers with
    // whatever answer holds at the time.
    const QuestionHandler previous =
        set_question_handler([&](QWidget*, const QString& title, const QString& text,
                                 const QString& yes, const QString& no) {
            questions.push_back(title + "|" + text + "|" + yes + "|" + no);
            return answer;
        });
    open_window();
    set_text(chinese_text(30000));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));

    // First close, answered no: the window stays open and the job keeps working.
    window_->close();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(
        questions[0],
        q("提示信息|正在工作中，现在关闭将放弃还没有保存的音频。确定要关闭吗？|关闭|继续工作"));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->pipeline().working());
    EXPECT_EQ(playback_.job_thread != 0, true);

    // Second close, answered yes: close and destruction together must take under a second and
    // leave no output, part file or cache.
    answer = true;
    QElapsedTimer clock;
    clock.start();
    window_->close();
    window_.reset();
    // Destruction does not ask again, so two questions are recorded in all.
    EXPECT_LT(clock.elapsed(), 1000);
    set_question_handler(previous);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(fs::exists(output()));
    EXPECT_TRUE(files_in(run_dir_ / "音频").empty()) << "a partial file is left";
    EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(MainWindowTest, TwoProgramsInOneFolderLeaveEachOtherAlone) {
    open_window();
    set_text(chinese_text(2000));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    const StreamHandle playing = playback_.current_stream;

    // A second window on the same run folder with its own playback state. Its play/save must be
    // refused while the first one works.
    PlaybackState other_playback;
    Shared& s = shared();
    MainWindow other(MainWindowContext{*s.speech_engine, *s.player, other_playback, remote_config_,
                                       current_version_, "a3c71d2e",
                                       platform::portable_folders(run_dir_)});
    other.on_created();
    other.findChild<QPlainTextEdit*>(q("编辑框1"))
        ->setPlainText(qstring_from_text(chinese_text(30)));
    QTest::mouseClick(other.findChild<QPushButton*>(q("超级按钮1")), Qt::LeftButton);
    // The refusal comes at once, and the second window starts no job.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              q("同一文件夹中的另一个程序正在播放或保存音频，请等它结束后再试。"));
    EXPECT_EQ(other_playback.job_thread, 0u);

    const std::int64_t position = shared().player->get_position(playing);
    QTest::qWait(300);
    EXPECT_EQ(playback_.current_stream, playing);
    // The first window plays on: same stream, position still moving, first segment file still
    // there.
    EXPECT_GT(shared().player->get_position(playing), position);
    EXPECT_TRUE(fs::exists(cache() / "1"));

    // Once the first one has finished its work and its player has ended (a
    // moment after the stop), the folder is free.
    click("超级按钮3");
    ASSERT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 60000));
    // lock_folder gives a negative value while someone else holds the folder. The probe releases a
    // lock it got at once, so it never blocks the second window itself.
    ASSERT_TRUE(wait_until(
        [&] {
            // This probe tries to take the folder lock and lets go of it again immediately.
            const int lock = platform::lock_folder(run_dir_);
            platform::unlock_folder(lock);
            return lock >= 0;
        },
        5000));
    QTest::mouseClick(other.findChild<QPushButton*>(q("超级按钮1")), Qt::LeftButton);
    EXPECT_NE(other_playback.job_thread, 0u);
    EXPECT_EQ(messages_.size(), 1u);
    ASSERT_TRUE(wait_until([&] { return other_playback.current_stream != 0; }, 30000));
    // other lives outside the fixture, so its job is stopped directly through the pipeline before
    // it is destroyed.
    other.pipeline().stop();
}

// An installed copy's cache is in the user's cache folder, where the lock
// against a second copy is too, and its texts are saved in the user's music
// folder, made on first use, which "找到保存文件" then opens.
TEST_F(MainWindowTest, AnInstalledCopyWorksInTheUsersFolders) {
    // folders_ is set before open_window, so the window uses these home-style paths under the run
    // folder.
    const fs::path home = run_dir_ / "home";
    // The lock folder and the cache are separate from the audio folder, as with an installed copy.
    folders_ = {.installed = true,
                .lock_folder = home / ".cache/vokalin",
                .cache_folder = home / ".cache/vokalin/缓存",
                .audio_folder = home / "Music/Vokalin"};
    open_window();
    set_text(chinese_text(400));
    click("超级按钮1");
    ASSERT_TRUE(wait_until([&] { return playing_now(playback_); }, 30000));
    EXPECT_TRUE(fs::exists(home / ".cache/vokalin/缓存/1"));
    // The job holds the lock folder, so locking it from here must fail.
    const int lock = platform::lock_folder(home / ".cache/vokalin");
    EXPECT_LT(lock, 0) << "a second copy could use the same cache";
    if (lock >= 0) platform::unlock_folder(lock);

    ASSERT_TRUE(wait_until([&] { return job_saved(); }, 60000));
    EXPECT_TRUE(fs::is_regular_file(home / "Music/Vokalin/音频文件.wav"));
    click("超级按钮3");
    click("超级按钮4");
    EXPECT_EQ(opened_, std::vector<std::string>{"explore " + (home / "Music/Vokalin").string()});
    // everything the job wrote is in the user's folders
    for (const auto& entry : fs::directory_iterator(run_dir_)) EXPECT_EQ(entry.path(), home);
}

TEST_F(MainWindowTest, QuotaErrorShowsItsMessageFromTheJob) {
    // The variable is set before open_window, so the engine sees it for this job.
    setenv("VOKALIN_MSC_FAIL_CHUNK", "2", 1);
    open_window();
    set_text(chinese_text(30));
    click("超级按钮1");
    const bool saved = wait_until([&] { return fs::exists(output()) && job_saved(); }, 30000);
    // Unset right after the wait, before any assertion can end the test, so it never leaks into
    // later tests.
    unsetenv("VOKALIN_MSC_FAIL_CHUNK");
    ASSERT_TRUE(saved);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, q("错误提示"));
    EXPECT_EQ(messages_[0].text,
              q("软件今天的服务量已经使用完，请明天在使用。\r\n或者去官网下载没有限制版本使用。"));
    // The error box was shown while the job still counted as working.
    EXPECT_TRUE(messages_[0].job_working) << "the job goes on once its error has been read";
    // what came before the failing chunk is kept
    EXPECT_GT(testing::bytes_of(output()).size(), 44u);
    click("超级按钮3");
}

// An engine that fails again after its restart, or stops sending audio: the
// job says why in a message box and saves no file, not even part of one; the
// next job is spoken and saved as ever.
TEST_F(MainWindowTest, ABrokenEngineSaysWhyAndNothingIsSaved) {
    // The shared engine's stall limit is changed for one case and restored afterwards.
    SpeechEngine& engine = *shared().speech_engine;
    // Each case names a fault for the engine, the stall limit to use, and the cause the message
    // must give.
    struct Case {
        const char* fault;
        std::chrono::milliseconds stall_limit;
        QString cause;
    } cases[] = {{"kill:2+", SpeechEngine::DEFAULT_STALL_LIMIT,
                  q("语音引擎出了故障，这一段没能朗读完。\r\n错误代码：21009")},
                 {"stop:2", std::chrono::milliseconds(1500),
                  q("语音引擎1.5秒没有送来声音，这一段没能朗读完。")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The "stop" case uses 1.5 s, the same figure its message gives.
        engine.set_stall_limit(c.stall_limit);
        setenv("VOKALIN_MSC_TEST_FAULT", c.fault, 1);
        // The fault variable is set just before this, so the new window's login starts under it.
        open_window();  // its login counts the texts from 1
        set_text(chinese_text(1000));
        messages_.clear();
        click("超级按钮1");
        const bool ended =
            wait_until([&] { return !messages_.empty() && !window_->pipeline().working(); }, 30000);
        // Unset before any assertion can end the test, so it never carries into the next case or
        // test.
        unsetenv("VOKALIN_MSC_TEST_FAULT");
        ASSERT_TRUE(ended);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].title, q("错误提示"));
        EXPECT_EQ(messages_[0].text, c.cause + q("\r\n音频文件没有保存。"));
        EXPECT_TRUE(messages_[0].job_working) << "the buttons came back before the box closed";
        EXPECT_FALSE(job_saved());
        // The output folder exists but holds nothing.
        EXPECT_TRUE(fs::is_empty(output().parent_path())) << "no file, no partial file";
        click("超级按钮3");
        ASSERT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 10000));

        // The limit is restored before the follow-up job, which must be spoken and saved normally.
        engine.set_stall_limit(SpeechEngine::DEFAULT_STALL_LIMIT);
        set_text(chinese_text(300));
        click("超级按钮1");
        EXPECT_TRUE(wait_until([&] { return fs::exists(output()) && job_saved(); }, 30000));
        EXPECT_EQ(messages_.size(), 1u);
        click("超级按钮3");
        ASSERT_TRUE(wait_until([&] { return !window_->pipeline().working(); }, 10000));
        fs::remove(output());
    }
}

TEST_F(MainWindowTest, NothingOverlapsOrIsCutOff) {
    open_window();
    remote_config_.official_site = "https://vokalin.example/";
    // on_created runs again after the site is set, so the window applies the new config before the
    // layout is measured.
    window_->on_created();
    // The voice group's title lies below the edit box's frame as drawn.
    auto* box = control<QPlainTextEdit>("编辑框1");
    auto* group = control<QGroupBox>("分组框1");
    // The same style option that QGroupBox builds for itself is built here, to ask the style where
    // it draws the title.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // Moved into the window's coordinates so it can be compared with the edit box's position.
    const QRect title =
        group->style()
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group)
            .translated(group->pos());
    // The lowest row of the edit box that draws anything but the window's colour.
    const QImage drawn = box->grab().toImage();
    const QRgb background = window_->palette().color(QPalette::Window).rgb();
    int lowest = -1;
    // Every pixel is visited, so lowest ends at the last row drawn in any colour but the
    // background.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != background) lowest = y;
        }
    }
    ASSERT_GE(lowest, 0);
    // The lowest drawn row of the box must lie above the group's title.
    EXPECT_LT(box->y() + lowest, title.top());
    // The title keeps the margin of the labels below it from the window's edge.
    EXPECT_GE(title.left(), group->x() + control<QLabel>("标签1")->x());
    // Every status bar part shows its whole text inside its frame, clear of it.
    for (QLabel* part : control<StatusBar>("状态条1")->findChildren<QLabel*>()) {
        // 4 pixels are kept clear of the frame inside each part's contents.
        const int room = part->contentsRect().width() - 4;
        EXPECT_LE(part->fontMetrics().horizontalAdvance(part->text()), room)
            << part->text().toStdString();
    }
}

TEST(Translations, StandardButtonsAndMenusSpeakChinese) {
    // Loads the Chinese Qt translations into the running application before the standard widgets
    // are made.
    ASSERT_TRUE(load_chinese_translations(*QCoreApplication::instance()));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), q("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), q("取消"));
    QPlainTextEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Separators have no text and are skipped.
    for (const QAction* action : menu->actions()) {
        // The shortcut after the tab ("Ctrl+C") is the same in every language.
        if (!action->isSeparator()) texts << action->text().section('\t', 0, 0);
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        // No menu text may keep a Latin word of three letters or more.
        EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]{3,}"))) << text.toStdString();
    }
    EXPECT_TRUE(texts.join(' ').contains(q("复制"))) << texts.join(' ').toStdString();
}

// Writes a picture of the window into the screenshot folder; more than 1000 bytes shows that
// something was drawn.
TEST_F(MainWindowTest, Screenshot) {
    open_window();
    set_text(gbk("欢迎使用Vokalin文字转语音。\r\n请在这里输入要朗读的文字，然后点击“播放/保存”。"));
    // 50 ms lets pending paint and layout events run before the grab.
    QTest::qWait(50);
    const QString path = QString::fromUtf8(VOKALIN_SCREENSHOT_DIR) + "/main_window.png";
    ASSERT_TRUE(window_->grab().save(path));
    EXPECT_GT(fs::file_size(path.toStdString()), 1000u);
}

}  // namespace
}  // namespace vokalin

int main(int argc, char** argv) {
    // The platform must be set before QApplication is made, so the tests run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

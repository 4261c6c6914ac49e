#include "app/start_up.h"

#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "app/quit_signals.h"
#include "config/remote_config_check.h"
#include "job/embedded_libraries.h"
#include "net/curl_transfer.h"
#include "platform/deployment.h"
#include "platform/platform.h"
#include "platform/program_folders.h"
#include "text/text_encoding.h"
#include "ui/main/main_window.h"
#include "ui/main/settings_store.h"
#include "update/update_window.h"

namespace vokalin {
namespace {

std::unique_ptr<Globals> instance;

// Runs start once the window's first paint is on the screen.
class OnceDrawn : public QObject {
  public:
    OnceDrawn(QWidget& window, std::function<void()> start)
        : QObject(&window), window_(window), start_(std::move(start)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && start_) {
            window_.removeEventFilter(this);
            // queued, so that the paint is on the screen before the loading begins
            QTimer::singleShot(0, this, std::exchange(start_, {}));
        }
        return false;
    }

  private:
    QWidget& window_;
    std::function<void()> start_;
};

// Once the window is drawn the libraries are loaded; when they are, the main
// window's run logs in (log_in), and whatever keeps the libraries from being
// used is said over the window instead of the program staying silent.
template <typename Window>
void load_libraries_once_drawn(Window& window, LibraryLoader& loader, bool log_in) {
    const QPointer<Window> drawn(&window);
    new OnceDrawn(window, [&loader, drawn, log_in] {
        loader.start([&loader, drawn, log_in] {
            if (!drawn) return;
            if (log_in) loader.log_in_once();
            if (const std::string problems = loader.problems(); !problems.empty()) {
                drawn->tell(MessageKind::ERROR,
                            gbk("语音或音频组件无法使用：") + "\n" + to_gbk(problems));
            }
        });
    });
}

// The directory login and the configuration check, away from the GUI thread.
ConfigCheckResult log_in_and_check(DirectorySession& directory,
                                   const std::atomic<bool>& cancelled) {
    const GiveUpWhenSet give_up(&cancelled);
    directory.space_name = platform::deployment_value(platform::Deployment::SPACE_NAME);
    directory.dlmm = cloud_disk_login(directory.space_name, "");
    return check_remote_config(directory, &cancelled);
}

// How long the check may take before the program says it is connecting.
constexpr auto CONNECTING_WINDOW_DELAY = std::chrono::seconds(1);

// "正在连接服务器…" with its 取消 button; 取消 and closing the window both
// cancel the check, which then ends within about a second.
class ConnectingWindow : public QWidget {
  public:
    explicit ConnectingWindow(std::atomic<bool>& cancelled) : cancelled_(cancelled) {
        setObjectName(QString::fromUtf8("连接窗口"));
        setWindowTitle(QString::fromUtf8("Vokalin文字转语音（基础版）"));
        // Closing it is a cancel, not the end of the application's last window.
        setAttribute(Qt::WA_QuitOnClose, false);
        auto* text = new QLabel(QString::fromUtf8("正在连接服务器…"), this);
        text->setObjectName(QString::fromUtf8("标签_连接"));
        text->setAlignment(Qt::AlignCenter);
        cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
        cancel_->setObjectName(QString::fromUtf8("按钮_取消"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addWidget(cancel_, 0, Qt::AlignCenter);
        setFixedSize(sizeHint().expandedTo(QSize(240, 100)));
        connect(cancel_, &QPushButton::clicked, this, &ConnectingWindow::cancel);
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        cancel();
        QWidget::closeEvent(event);
    }

  private:
    void cancel() {
        cancelled_ = true;
        cancel_->setEnabled(false);
    }

    std::atomic<bool>& cancelled_;
    QPushButton* cancel_ = nullptr;
};

// The GUI thread's wait for the check: window events are handled meanwhile,
// and the connecting window shows once the check has taken a second.
class CheckWait : public QObject {
  public:
    // On the check's thread, as its last step.
    void finished() {
        done_ = true;
        QMetaObject::invokeMethod(
            this, [this] { loop_.quit(); }, Qt::QueuedConnection);
    }

    void wait(std::atomic<bool>& cancelled, std::chrono::steady_clock::time_point started) {
        // The quit posted by finished() is lost on a loop that is not running yet.
        if (done_) return;
        std::unique_ptr<ConnectingWindow> window;
        QTimer delay;
        delay.setSingleShot(true);
        connect(&delay, &QTimer::timeout, this, [&window, &cancelled] {
            window = std::make_unique<ConnectingWindow>(cancelled);
            window->show();
        });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            started + CONNECTING_WINDOW_DELAY - std::chrono::steady_clock::now());
        delay.start(std::max<int>(0, static_cast<int>(left.count())));
        loop_.exec();
    }

  private:
    std::atomic<bool> done_{false};
    QEventLoop loop_;
};

std::unique_ptr<QWidget> load_update_window(Globals& g, const std::string& update_signature,
                                            bool installed) {
    auto window = std::make_unique<UpdateWindow>(UpdateWindowContext{
        .remote_config = g.remote_config,
        .support_number = platform::deployment_value(platform::Deployment::SUPPORT_NUMBER),
        .target = {.run_directory = platform::run_directory(),
                   .program = platform::executable_path(),
                   .process_id = platform::process_id(),
                   .public_key_hex = platform::deployment_value(platform::Deployment::UPDATE_KEY),
                   .signature_hex = update_signature},
        .updated_by_package_manager = installed});
    window->on_created();
    load_libraries_once_drawn(*window, *g.libraries, /*log_in=*/false);
    return window;
}

}  // namespace

Globals& globals() {
    return *instance;
}

void create_globals() {
    register_embedded_libraries();
    instance = std::make_unique<Globals>();
    // remote_config starts empty; the player places the
    // audio library as it is made. The speech engine's start (placing the
    // speech library, opening the audio device) is left to `libraries`, so
    // that no window waits for it.
    instance->player = std::make_unique<AudioPlayer>();
    instance->speech_engine = std::make_unique<SpeechEngine>(std::make_unique<AudioPlayer>());
    instance->libraries = std::make_unique<LibraryLoader>(
        *instance->speech_engine, platform::deployment_value(platform::Deployment::APP_ID));
}

void wait_for_libraries() {
    globals().libraries->wait();
}

std::string library_problems() {
    return globals().libraries->problems();
}

std::unique_ptr<QWidget> start_routine() {
    // The font list (fontconfig's files, every installed font) is read while
    // the configuration is checked, before the window needs it.
    const std::future<void> fonts_read =
        std::async(std::launch::async, [] { QFontDatabase::families(); });
    Globals& g = globals();
    // The main window is made, hidden, while the directory login and the
    // configuration check go on; it is shown only when the check allows it.
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> cancelled{false};
    CheckWait check_wait;
    std::future<ConfigCheckResult> checked =
        std::async(std::launch::async, [&g, &cancelled, &check_wait] {
            struct Finished {
                CheckWait& wait;
                ~Finished() { wait.finished(); }
            } finished{check_wait};
            return log_in_and_check(g.directory, cancelled);
        });
    const std::string app_id = platform::deployment_value(platform::Deployment::APP_ID);
    // Portable or installed is decided once, before any window needs it.
    platform::ProgramFolders folders = platform::program_folders(platform::run_directory());
    const bool installed = folders.installed;
    auto window = std::make_unique<MainWindow>(MainWindowContext{
        *g.speech_engine, *g.player, g.playback, g.remote_config, g.current_version, app_id,
        std::move(folders), g.libraries.get(), default_settings_file()});
    check_wait.wait(cancelled, started);
    ConfigCheckResult checked_result = checked.get();
    g.current_version = std::move(checked_result.current_version);
    g.remote_config = std::move(checked_result.remote_config);
    // told by the main window, not shown yet: the box has no owner
    if (checked_result.notice)
        window->tell(checked_result.notice->kind, checked_result.notice->text);
    if (checked_result.quit) g.quit_requested = 1;
    if (g.quit_requested == 1) return nullptr;
    end_event_loop_on_quit_signals();
    if (checked_result.update_window) {
        return load_update_window(g, checked_result.update_signature, installed);
    }

    window->on_created();
    load_libraries_once_drawn(*window, *g.libraries, /*log_in=*/true);
    return window;
}

void exit_cleanup() {
    if (!instance) return;
    Globals& g = *instance;
    // the logout below goes through the loaded speech library
    g.libraries->wait();
    g.directory.space_name.clear();
    g.directory.dlmm.clear();
    g.current_version.clear();
    g.remote_config = RemoteConfig{};
    g.directory.cookies.clear();
    g.player->destroy();
    g.player.reset();
    g.speech_engine->destroy();  // logs out of the speech service
    g.libraries.reset();
    g.speech_engine.reset();
    instance.reset();
}

}  // namespace vokalin

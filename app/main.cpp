#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "app/start_up.h"
#include "speech/message_box.h"
#include "ui/main/message_boxes.h"
#include "ui/main/translations.h"

namespace {

int quit_signal_ends[2] = {-1, -1};

void on_quit_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quit_signal_ends[1], &byte, 1);
}

// SIGTERM (a desktop logging out, a service manager), SIGINT and SIGHUP end the
// event loop, so the program ends as when its window is closed: jobs that are
// not done leave no files behind, the cache folder is removed.
void end_event_loop_on_quit_signals(QApplication& app) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit_signal_ends) != 0) return;
    auto* notifier = new QSocketNotifier(quit_signal_ends[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    vokalin::load_chinese_translations(app);

    // The quota message comes from the synthesis job's thread; it is shown on
    // the GUI thread and stops waiting once the program is closing.
    static std::atomic<bool> closing{false};
    vokalin::set_message_box_handler([](const std::string& title, const std::string& text) {
        vokalin::show_message_from_worker(title, text, closing);
    });

    vokalin::create_globals();
    std::atexit(vokalin::exit_cleanup);

    std::unique_ptr<QWidget> window = vokalin::start_routine();
    // Until the event loop runs, these signals end the program at once.
    if (window) {
        end_event_loop_on_quit_signals(app);
        app.exec();
    }
    closing = true;
    window.reset();
    return 0;
}

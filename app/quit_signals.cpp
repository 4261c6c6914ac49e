/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit of the Qt event loop through a socket pair. The
 * handler writes one byte to one end, and a QSocketNotifier on the other end quits on the GUI
 * thread. Until graceful is set, the handler restores the default action and raises the signal
 * again.
 */
#include "app/quit_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>

namespace vokalin {
namespace {

int signal_ends[2] = {-1, -1};
std::atomic<bool> graceful{false};
std::atomic<bool> arrived{false};

void on_quit_signal(int signal_number) {
    if (!graceful) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    arrived = true;
    const char byte = 1;
    // write is async-signal-safe, unlike calling into Qt from a handler.
    [[maybe_unused]] const ssize_t written = write(signal_ends[1], &byte, 1);
}

}  // namespace

void catch_quit_signals(QApplication& app) {
    // Without the pair no handler is installed, and the signals keep their default action.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_ends) != 0) return;
    auto* notifier = new QSocketNotifier(signal_ends[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

void end_event_loop_on_quit_signals() {
    graceful = true;
}

bool quit_signal_arrived() {
    return arrived;
}

}  // namespace vokalin

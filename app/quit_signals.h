#pragma once

class QApplication;

namespace vokalin {

// SIGTERM (a desktop logging out, a service manager), SIGINT and SIGHUP: until
// start-up has a window to show they end the program at once, as by default;
// from then on they end the event loop, so that the program ends as when its
// window is closed (jobs that are not done leave no files, the cache folder is
// removed, the speech engine's process ends).
void catch_quit_signals(QApplication& app);
// From now on a quit signal ends the event loop.
void end_event_loop_on_quit_signals();
// A quit signal has come since then: the event loop is not to be started.
bool quit_signal_arrived();

}  // namespace vokalin

/*
 * Sets up the Qt application, its style and its translations, installs the quit-signal handling
 * and creates the globals with exit_cleanup registered at exit. It runs the event loop only when
 * start-up gave a window and no quit signal has come.
 */
#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include <cstdlib>

#include "app/quit_signals.h"
#include "app/start_up.h"
#include "ui/main/translations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    vokalin::load_chinese_translations(app);

    vokalin::catch_quit_signals(app);
    vokalin::create_globals();
    std::atexit(vokalin::exit_cleanup);

    std::unique_ptr<QWidget> window = vokalin::start_routine();
    if (window && !vokalin::quit_signal_arrived()) app.exec();
    // Destroyed while QApplication still exists, before atexit runs exit_cleanup.
    window.reset();
    return 0;
}

// Start to main window drawn: a new process runs the program's start-up (the
// globals with both libraries, the start routine with its configuration check
// against the local services, vokalin-services, the main window) until the
// window has been painted, next to a new process that paints a bare Qt window
// of the same size, measured in the same run, the two taking turns. A third
// process makes and draws the main window alone, with the texts the check
// fetched but no start-up work around it: the floor under the program's time.
//
//   build/default/bench/ui/start_window_bench [runs]

#include <spawn.h>

#include <QApplication>
#include <QMetaObject>
#include <QStyleFactory>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/quit_signals.h"
#include "app/start_up.h"
#include "bench/ui/bench_support.h"
#include "config/remote_config_check.h"
#include "platform/platform.h"
#include "ui/main/library_readiness.h"
#include "ui/main/main_window.h"
#include "ui/main/translations.h"

extern char** environ;

namespace {

double monotonic_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Tells the parent when the window's first paint is over, then quits.
class PaintWatch : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(
                object,
                [] {
                    std::printf("%.6f\n", monotonic_seconds());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    bool seen_ = false;
};

// The texts of the configuration that the main window shows, handed from the
// benchmark to its "--window" children.
constexpr const char* SHOWN_TEXTS[] = {"BENCH_ANNOUNCEMENT", "BENCH_STATUS_TEXT",
                                       "BENCH_OFFICIAL_SITE"};

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

vokalin::RemoteConfig shown_config() {
    vokalin::RemoteConfig config;
    config.announcement = environment_text(SHOWN_TEXTS[0]);
    config.status_text = environment_text(SHOWN_TEXTS[1]);
    config.official_site = environment_text(SHOWN_TEXTS[2]);
    return config;
}

// The main window as start-up makes it, without the start-up around it.
struct WindowAlone {
    // ready at once, and no login: what the window itself costs
    struct Loaded : vokalin::LibraryReadiness {
        void wait_until_ready() override {}
        std::string problems() override { return {}; }
    } loaded;
    vokalin::RemoteConfig config = shown_config();
    std::string version = "3.00";
    vokalin::SpeechEngine engine{std::make_unique<vokalin::AudioPlayer>()};
    vokalin::AudioPlayer player;
    vokalin::PlaybackState playback;
    std::unique_ptr<vokalin::MainWindow> window;

    WindowAlone() {
        window = std::make_unique<vokalin::MainWindow>(vokalin::MainWindowContext{
            engine, player, playback, config, version, "",
            vokalin::platform::portable_folders(vokalin::platform::run_directory()), &loaded});
        window->on_created();
    }
};

int child(const std::string& mode, int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const bool program = mode == "--program";
    PaintWatch watch;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<WindowAlone> alone;
    if (program) {
        // as the program's main does
        vokalin::load_chinese_translations(app);
        vokalin::catch_quit_signals(app);
        vokalin::create_globals();
        window = vokalin::start_routine();
    } else if (mode == "--window") {
        alone = std::make_unique<WindowAlone>();
        window = std::move(alone->window);
    } else {
        window = std::make_unique<QWidget>();
        window->resize(500, 430);
        window->show();
    }
    if (!window) return 1;
    window->installEventFilter(&watch);
    window->update();
    app.exec();
    // as the program's exit would
    if (program) _exit(0);
    window.reset();
    return 0;
}

// The texts the main window shows, as the configuration check fetches them
// from the local services.
void fetch_shown_texts() {
    vokalin::DirectorySession directory;
    const vokalin::RemoteConfig config = vokalin::check_remote_config(directory).remote_config;
    setenv(SHOWN_TEXTS[0], config.announcement.c_str(), 1);
    setenv(SHOWN_TEXTS[1], config.status_text.c_str(), 1);
    setenv(SHOWN_TEXTS[2], config.official_site.c_str(), 1);
}

// Seconds from the spawn to the child's report of its first paint.
double start_to_drawn(const std::string& self, const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>(mode), nullptr};
    const double start = monotonic_seconds();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) return -1;
    char line[64] = {};
    const ssize_t n = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return n > 0 ? std::atof(line) - start : -1;
}

}  // namespace

// Starts the local services; they print their VOKALIN_* settings, then READY.
pid_t start_services() {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* args[] = {const_cast<char*>(VOKALIN_SERVICES_EXE), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VOKALIN_SERVICES_EXE, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) return 0;
    FILE* out = fdopen(fds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text == "READY") break;
        const auto eq = text.find('=');
        if (text.rfind("VOKALIN_", 0) == 0 && eq != std::string::npos) {
            setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 1);
        }
    }
    return pid;
}

int main(int argc, char** argv) {
    for (const char* mode : {"--program", "--window", "--bare"}) {
        if (argc > 1 && std::string(argv[1]) == mode) return child(mode, argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The libraries of this build, in a private folder of the benchmark's own:
    // the first start below places them, the measured ones find them there.
    char folder[] = "/tmp/vokalin-start-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("TMPDIR", folder, 1);
    unsetenv("XDG_RUNTIME_DIR");
    const pid_t services = start_services();
    if (services == 0) {
        std::fprintf(stderr, "vokalin-services did not start\n");
        return 1;
    }
    fetch_shown_texts();
    const std::string self = "/proc/self/exe";
    std::vector<double> program, alone, bare;
    start_to_drawn(self, "--program");  // warm the file cache once
    start_to_drawn(self, "--window");
    start_to_drawn(self, "--bare");
    for (int i = 0; i < runs; ++i) {
        program.push_back(start_to_drawn(self, "--program"));
        alone.push_back(start_to_drawn(self, "--window"));
        bare.push_back(start_to_drawn(self, "--bare"));
    }
    for (const auto* times : {&program, &alone}) {
        for (const double v : *times) {
            if (v < 0) {
                std::fprintf(stderr, "the main window was not drawn\n");
                return 1;
            }
        }
    }
    kill(services, SIGTERM);
    waitpid(services, nullptr, 0);
    std::filesystem::remove_all(folder);
    const double p = bench::median(program), w = bench::median(alone), b = bench::median(bare);
    std::printf("%d runs each; load average %s\n", runs, bench::load_average().c_str());
    std::printf("start to main window drawn: median %.1f ms\n", p * 1e3);
    std::printf("the main window alone, same texts, no start-up work: median %.1f ms (%.2f)\n",
                w * 1e3, w / b);
    std::printf("bare Qt window of the same size: median %.1f ms\n", b * 1e3);
    std::printf("ratio program / bare window: %.2f\n", p / b);
    return 0;
}

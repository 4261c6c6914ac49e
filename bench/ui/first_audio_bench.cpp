// How long after the play/save click the first sound reaches the audio device,
// for a real 2000-character Chinese text (Debian's fortunes-zh), next to
// espeak-ng alone synthesizing the same first segment with the same voice
// variant and settings, measured in the same run. The first click comes
// 300 ms after the window opened, as a quick user's would; every click gets a
// new window, the first one included in the figures.
//
//   build/default/bench/ui/first_audio_bench [runs]

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "audio/audio_player.h"
#include "bench/ui/bench_support.h"
#include "bench/ui/window_rig.h"
#include "job/split_text.h"
#include "net/text_encoding.h"
#include "platform/library_placement.h"
#include "speech/speech_engine.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_text.h"

namespace fs = std::filesystem;
using namespace vokalin;

namespace {

int ignore_samples(short*, int, espeak_EVENT*) {
    return 0;
}

// Seconds espeak-ng takes for text with xiaoyan's voice at speed, pitch and
// volume 50, as the speech library asks it, in a child process (espeak-ng is
// one per process). The first synthesis loads the voice and is not counted.
std::vector<double> espeak_seconds(const std::string& utf8, int runs) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
        espeak_SetSynthCallback(ignore_samples);
        espeak_SetVoiceByName("cmn-latn-pinyin+f2");
        espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
        espeak_SetParameter(espeakPITCH, 55, 0);
        espeak_SetParameter(espeakRANGE, 55, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        for (int i = 0; i <= runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
            const double seconds = bench::seconds_since(start);
            if (i > 0 && write(fds[1], &seconds, sizeof seconds) != sizeof seconds) break;
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<double> times;
    double seconds = 0;
    while (read(fds[0], &seconds, sizeof seconds) == sizeof seconds) times.push_back(seconds);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string text = bench::fortunes_text(2000);
    if (text.empty()) {
        std::fprintf(stderr, "fortunes-zh is not installed\n");
        return 1;
    }
    std::vector<std::string> segments;
    split_text(text, segments, segment_lengths_for(text));
    const std::string first = segments.front();
    const std::vector<double> direct = espeak_seconds(to_utf8(first), runs);
    if (direct.empty()) return 1;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    bench::WindowRig rig;
    AudioPlayer& player = rig.player;
    PlaybackState& playback = rig.playback;
    const fs::path run_dir =
        fs::temp_directory_path() / ("vokalin-bench-" + std::to_string(getpid()));

    std::vector<double> program;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(run_dir);
        fs::create_directories(run_dir);
        const std::unique_ptr<MainWindow> opened = rig.open(run_dir, text);
        MainWindow& window = *opened;
        auto* play = bench::WindowRig::play_button(window);
        bench::wait_for([] { return false; }, 0.3);
        const auto start = std::chrono::steady_clock::now();
        play->click();
        const bool sounded = bench::wait_for(
            [&] {
                const StreamHandle s = playback.current_stream;
                return s != 0 && player.get_position(s) > 0;
            },
            30);
        program.push_back(bench::seconds_since(start));
        if (!sounded) std::fprintf(stderr, "no sound after 30 s\n");
        window.stop();
        window.pipeline().shutdown();
    }
    fs::remove_all(run_dir);
    const double p = bench::median(program), d = bench::median(direct);
    std::printf("first segment: %zu characters of fortunes-zh; load average %s\n", first.size() / 2,
                bench::load_average().c_str());
    std::printf("click to first sample at the device: first click %.1f ms, median %.1f ms of %d\n",
                program.front() * 1e3, p * 1e3, runs);
    std::printf("espeak-ng alone, same segment and voice: median %.1f ms\n", d * 1e3);
    std::printf("difference %.1f ms, ratio program / espeak-ng %.2f\n", (p - d) * 1e3, p / d);
    return 0;
}

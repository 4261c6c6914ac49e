// How long after the play/save click the first sound reaches the audio device,
// for a real 2000-character Chinese text (Debian's fortunes-zh), next to
// espeak-ng alone synthesizing the same first segment with the same voice
// variant and settings, measured in the same run: once after each click.
// The first click comes 300 ms after the window opened, as a quick user's
// would; every click gets a new window, the first one included in the figures.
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
#include "platform/library_placement.h"
#include "speech/speech_engine.h"
#include "text/text_encoding.h"
#include "ui/common/qt_text.h"
#include "ui/main/main_window.h"

namespace fs = std::filesystem;
using namespace vokalin;

namespace {

int ignore_samples(short*, int, espeak_EVENT*) {
    return 0;
}

// espeak-ng on its own in a child process (espeak-ng is one per process), with
// xiaoyan's voice at speed, pitch and volume 50 as the speech library asks it.
// It synthesizes the text once after each of the program's clicks, so that
// both see the machine as it is at that moment. Its first synthesis loads the
// voice and is not counted.
class DirectEspeak {
  public:
    explicit DirectEspeak(const std::string& utf8) {
        int ask[2], answer[2];
        if (pipe(ask) != 0) return;
        if (pipe(answer) != 0) {
            close(ask[0]);
            close(ask[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ask[1]);
            close(answer[0]);
            serve(utf8, ask[0], answer[1]);
        }
        close(ask[0]);
        close(answer[1]);
        ask_ = ask[1];
        answer_ = answer[0];
    }
    ~DirectEspeak() {
        if (ask_ >= 0) close(ask_);
        if (answer_ >= 0) close(answer_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    DirectEspeak(const DirectEspeak&) = delete;
    DirectEspeak& operator=(const DirectEspeak&) = delete;

    // Seconds of one synthesis; negative when the child is gone.
    double seconds() {
        const char go = 1;
        double seconds = -1;
        if (child_ <= 0 || write(ask_, &go, 1) != 1 ||
            read(answer_, &seconds, sizeof seconds) != sizeof seconds) {
            return -1;
        }
        return seconds;
    }

  private:
    [[noreturn]] static void serve(const std::string& utf8, int ask, int answer) {
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
        espeak_SetSynthCallback(ignore_samples);
        espeak_SetVoiceByName("cmn-latn-pinyin+f2");
        espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
        espeak_SetParameter(espeakPITCH, 55, 0);
        espeak_SetParameter(espeakRANGE, 55, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        const auto synthesize = [&] {
            espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
        };
        synthesize();
        char go = 0;
        while (read(ask, &go, 1) == 1) {
            const auto start = std::chrono::steady_clock::now();
            synthesize();
            const double seconds = bench::seconds_since(start);
            if (write(answer, &seconds, sizeof seconds) != sizeof seconds) break;
        }
        _exit(0);
    }

    pid_t child_ = -1;
    int ask_ = -1;
    int answer_ = -1;
};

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
    DirectEspeak espeak(to_utf8(first));
    std::vector<double> direct;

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
        direct.push_back(espeak.seconds());
        if (direct.back() < 0) {
            std::fprintf(stderr, "espeak-ng did not answer\n");
            return 1;
        }
    }
    std::vector<double> differences;
    for (std::size_t i = 0; i < program.size(); ++i) differences.push_back(program[i] - direct[i]);
    fs::remove_all(run_dir);
    const double p = bench::median(program), d = bench::median(direct);
    std::printf("first segment: %zu characters of fortunes-zh; load average %s\n", first.size() / 2,
                bench::load_average().c_str());
    std::printf("click to first sample at the device: first click %.1f ms, median %.1f ms of %d\n",
                program.front() * 1e3, p * 1e3, runs);
    std::printf("espeak-ng alone, same segment and voice: median %.1f ms\n", d * 1e3);
    std::printf("difference of the medians %.1f ms, median of each click's difference %.1f ms\n",
                (p - d) * 1e3, bench::median(differences) * 1e3);
    std::printf("ratio program / espeak-ng %.2f\n", p / d);
    return 0;
}

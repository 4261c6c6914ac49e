// The silence inserted where one segment hands over to the next: a real
// Chinese text (Debian's fortunes-zh) is played through the window on SDL's
// disk driver at 16 kHz, so the recording holds the segments' samples one for
// one, and the recording is compared with the concatenated segment audio (the
// saved file), the baseline, which has no gap at all. The disk driver runs
// eight times faster than real time.
//
//   build/default/bench/ui/segment_gap_bench [characters]

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/audio_player.h"
#include "bench/ui/bench_support.h"
#include "bench/ui/window_rig.h"
#include "platform/library_placement.h"
#include "speech/speech_engine.h"
#include "ui/common/qt_text.h"
#include "ui/main/main_window.h"

namespace fs = std::filesystem;
using namespace vokalin;

namespace {

std::vector<float> recorded_left(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> left;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
    return left;
}

std::vector<float> saved_samples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(44);
    std::vector<float> samples;
    std::int16_t s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s / 32768.0f);
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t characters = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1800;
    const std::string text = bench::fortunes_text(characters);
    if (text.empty()) {
        std::fprintf(stderr, "fortunes-zh is not installed\n");
        return 1;
    }
    const fs::path run_dir =
        fs::temp_directory_path() / ("vokalin-gap-bench-" + std::to_string(getpid()));
    fs::remove_all(run_dir);
    fs::create_directories(run_dir);
    const fs::path raw = run_dir / "device.raw";
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);  // 512 frames of 32 ms every 4 ms
    QApplication app(argc, argv);
    bench::WindowRig rig(16000);
    AudioPlayer& player = rig.player;
    PlaybackState& playback = rig.playback;
    std::size_t segments = 0;
    {
        const std::unique_ptr<MainWindow> opened = rig.open(run_dir, text);
        MainWindow& window = *opened;
        window.findChild<QLineEdit*>(QString::fromUtf8("编辑框_语速"))->setText("100");
        auto* play = bench::WindowRig::play_button(window);
        play->click();
        bench::wait_for([&] { return playback.current_stream != 0; }, 60);
        bench::wait_for(
            [&] {
                std::error_code ec;
                for (const auto& entry :
                     fs::directory_iterator(window.pipeline().cache_folder(), ec)) {
                    const std::string name = entry.path().filename().string();
                    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                    segments = std::max<std::size_t>(segments, std::stoul(name));
                }
                return play->isEnabled();
            },
            600);
    }
    player.free();
    const std::vector<float> expected = saved_samples(run_dir / "音频" / "音频文件.wav");
    const std::vector<float> got = recorded_left(raw);
    fs::remove_all(run_dir);

    // Line the two up where the speech begins (a button's click sound may come
    // first), then walk along both: every run of zeros in the recording where
    // the segment audio goes on is a gap.
    std::size_t e = 0, g = 0;
    while (e < expected.size() && expected[e] == 0.0f) ++e;
    constexpr std::size_t MATCH = 64;
    bool found = false;
    for (; g + MATCH < got.size() && e + MATCH < expected.size(); ++g) {
        if (std::equal(expected.begin() + e, expected.begin() + e + MATCH, got.begin() + g)) {
            found = true;
            break;
        }
    }
    if (!found || g < e) {
        std::fprintf(stderr, "the speech is not in the recording\n");
        return 1;
    }
    g -= e;
    e = 0;
    std::vector<double> gaps;
    std::size_t mismatched = 0;
    while (e < expected.size() && g < got.size()) {
        if (got[g] == expected[e]) {
            ++e;
            ++g;
            continue;
        }
        std::size_t zeros = 0;
        while (g + zeros < got.size() && got[g + zeros] == 0.0f) ++zeros;
        if (zeros > 0 && g + zeros < got.size() && got[g + zeros] == expected[e]) {
            gaps.push_back(zeros / 16.0);
            g += zeros;
        } else {
            ++mismatched;
            ++e;
            ++g;
        }
    }
    const std::size_t joins = segments > 0 ? segments - 1 : 0;
    while (gaps.size() < joins) gaps.push_back(0.0);  // joins without a gap
    double longest = 0;
    for (const double gap : gaps) longest = std::max(longest, gap);
    std::printf("%zu segments of fortunes-zh (%zu characters), %zu hand-overs; load average %s\n",
                segments, characters, joins, bench::load_average().c_str());
    std::printf("silence inserted at a hand-over: median %.2f ms, longest %.2f ms\n",
                bench::median(gaps), longest);
    std::printf(
        "baseline, the concatenated segment audio: 0 ms; played %zu of %zu samples, "
        "%zu differing\n",
        e, expected.size(), mismatched);
    return 0;
}

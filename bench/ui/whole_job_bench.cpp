// The whole job for a long real Chinese text (Debian's fortunes-zh): time from
// the play/save click until the saved file is there, and the peak memory of
// the process, next to `espeak-ng -w` making a WAV file of the same text with
// the same voice, measured in the same run. Each run is a new process; the
// program is measured for two text lengths to show whether memory grows with it.
//
//   build/default/bench/ui/whole_job_bench [runs] [characters]

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/ui/bench_support.h"
#include "bench/ui/window_job.h"
#include "text/text_encoding.h"

namespace fs = std::filesystem;
using namespace vokalin;

namespace {

using Figures = bench::ProcessFigures;
constexpr auto run = bench::run_process;

// The child: one job saved as WAV.
int one_job(std::size_t characters, int argc, char** argv) {
    return bench::window_job(characters, AudioFormat::WAV, argc, argv) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--job") {
        return one_job(std::strtoul(argv[2], nullptr, 10), argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t characters = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    const std::string text = bench::fortunes_text(characters);
    if (text.empty()) {
        std::fprintf(stderr, "fortunes-zh is not installed\n");
        return 1;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("vokalin-job-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    { std::ofstream(folder / "text.txt", std::ios::binary) << to_utf8(text); }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string espeak = "/usr/bin/espeak-ng";
    std::vector<double> program, direct, program_mb, direct_mb, quarter_mb;
    for (int i = 0; i < runs; ++i) {
        const Figures p = run({self, "--job", std::to_string(characters)});
        const Figures d =
            run({espeak, "-v", "cmn-latn-pinyin+f2", "-s", "175", "-p", "55", "-b", "1", "-w",
                 (folder / "out.wav").string(), "-f", (folder / "text.txt").string()});
        const Figures q = run({self, "--job", std::to_string(characters / 4)});
        if (p.seconds < 0 || d.seconds < 0 || q.seconds < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        program.push_back(p.seconds);
        program_mb.push_back(p.peak_mb);
        direct.push_back(d.seconds);
        direct_mb.push_back(d.peak_mb);
        quarter_mb.push_back(q.peak_mb);
    }
    const double audio_hours = (fs::file_size(folder / "out.wav") - 44) / (22050.0 * 2) / 3600;
    fs::remove_all(folder);
    const double p = bench::median(program), d = bench::median(direct);
    std::printf(
        "%zu characters of fortunes-zh (about %.1f h of speech), %d runs; load average %s\n",
        characters, audio_hours, runs, bench::load_average().c_str());
    std::printf("whole job, click to saved file: median %.2f s\n", p);
    std::printf("espeak-ng -w of the same text: median %.2f s\n", d);
    std::printf("ratio program / espeak-ng: %.2f\n", p / d);
    std::printf("peak memory: program %.0f MB (%zu characters: %.0f MB), espeak-ng -w %.0f MB\n",
                bench::median(program_mb), characters / 4, bench::median(quarter_mb),
                bench::median(direct_mb));
    return 0;
}

// The whole job for a long real Chinese text (Debian's fortunes-zh), saved as
// WAV, MP3 and Opus in the same run: time from the play/save click until the
// saved file is there and the peak memory of the process, each compressed
// format as a ratio against the WAV job. Each job is a new process, run in
// turns so that a busy machine weighs on all of them alike. The sizes of the
// files of every format are printed too.
//
//   build/default/bench/ui/format_job_bench [runs] [characters]

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "bench/ui/bench_support.h"
#include "bench/ui/window_job.h"
#include "job/audio_format.h"

namespace fs = std::filesystem;
using namespace vokalin;

namespace {

struct Figures : bench::ProcessFigures {
    std::uintmax_t bytes = 0;
};

// The child: one job in the format; its saved file's size is left in the size file.
int one_job(std::size_t characters, AudioFormat format, const fs::path& size_file, int argc,
            char** argv) {
    const std::optional<std::uintmax_t> size = bench::window_job(characters, format, argc, argv);
    if (size) std::ofstream(size_file) << *size;
    return size ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 4 && std::string(argv[1]) == "--job") {
        return one_job(std::strtoul(argv[2], nullptr, 10), *audio_format_by_name(argv[3]), argv[4],
                       argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t characters = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    if (bench::fortunes_text(characters).empty()) {
        std::fprintf(stderr, "fortunes-zh is not installed\n");
        return 1;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path size_file =
        fs::temp_directory_path() / ("vokalin-format-bench-" + std::to_string(getpid()) + ".size");
    auto job = [&](const char* format) {
        Figures f{bench::run_process(
            {self, "--job", std::to_string(characters), format, size_file.string()})};
        std::ifstream(size_file) >> f.bytes;
        return f;
    };
    const std::vector<const char*> timed = {"wav", "mp3", "opus"};
    std::map<std::string, std::vector<double>> seconds, peak_mb;
    std::map<std::string, std::uintmax_t> bytes;
    for (int i = 0; i < runs; ++i) {
        for (const char* format : timed) {
            const Figures f = job(format);
            if (f.seconds < 0) {
                std::fprintf(stderr, "a %s run failed\n", format);
                return 1;
            }
            seconds[format].push_back(f.seconds);
            peak_mb[format].push_back(f.peak_mb);
            bytes[format] = f.bytes;
        }
    }
    for (const char* format : {"vorbis", "flac"}) bytes[format] = job(format).bytes;
    fs::remove(size_file);
    std::printf("%zu characters of fortunes-zh, %d runs; load average %s\n", characters, runs,
                bench::load_average().c_str());
    const double wav = bench::median(seconds["wav"]);
    for (const char* format : timed) {
        const double s = bench::median(seconds[format]);
        std::printf("%-5s whole job median %7.2f s  ratio to wav %.2f  peak memory %.0f MB\n",
                    format, s, s / wav, bench::median(peak_mb[format]));
    }
    for (const char* format : {"wav", "mp3", "opus", "vorbis", "flac"}) {
        std::printf("%-6s file %8.1f MB\n", format, bytes[format] / 1048576.0);
    }
    return 0;
}

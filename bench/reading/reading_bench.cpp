// The reading front end's speed in characters per second on real Chinese text
// (Debian's fortunes-zh), next to pinyin-pro under Node.js on the same text in
// the same run, and the time to read one segment (what the first sound waits
// for).
//
//   build/default/bench/reading/reading_bench [runs] [characters]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reading/data_folder.h"
#include "reading/front_end.h"
#include "reading/utf.h"

using namespace vokalin::reading;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the upper middle value for an even count (four values give index 2) and needs at least one
// value; runs is never below 1, so times is never empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lines of fortunes-zh (modern prose first, then the poems) up to characters.
std::vector<std::u32string> fortunes_lines(std::size_t characters) {
    std::vector<std::u32string> lines;
    std::size_t total = 0;
    for (const char* name : {"chinese.u8", "tang300.u8", "song100.u8"}) {
        // A missing file leaves the stream failed, so getline reads nothing and that file adds no
        // lines; main then sees total below characters.
        std::ifstream in(std::string("/usr/share/games/fortunes/") + name);
        // getline runs before the total test, so once the budget is met one more line is read and
        // dropped, and later files are opened but add nothing.
        for (std::string line; std::getline(in, line) && total < characters;) {
            // Lone "%" lines separate fortunes and carry no text.
            if (line == "%") continue;
            std::string clean;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // i stops on the 'm' and the loop's ++i steps past it, so the whole escape
                // sequence is dropped; without an 'm' the rest of the line goes.
                if (line[i] == '\x1b') {  // ESC [ ... m
                    while (i < line.size() && line[i] != 'm') ++i;
                    continue;
                }
                clean += line[i];
            }
            std::u32string text = utf8_to_u32(clean);
            if (text.empty()) continue;
            // Cuts the last line so that total ends exactly at characters: with 99990 taken and a
            // 25-character line against 100000, ten are kept.
            if (text.size() > characters - total) text.resize(characters - total);
            total += text.size();
            lines.push_back(std::move(text));
        }
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t characters = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    const std::vector<std::u32string> lines = fortunes_lines(characters);
    std::size_t total = 0;
    for (const auto& line : lines) total += line.size();
    // A shorter total means the files are absent or too short; either way the figures would not be
    // comparable.
    if (total < characters) {
        std::fprintf(stderr, "fortunes-zh is not installed\n");
        return 1;
    }
    // The timed load covers FrontEnd::load from the data folder, as its printed line describes.
    const auto load_start = std::chrono::steady_clock::now();
    std::string error;
    const auto front_end = FrontEnd::load(reading_data_folder(""), error);
    if (!front_end) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double load = seconds_since(load_start);

    std::vector<double> times;
    std::size_t pieces = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        // Reset on each run, so after the loop pieces is one run's count, not a sum over runs.
        pieces = 0;
        for (const auto& line : lines) pieces += front_end->read(line, Language::mandarin).size();
        times.push_back(seconds_since(start));
    }
    // Characters per second from the median run, so one slow run does not move the figure.
    const double ours = static_cast<double>(total) / median(times);

    // one segment of 300 characters, as the job gives the engine
    std::u32string segment;
    // Whole lines are joined until there are at least 300 characters, then the join is cut to 300;
    // fewer lines leave a shorter segment.
    for (const auto& line : lines) {
        segment += line;
        if (segment.size() >= 300) break;
    }
    segment.resize(std::min<std::size_t>(segment.size(), 300));
    std::vector<double> segment_times;
    // Fifty readings of the same segment; their results are discarded and only the median time is
    // printed.
    for (int r = 0; r < 50; ++r) {
        const auto start = std::chrono::steady_clock::now();
        front_end->read(segment, Language::mandarin);
        segment_times.push_back(seconds_since(start));
    }

    // pinyin-pro on the same lines
    char path[] = "/tmp/vokalin-reading-bench-XXXXXX";
    // mkstemp replaces the XXXXXX in path in place and creates the file; it is closed here and
    // reopened by the ofstream to write one UTF-8 line per line.
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    {
        std::ofstream out(path);
        for (const auto& line : lines) out << u32_to_utf8(line) << '\n';
    }
    // The script gets the library path, the file of lines and the run count, and is expected to
    // print its characters and seconds as two numbers.
    const std::string command = std::string(VOKALIN_NODE) + " " + VOKALIN_PINYIN_PRO_SCRIPT + " " +
                                VOKALIN_PINYIN_PRO + " " + path + " " + std::to_string(runs);
    double theirs = 0;
    if (FILE* node = popen(command.c_str(), "r")) {
        double their_characters = 0, their_seconds = 0;
        // theirs stays 0 unless both numbers parse and the seconds are positive, which makes the
        // report take its could-not-be-run branch.
        if (std::fscanf(node, "%lf %lf", &their_characters, &their_seconds) == 2 &&
            their_seconds > 0)
            theirs = their_characters / their_seconds;
        pclose(node);
    }
    // The file is removed whether or not Node.js ran.
    unlink(path);

    std::printf("%zu characters of fortunes-zh in %zu lines, %zu pieces; %d runs\n", total,
                lines.size(), pieces, runs);
    std::printf("loading the lexicon, its corrections, the rules and OpenCC: %.1f ms\n",
                load * 1e3);
    std::printf("front end: %.0f characters/s (median); one 300-character segment %.2f ms\n", ours,
                median(segment_times) * 1e3);
    if (theirs > 0) {
        std::printf("pinyin-pro under Node.js, same lines: %.0f characters/s\n", theirs);
        std::printf("ratio front end / pinyin-pro (speed): %.2f\n", ours / theirs);
    } else {
        std::printf("pinyin-pro could not be run (%s)\n", command.c_str());
    }
    return 0;
}

#pragma once

// What the window benchmarks share: a real Chinese text, medians, a wait that
// sleeps, and espeak-ng set up the way the speech library sets it up.

#include <espeak-ng/speak_lib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace bench {

// The Chinese fortunes of Debian's fortunes-zh (Tang and Song poems, then the
// sayings), without their colour codes and separators, as GBK text of the
// given number of characters. Empty when the package is missing.
inline std::string fortunes_text(std::size_t characters) {
    std::u32string text;
    for (const char* name : {"tang300", "song100", "chinese"}) {
        std::ifstream in(std::string("/usr/share/games/fortunes/") + name, std::ios::binary);
        std::string line;
        while (std::getline(in, line) && text.size() < characters) {
            if (line == "%") continue;
            std::string clean;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\x1b') {  // ESC [ … m
                    while (i < line.size() && line[i] != 'm') ++i;
                    continue;
                }
                clean += line[i];
            }
            const std::u16string wide =
                vokalin::platform::multibyte_to_wide(clean, vokalin::platform::CODE_PAGE_UTF8);
            for (const char16_t c : wide) {
                if (text.size() < characters) text.push_back(c);
            }
            if (text.size() < characters) text.push_back(U'\n');
        }
    }
    if (text.size() < characters) return {};
    std::u16string wide(text.begin(), text.end());
    std::string gbk = vokalin::platform::wide_to_multibyte(wide, vokalin::platform::CODE_PAGE_GBK);
    // the edit box separates lines with CR LF
    std::string crlf;
    for (const char c : gbk) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for the condition while window events are handled, sleeping between
// looks so that the wait takes no processor time from what it measures.
template <typename Condition>
bool wait_for(Condition condition, double timeout_seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (seconds_since(start) > timeout_seconds) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    return true;
}

// A command's wall time and peak memory; seconds is -1 when it failed.
struct ProcessFigures {
    double seconds = -1;
    double peak_mb = 0;
};

inline ProcessFigures run_process(const std::vector<std::string>& command) {
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    ProcessFigures f;
    f.seconds = seconds_since(start);
    f.peak_mb = usage.ru_maxrss / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.seconds = -1;
    return f;
}

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace bench

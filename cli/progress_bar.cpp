/*
 * Formats the speak command's progress line. It shows a 24-column bar of segments done, the audio
 * made so far as a clock time, and an estimate of the time left from the mean time of the finished
 * segments.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vokalin::cli {
namespace {

constexpr int BAR_WIDTH = 24;
// Turns byte counts into seconds of audio: 320000 bytes give 10 seconds, shown as 0:00:10.
constexpr double AUDIO_BYTES_PER_SECOND = 16000 * 2;  // 16 kHz, 16-bit mono

}  // namespace

std::string clock_text(double seconds) {
    // Negative times count as zero and are rounded to whole seconds: 3723.4 becomes 3723, printed
    // as 1:02:03.
    const auto total = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

std::string progress_line(const Progress& progress) {
    // A count of 0 means the text is not cut yet; the fraction stays 0 instead of dividing by
    // zero.
    const double fraction = progress.count == 0 ? 0.0
                                                : static_cast<double>(progress.done) /
                                                      static_cast<double>(progress.count);
    // Truncates: 3 of 8 segments gives 0.375 * 24 = 9 '#' and 15 spaces.
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(BAR_WIDTH - filled), ' ') + "]";
    std::string left = "-:--:--";
    if (progress.done > 0 && progress.count > 0) {
        // With 2 of 5 segments done in 10 seconds, each takes 5 seconds, so 3 left show as
        // 0:00:15.
        const double per_segment = progress.elapsed_seconds / static_cast<double>(progress.done);
        left = clock_text(per_segment * static_cast<double>(progress.count - progress.done));
    }
    char line[160];
    std::snprintf(
        line, sizeof line, "%zu/%zu segments %s %s of audio, %s left", progress.done,
        progress.count, bar.c_str(),
        clock_text(static_cast<double>(progress.audio_bytes) / AUDIO_BYTES_PER_SECOND).c_str(),
        left.c_str());
    return line;
}

}  // namespace vokalin::cli

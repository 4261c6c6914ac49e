#pragma once

#include <QString>
#include <cstddef>

namespace vokalin {

// How far a job is, as the status bar and the window's title show it.
struct JobProgress {
    std::size_t done = 0;   // segments synthesized
    std::size_t count = 0;  // segments of the text
    double audio_seconds = 0;
    double elapsed_seconds = 0;  // since the job began
};

// "进度 12/340 段，已生成 5:12，约剩 3:05": the time left is the time taken so
// far per segment for the segments still to come; unknown before the first.
QString progress_text(const JobProgress& progress);

// Whole percent of the segments done, 0 to 100.
int progress_percent(const JobProgress& progress);

// The window's title with the percentage in front, where a task bar shows it.
QString title_with_progress(const QString& title, int percent);

}  // namespace vokalin

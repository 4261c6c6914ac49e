#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vokalin::cli {

struct Progress {
    std::size_t done = 0;   // segments synthesized
    std::size_t count = 0;  // segments of the text; 0 while it is not cut yet
    std::uint64_t audio_bytes = 0;
    double elapsed_seconds = 0;
};

// One line of the progress bar: segments done of all, the audio made so far
// and the time left.
std::string progress_line(const Progress& progress);

// 0:00:07, 1:02:03.
std::string clock_text(double seconds);

}  // namespace vokalin::cli

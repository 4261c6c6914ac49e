#pragma once

#include <string>

namespace vokalin::msc_standin {

// The engine's process: starts espeak-ng, loads first_voice and warms it,
// writes the engine's sample rate on the control socket (ENGINE_CONTROL_FD, or
// 0 when the engine cannot start), then speaks each request in a fresh copy of
// itself (a fork) until the control socket closes. Its only other thread is
// espeak-ng's command queue, which waits idle in synchronous mode: each copy
// is made while nothing else runs.
// The reading front end's data come from reading_folder; when they cannot be
// loaded, every Chinese session fails with NO_READING.
[[noreturn]] void serve_engine(const std::string& first_voice, const std::string& reading_folder);

}  // namespace vokalin::msc_standin

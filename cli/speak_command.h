#pragma once

#include "cli/command_line.h"

namespace vokalin::cli {

// vokalin-cli speak: the window's synthesis job for a text, saved to a file,
// written to standard output or played. Returns the exit status; after
// SIGINT, SIGTERM or SIGHUP it cleans up and ends the process by that signal.
int run_speak(const SpeakOptions& options);

}  // namespace vokalin::cli

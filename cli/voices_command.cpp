#include "cli/voices_command.h"

#include <cstdio>

#include "cli/command_line.h"
#include "job/voice_list.h"
#include "speech/session_parameters.h"

namespace vokalin::cli {

std::string voices_table() {
    std::string table;
    char line[256];
    std::snprintf(line, sizeof line, "%5s  %-10s  %-9s  %s\n", "INDEX", "NAME", "LANGUAGE",
                  "ENTRY");
    table += line;
    int index = 0;
    for (const VoiceListEntry& voice : voice_list()) {
        std::snprintf(line, sizeof line, "%5d  %-10s  %-9s  %s\n", index,
                      voice_name_for_index(index).c_str(), voice.language, voice.entry);
        table += line;
        ++index;
    }
    return table;
}

int run_voices() {
    std::fputs(voices_table().c_str(), stdout);
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILURE_RUNTIME;
}

}  // namespace vokalin::cli

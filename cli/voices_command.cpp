/*
 * Prints the voice list as a fixed-width table: a heading line, then one line for each entry of
 * VOICES, numbered from 0 in list order.
 */
#include "cli/voices_command.h"

#include <cstdio>

#include "cli/command_line.h"
#include "speech/voices.h"

namespace vokalin::cli {

std::string voices_table() {
    std::string table;
    char line[256];
    std::snprintf(line, sizeof line, "%5s  %-10s  %-9s  %s\n", "INDEX", "NAME", "LANGUAGE",
                  "ENTRY");
    table += line;
    int index = 0;
    for (const Voice& voice : VOICES) {
        const std::string_view language = language_name(voice.language);
        // The fields are string_views, so each is printed with an explicit length (%.*s) instead
        // of relying on a terminating zero. The width pads short values.
        std::snprintf(line, sizeof line, "%5d  %-10.*s  %-9.*s  %.*s\n", index,
                      static_cast<int>(voice.name.size()), voice.name.data(),
                      static_cast<int>(language.size()), language.data(),
                      static_cast<int>(voice.caption.size()), voice.caption.data());
        table += line;
        ++index;
    }
    return table;
}

int run_voices() {
    std::fputs(voices_table().c_str(), stdout);
    // A failed flush gives the runtime failure status instead of success.
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILURE_RUNTIME;
}

}  // namespace vokalin::cli

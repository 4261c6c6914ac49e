/*
 * Entry point of the command-line program. It sets English messages, parses the arguments after
 * the program name, and then does one of these: prints a usage error, prints the version, prints a
 * help text, or runs one subcommand whose return value becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/reading_command.h"
#include "cli/recognize_command.h"
#include "cli/speak_command.h"
#include "cli/voices_command.h"
#include "platform/platform.h"
#include "text/version.h"

using namespace vokalin::cli;

int main(int argc, char** argv) {
    // The window speaks Chinese; this program speaks English throughout.
    vokalin::platform::set_message_language(vokalin::platform::MessageLanguage::english);
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine line;
    std::string error;
    if (!parse_command_line(args, line, error)) {
        const std::string command = command_name(line.command);
        // The hint names the subcommand when one was parsed ("prog speak --help"); with none, the
        // space before it is left out as well.
        std::fprintf(stderr, "%s: %s\nTry '%s%s --help' for more information.\n", PROGRAM_NAME,
                     error.c_str(), PROGRAM_NAME, command.empty() ? "" : (" " + command).c_str());
        return EXIT_USAGE;
    }
    // The version is checked before help, so when both are given only the version is printed.
    if (line.version) {
        std::printf("%s %s\n", PROGRAM_NAME, vokalin::PROGRAM_VERSION);
        return EXIT_OK;
    }
    if (line.help) {
        std::fputs(help_text(line.command).c_str(), stdout);
        return EXIT_OK;
    }
    switch (line.command) {
        case Command::SPEAK:
            return run_speak(line.speak);
        case Command::VOICES:
            return run_voices();
        case Command::RECOGNIZE:
            return run_recognize(line.recognize);
        case Command::READING:
            return run_reading(line.reading);
        case Command::NONE:
            break;
    }
    // A command line with no subcommand and neither flag ends here as a usage error.
    return EXIT_USAGE;
}

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/audio_format.h"
#include "job/voice_list.h"

namespace vokalin::cli {

inline constexpr const char* PROGRAM_NAME = "vokalin-cli";

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_RUNTIME = 1;
inline constexpr int EXIT_USAGE = 2;

enum class Command { NONE, SPEAK, VOICES, RECOGNIZE, READING };
enum class TextEncoding { UTF8, GBK };

struct SpeakOptions {
    std::optional<std::string> text;  // -t
    std::optional<std::string> file;  // -f; "-" is standard input
    TextEncoding encoding = TextEncoding::UTF8;
    int voice = DEFAULT_VOICE;
    int speed = DEFAULT_SPEED;
    int pitch = DEFAULT_PITCH;
    int volume = DEFAULT_VOLUME;
    std::optional<std::string> output;  // -o; "-" is standard output
    // --format, or the one the output's extension names; WAV for any other name
    AudioFormat format = AudioFormat::WAV;
    int quality = -1;                      // --quality; -1: the format's default
    std::optional<std::string> subtitles;  // --subtitles, a .srt or .lrc file
    bool play = false;
    bool quiet = false;
};

struct ReadingOptions {
    std::optional<std::string> text;  // -t
    std::optional<std::string> file;  // -f; "-" is standard input
    TextEncoding encoding = TextEncoding::UTF8;
    int voice = DEFAULT_VOICE;
};

struct RecognizeOptions {
    std::string file;  // "-" is standard input
    std::string language = "en_us";
};

struct CommandLine {
    Command command = Command::NONE;
    bool help = false;     // the command's help (or the general one without a command)
    bool version = false;  // --version
    SpeakOptions speak;
    RecognizeOptions recognize;
    ReadingOptions reading;
};

// Reads the arguments after the program name. False with error set (without
// the program name) when they are not a valid invocation; line.command then
// names the command the error belongs to, when there is one.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& line,
                        std::string& error);

// The text --help prints for a command (NONE: the program's).
std::string help_text(Command command);

// The name a command is invoked by; empty for NONE.
std::string command_name(Command command);

// The voice index of a name ("xiaoyan", any case) or of a list index ("0" … "16").
std::optional<int> voice_index(const std::string& name_or_index);

}  // namespace vokalin::cli

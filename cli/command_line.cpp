/*
 * Turns the arguments after the program name into a CommandLine in three steps. First come the
 * program's own options before the command, then the command name, then that command's arguments.
 * parse_options tokenizes the command's arguments against its OptionRule table into a
 * ParsedArguments of options keyed by long name plus operands, in the manner of getopt_long. The
 * check_* functions then validate those and fill the command's options struct, stopping at the
 * first error. help_text and command_name give the texts and names that go with each Command.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "speech/voices.h"

namespace vokalin::cli {
namespace {

// One option a command accepts; the long name is the key under which its value is stored, so it
// must be unique within a table.
struct OptionRule {
    char short_name;  // 0: none
    const char* long_name;
    bool takes_value;
};

// Looked up by linear search, so the order of entries does not matter.
const std::vector<OptionRule> SPEAK_OPTIONS = {
    {'t', "text", true},  {'f', "file", true},    {0, "encoding", true}, {'v', "voice", true},
    {'s', "speed", true}, {'p', "pitch", true},   {0, "volume", true},   {'o', "output", true},
    {0, "play", false},   {'q', "quiet", false},  {'h', "help", false},  {0, "format", true},
    {0, "quality", true}, {0, "subtitles", true},
};
// The audio file of recognize is an operand, not an option.
const std::vector<OptionRule> RECOGNIZE_OPTIONS = {{'l', "language", true}, {'h', "help", false}};
const std::vector<OptionRule> VOICES_OPTIONS = {{'h', "help", false}};
const std::vector<OptionRule> READING_OPTIONS = {
    {'t', "text", true},  {'f', "file", true},  {0, "encoding", true},
    {'v', "voice", true}, {'h', "help", false},
};

// Converting through unsigned char keeps bytes above 127 inside the range std::tolower accepts.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// False for the empty string; no sign is accepted, so "-1" or "+1" are not digits.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Options by their long name (last one given wins) and the other arguments.
struct ParsedArguments {
    // Flags are stored with an empty value, so presence is tested with contains(), not by the
    // value.
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
};

// Options and operands may be interleaved. "--" ends option parsing, "--name=value" and "--name
// value" both work, and short flags may be bundled as "-qh". A short option's value may be
// attached as "-tHi" or be the next argument. The first error returns false with error set; parsed
// may then hold the options read so far.
bool parse_options(const std::vector<std::string>& args, std::size_t first,
                   const std::vector<OptionRule>& rules, ParsedArguments& parsed,
                   std::string& error) {
    const auto by_long = [&](const std::string& name) -> const OptionRule* {
        for (const OptionRule& rule : rules) {
            if (name == rule.long_name) return &rule;
        }
        return nullptr;
    };
    const auto by_short = [&](char name) -> const OptionRule* {
        for (const OptionRule& rule : rules) {
            if (rule.short_name != 0 && name == rule.short_name) return &rule;
        }
        return nullptr;
    };
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after "--" is an operand even when it starts with '-'.
        if (arg == "--") {
            parsed.operands.insert(parsed.operands.end(),
                                   args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            return true;
        }
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // For "--voice=3" equals is 7, so the name is substr(2, 5), "voice"; without '=' the
            // name is the rest of the argument.
            const std::string name =
                arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionRule* rule = by_long(name);
            if (!rule) {
                error = "unrecognized option '--" + name + "'";
                return false;
            }
            if (!rule->takes_value) {
                if (equals != std::string::npos) {
                    error = "option '--" + name + "' doesn't allow an argument";
                    return false;
                }
                parsed.options[name] = "";
            } else if (equals != std::string::npos) {
                parsed.options[name] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                parsed.options[name] = args[++i];
            } else {
                error = "option '--" + name + "' requires an argument";
                return false;
            }
            continue;
        }
        // A lone "-" has size 1 and so falls through to an operand (standard input).
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t j = 1; j < arg.size(); ++j) {
                const OptionRule* rule = by_short(arg[j]);
                if (!rule) {
                    error = std::string("invalid option -- '") + arg[j] + "'";
                    return false;
                }
                if (!rule->takes_value) {
                    parsed.options[rule->long_name] = "";
                    continue;
                }
                // The rest of the argument is the value, so "-vxiaoyan" sets voice to "xiaoyan",
                // while "-qt hi" sets quiet and then takes "hi" for text. The break stops the scan
                // because the remaining characters were consumed as the value.
                if (j + 1 < arg.size()) {
                    parsed.options[rule->long_name] = arg.substr(j + 1);
                } else if (i + 1 < args.size()) {
                    parsed.options[rule->long_name] = args[++i];
                } else {
                    error = std::string("option requires an argument -- '") + arg[j] + "'";
                    return false;
                }
                break;
            }
            continue;
        }
        parsed.operands.push_back(arg);
    }
    return true;
}

// A speed, pitch or volume: a whole number from 0 to 100.
bool parse_level(const ParsedArguments& parsed, const std::string& name, int& value,
                 std::string& error) {
    // An absent option leaves value at its default and succeeds.
    const auto found = parsed.options.find(name);
    if (found == parsed.options.end()) return true;
    const std::string& text = found->second;
    // A leading '-' is stripped so "-5" is reported as out of range rather than as not a number.
    const std::string digits = text.starts_with('-') ? text.substr(1) : text;
    if (!all_digits(digits)) {
        error = "invalid " + name + " '" + text + "': give a whole number from 0 to 100";
        return false;
    }
    // The three-digit limit keeps std::stoi from overflowing on long inputs; it also rejects
    // "0100". Examples: "100" passes, "101" and "-5" are out of range, "5x" and "-" are invalid.
    if (text.starts_with('-') || digits.size() > 3 || std::stoi(digits) > 100) {
        error = name + " " + text + " is out of range: give a whole number from 0 to 100";
        return false;
    }
    value = std::stoi(digits);
    return true;
}

// The text and voice options speak and reading share.
template <typename Options>
bool check_text_and_voice(const ParsedArguments& parsed, Options& options, std::string& error) {
    // Works for any options struct with text, file, encoding and voice members, used for
    // SpeakOptions and ReadingOptions.
    const auto& o = parsed.options;
    // Neither speak nor reading accepts operands.
    if (!parsed.operands.empty()) {
        error = "unexpected argument '" + parsed.operands.front() + "'";
        return false;
    }
    if (o.contains("text") && o.contains("file")) {
        error = "give either -t TEXT or -f FILE, not both";
        return false;
    }
    if (o.contains("text")) options.text = o.at("text");
    if (o.contains("file")) {
        // "--file=" or "-f ''" is rejected; "-" passes and names standard input.
        if (o.at("file").empty()) {
            error = "empty file name after -f";
            return false;
        }
        options.file = o.at("file");
    }
    if (o.contains("encoding")) {
        // Matched case-insensitively, so "UTF-8" or "Gbk" work; the error quotes the value as
        // given.
        const std::string name = lower(o.at("encoding"));
        if (name == "utf-8" || name == "utf8") {
            options.encoding = TextEncoding::UTF8;
        } else if (name == "gbk" || name == "cp936") {
            options.encoding = TextEncoding::GBK;
        } else {
            error = "unsupported encoding '" + o.at("encoding") + "': give utf-8 or gbk";
            return false;
        }
    }
    if (o.contains("voice")) {
        // Accepts a voice name in any case or a list index; see voice_index.
        const std::optional<int> voice = voice_index(o.at("voice"));
        if (!voice) {
            error = "unknown voice '" + o.at("voice") +
                    "': give a name or an index from 0 to 16 (see 'vokalin-cli voices')";
            return false;
        }
        options.voice = *voice;
    }
    return true;
}

// Validates in a fixed order (text and voice, levels, output, format, quality, subtitles, flags),
// so the first failing check decides the error.
bool check_speak(const ParsedArguments& parsed, SpeakOptions& speak, std::string& error) {
    const auto& o = parsed.options;
    if (!check_text_and_voice(parsed, speak, error)) return false;
    if (!parse_level(parsed, "speed", speak.speed, error) ||
        !parse_level(parsed, "pitch", speak.pitch, error) ||
        !parse_level(parsed, "volume", speak.volume, error)) {
        return false;
    }
    if (o.contains("output")) {
        if (o.at("output").empty()) {
            error = "empty file name after -o";
            return false;
        }
        speak.output = o.at("output");
    }
    // An explicit --format wins over the output's extension; with only --play the format stays at
    // the struct's default.
    if (o.contains("format")) {
        const std::optional<AudioFormat> format = audio_format_by_name(o.at("format"));
        if (!format) {
            error = "unknown format '" + o.at("format") + "': give wav, mp3, opus, vorbis or flac";
            return false;
        }
        speak.format = *format;
    } else if (speak.output) {
        // An output whose extension names no known format, such as "out.bin" or "-", is written as
        // WAV.
        speak.format = audio_format_for_path(*speak.output).value_or(AudioFormat::WAV);
    }
    // When --quality is absent, quality keeps -1, the format's default; when present it follows
    // the same 0 to 100 rules as speed.
    if (o.contains("quality") && !parse_level(parsed, "quality", speak.quality, error)) {
        return false;
    }
    if (o.contains("subtitles")) {
        const std::string& file = o.at("subtitles");
        // The extension is taken from the last dot and lower-cased, so "talk.SRT" gives ".srt"; a
        // name with no dot gives "" and is rejected.
        const std::string extension =
            file.rfind('.') == std::string::npos ? "" : lower(file.substr(file.rfind('.')));
        if (extension != ".srt" && extension != ".lrc") {
            error = "subtitle file '" + file + "' must end in .srt or .lrc";
            return false;
        }
        speak.subtitles = file;
    }
    speak.play = o.contains("play");
    speak.quiet = o.contains("quiet");
    // Checked last, after every option has been parsed and validated.
    if (!speak.output && !speak.play) {
        error = "nothing to do: give -o FILE, --play or both";
        return false;
    }
    return true;
}

// Exactly one operand, the audio file, is required.
bool check_recognize(const ParsedArguments& parsed, RecognizeOptions& recognize,
                     std::string& error) {
    if (parsed.operands.empty()) {
        error = "missing audio file";
        return false;
    }
    if (parsed.operands.size() > 1) {
        error = "unexpected argument '" + parsed.operands[1] + "'";
        return false;
    }
    recognize.file = parsed.operands.front();
    if (parsed.options.contains("language")) {
        // Stored lower-cased, so "EN_US" is kept as "en_us".
        const std::string language = lower(parsed.options.at("language"));
        if (language != "en_us" && language != "zh_cn" && language != "zh_tw") {
            error = "unknown language '" + parsed.options.at("language") +
                    "': give en_us, zh_cn or zh_tw";
            return false;
        }
        recognize.language = language;
    }
    return true;
}

}  // namespace

// Digit strings longer than two characters are refused before std::stoi, so "007" fails while "07"
// gives 7. Indexes must be below VOICE_COUNT. Anything not all digits, "-1" included, is looked up
// as a lower-cased name.
std::optional<int> voice_index(const std::string& name_or_index) {
    if (all_digits(name_or_index)) {
        if (name_or_index.size() > 2) return std::nullopt;
        const int index = std::stoi(name_or_index);
        if (index >= VOICE_COUNT) return std::nullopt;
        return index;
    }
    if (const std::optional<std::size_t> index = voice_index_of(lower(name_or_index))) {
        return static_cast<int>(*index);
    }
    return std::nullopt;
}

// parse_command_line matches command names through this function, so the two cannot disagree.
std::string command_name(Command command) {
    switch (command) {
        case Command::SPEAK:
            return "speak";
        case Command::VOICES:
            return "voices";
        case Command::RECOGNIZE:
            return "recognize";
        case Command::READING:
            return "reading";
        case Command::NONE:
            break;
    }
    return {};
}

// line is reset first so no earlier contents survive. line.command is set before the command's
// options are parsed, so on a later error it names the command the error belongs to.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& line,
                        std::string& error) {
    line = CommandLine{};
    std::size_t i = 0;
    // Options before the command: the program's own.
    for (; i < args.size() && args[i].starts_with('-'); ++i) {
        // Help and version return at once, ignoring any arguments after them.
        if (args[i] == "--help" || args[i] == "-h") {
            line.help = true;
            return true;
        }
        if (args[i] == "--version" || args[i] == "-V") {
            line.version = true;
            return true;
        }
        error = args[i].starts_with("--") ? "unrecognized option '" + args[i] + "'"
                                          : "invalid option -- '" + args[i].substr(1, 1) + "'";
        return false;
    }
    if (i == args.size()) {
        error = "missing command";
        return false;
    }
    const std::string& name = args[i];
    // Compares the name with each command's name; an unmatched name leaves NONE.
    for (Command command :
         {Command::SPEAK, Command::VOICES, Command::RECOGNIZE, Command::READING}) {
        if (name == command_name(command)) line.command = command;
    }
    if (line.command == Command::NONE) {
        error = "unknown command '" + name + "'";
        return false;
    }
    // RECOGNIZE is the last branch of the chain, reached once the other three commands are ruled
    // out.
    const std::vector<OptionRule>& rules = line.command == Command::SPEAK     ? SPEAK_OPTIONS
                                           : line.command == Command::VOICES  ? VOICES_OPTIONS
                                           : line.command == Command::READING ? READING_OPTIONS
                                                                              : RECOGNIZE_OPTIONS;
    ParsedArguments parsed;
    if (!parse_options(args, i + 1, rules, parsed, error)) return false;
    // A command's --help succeeds before any validation, so "speak --help" needs no -o or --play.
    if (parsed.options.contains("help")) {
        line.help = true;
        return true;
    }
    switch (line.command) {
        case Command::SPEAK:
            return check_speak(parsed, line.speak, error);
        case Command::RECOGNIZE:
            return check_recognize(parsed, line.recognize, error);
        case Command::READING:
            return check_text_and_voice(parsed, line.reading, error);
        // voices takes no operands.
        case Command::VOICES:
            if (!parsed.operands.empty()) {
                error = "unexpected argument '" + parsed.operands.front() + "'";
                return false;
            }
            return true;
        case Command::NONE:
            break;
    }
    // Reached only for NONE, which the unknown-command check has already returned on.
    return false;
}

// For NONE, falls through the switch to the general usage text after it.
std::string help_text(Command command) {
    switch (command) {
        case Command::SPEAK:
            return "Usage: vokalin-cli speak [OPTION]... (-o FILE | --play)\n"
                   "Speak a text with one of Vokalin's voices, into an audio file or aloud.\n"
                   "The text comes from -t, from -f or from standard input.\n"
                   "\n"
                   "  -t, --text=TEXT      speak TEXT\n"
                   "  -f, --file=FILE      speak the text of FILE ('-': standard input)\n"
                   "      --encoding=ENC   the text's encoding: utf-8 (default) or gbk\n"
                   "  -v, --voice=VOICE    a voice name or index from 'vokalin-cli voices'\n"
                   "                       (default: 0, xiaoyan)\n"
                   "  -s, --speed=N        speed from 0 to 100 (default: 50)\n"
                   "  -p, --pitch=N        pitch from 0 to 100 (default: 50)\n"
                   "      --volume=N       volume from 0 to 100 (default: 50)\n"
                   "  -o, --output=FILE    write the speech to FILE ('-': standard output);\n"
                   "                       FILE appears only once it is complete,\n"
                   "                       a device or FIFO is written to as it is\n"
                   "      --format=FORMAT  wav, mp3, opus, vorbis or flac (default: the one\n"
                   "                       FILE's extension names, otherwise wav)\n"
                   "      --quality=N      0 to 100 for mp3, opus and vorbis, more is better\n"
                   "                       and bigger (default: mp3 40, about 64 kbit/s;\n"
                   "                       opus 10, about 32 kbit/s; vorbis 40)\n"
                   "      --subtitles=FILE write subtitles timed to the speech to FILE, SRT\n"
                   "                       or LRC by its extension (.srt or .lrc)\n"
                   "      --play           play the speech on the sound device while it is made\n"
                   "  -q, --quiet          no progress bar\n"
                   "  -h, --help           display this help and exit\n"
                   "\n"
                   "Characters that GBK cannot hold are spoken as '?'.\n"
                   "Exit status: 0 success, 1 failure, 2 wrong usage.\n";
        case Command::VOICES:
            return "Usage: vokalin-cli voices\n"
                   "List the voices: index, name, language and the entry of the voice list.\n"
                   "\n"
                   "  -h, --help           display this help and exit\n";
        case Command::READING:
            return "Usage: vokalin-cli reading [OPTION]...\n"
                   "Print how a voice will speak a text, to check it and set readings.\n"
                   "The text comes from -t, from -f or from standard input.\n"
                   "\n"
                   "  -t, --text=TEXT      read TEXT\n"
                   "  -f, --file=FILE      read the text of FILE ('-': standard input)\n"
                   "      --encoding=ENC   the text's encoding: utf-8 (default) or gbk\n"
                   "  -v, --voice=VOICE    a voice name or index from 'vokalin-cli voices'\n"
                   "                       (default: 0, xiaoyan)\n"
                   "  -h, --help           display this help and exit\n"
                   "\n"
                   "One line per piece: the language (cmn Mandarin, yue Cantonese, en\n"
                   "English), a tab, then the piece: Mandarin as pinyin with tone digits\n"
                   "1-5 (5 the neutral tone, v for u-umlaut), Cantonese and English as\n"
                   "written. Letters spelled one by one are separated by blanks.\n"
                   "To change the reading of a character, write the reading in the text\n"
                   "right after it: 行[=hang2]. Pause marks and reading marks are not printed.\n";
        case Command::RECOGNIZE:
            return "Usage: vokalin-cli recognize [OPTION]... FILE\n"
                   "Print the text spoken in FILE ('-': standard input), an audio file in\n"
                   "any format libsndfile reads (WAV, FLAC, Ogg, MP3, ...), at most 600\n"
                   "seconds long.\n"
                   "\n"
                   "  -l, --language=LANG  en_us (default), zh_cn or zh_tw; only en_us has\n"
                   "                       a recognizer\n"
                   "  -h, --help           display this help and exit\n";
        case Command::NONE:
            break;
    }
    // The program's own usage, listing every command and the options allowed before one.
    return "Usage: vokalin-cli COMMAND [OPTION]...\n"
           "Vokalin's speech without the window.\n"
           "\n"
           "Commands:\n"
           "  speak       speak a text into an audio file or aloud\n"
           "  voices      list the voices\n"
           "  recognize   print the text spoken in an audio file\n"
           "  reading     print how a text will be spoken\n"
           "\n"
           "  -h, --help     display this help and exit\n"
           "  -V, --version  output version information and exit\n"
           "\n"
           "'vokalin-cli COMMAND --help' describes a command.\n";
}

}  // namespace vokalin::cli

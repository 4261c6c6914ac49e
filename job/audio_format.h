#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vokalin {

// The containers and codecs a saved speech file can have.
enum class AudioFormat { WAV, MP3, OPUS, VORBIS, FLAC };

struct AudioFormatInfo {
    AudioFormat format;
    const char* name;       // as given on the command line: "mp3"
    const char* extension;  // with its dot: ".mp3"
    const char* label;      // as the format list shows it
    // The quality (0 to 100, more is better and bigger) a file gets when none
    // is asked for; -1 where the format has no choice.
    int default_quality;
};

// Every format, in the order the format list shows them; WAV first.
std::span<const AudioFormatInfo> audio_formats();
const AudioFormatInfo& audio_format_info(AudioFormat format);

// "wav", "mp3", "opus", "vorbis" (or "ogg"), "flac"; case does not matter.
std::optional<AudioFormat> audio_format_by_name(std::string_view name);
// The format a file name's extension stands for; nothing for other names.
std::optional<AudioFormat> audio_format_for_path(std::string_view path);

// The saved file's name (GBK) for the text of the file name box, ending in
// the format's extension. For WAV this is output_file_name(name) unchanged; a
// name that already ends in the format's extension keeps it, and a ".wav" the
// user typed gives way to the format's extension.
std::string output_file_name(const std::string& name, AudioFormat format);

// The quality to encode with: the one asked for, held to 0 to 100, or the
// format's default for a negative one.
int effective_quality(AudioFormat format, int quality);

}  // namespace vokalin

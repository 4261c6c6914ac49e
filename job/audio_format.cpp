/*
 * Maps each audio format to its name, extension, label and default quality through one table, and
 * turns user input into a format: a command-line name, a file path's extension, or a file name box
 * text. All lookups walk the same table, so adding a row makes the new format known to every
 * function here.
 */
#include "job/audio_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "job/output_file_name.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

// Qualities map linearly onto the encoders' compression level. At 16000
// samples per second 40 gives MP3 at 64 kbit/s and 10 gives Opus at about
// 32 kbit/s: plenty for one speaking voice.
constexpr std::array<AudioFormatInfo, 5> FORMATS = {{
    {AudioFormat::WAV, "wav", ".wav", "WAV", -1},
    {AudioFormat::MP3, "mp3", ".mp3", "MP3", 40},
    {AudioFormat::OPUS, "opus", ".opus", "Opus", 10},
    {AudioFormat::VORBIS, "vorbis", ".ogg", "Ogg Vorbis", 40},
    {AudioFormat::FLAC, "flac", ".flac", "FLAC", -1},
}};

// Compares byte by byte, folding ASCII case, so "MP3" matches "mp3"; strings of different lengths
// never match.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const AudioFormatInfo> audio_formats() {
    return FORMATS;
}

const AudioFormatInfo& audio_format_info(AudioFormat format) {
    for (const AudioFormatInfo& info : FORMATS) {
        if (info.format == format) return info;
    }
    // Only reachable for a value outside the enum; WAV, the first row, is the fallback.
    return FORMATS.front();
}

std::optional<AudioFormat> audio_format_by_name(std::string_view name) {
    // "ogg" is an extra name for Vorbis, checked before the table, whose own name for it is
    // "vorbis".
    if (same_letters(name, "ogg")) return AudioFormat::VORBIS;
    for (const AudioFormatInfo& info : FORMATS) {
        if (same_letters(name, info.name)) return info.format;
    }
    return std::nullopt;
}

std::optional<AudioFormat> audio_format_for_path(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot followed later by a "/" belongs to a folder name, as in "a.b/c", so such a path has no
    // extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view extension = path.substr(dot);
    if (same_letters(extension, ".oga")) return AudioFormat::VORBIS;
    for (const AudioFormatInfo& info : FORMATS) {
        if (same_letters(extension, info.extension)) return info.format;
    }
    return std::nullopt;
}

std::string output_file_name(const std::string& name, AudioFormat format) {
    std::string wav_name = output_file_name(name);
    if (format == AudioFormat::WAV) return wav_name;
    // output_file_name always ends the name in ".wav" (in any case)
    std::string base = wav_name.substr(0, wav_name.size() - 4);
    const std::string extension = audio_format_info(format).extension;
    // "talk.mp3" typed for MP3 comes back from output_file_name as "talk.mp3.wav" and is kept as
    // "talk.mp3"; "talk.wav" gives base "talk" and becomes "talk.mp3". A base no longer than the
    // extension still gets it appended.
    if (base.size() > extension.size() && ends_with_text(base, extension, true)) {
        return base;
    }
    return base + extension;
}

int effective_quality(AudioFormat format, int quality) {
    // A negative quality takes the default, and a default of -1 becomes 0: WAV gives 0, MP3 gives
    // 40. A request of 150 gives 100.
    if (quality < 0) return std::max(0, audio_format_info(format).default_quality);
    return std::min(quality, 100);
}

}  // namespace vokalin

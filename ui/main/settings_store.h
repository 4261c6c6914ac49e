#pragma once

#include <QString>
#include <filesystem>

#include "job/audio_format.h"
#include "job/voice_list.h"
#include "speech/session_parameters.h"

namespace vokalin {

// The user's choices the window keeps between runs. The text is not kept.
struct StoredChoices {
    int voice = DEFAULT_VOICE;
    int speed = DEFAULT_SPEED;
    int pitch = DEFAULT_PITCH;
    int volume = DEFAULT_VOLUME;
    QString file_name = QString::fromUtf8("音频文件");
    AudioFormat format = AudioFormat::WAV;
    bool subtitles = false;

    bool operator==(const StoredChoices&) const = default;
};

// $XDG_CONFIG_HOME/vokalin/vokalin.ini, ~/.config/vokalin/vokalin.ini when it
// is not set; empty without either.
std::filesystem::path default_settings_file();

// The choices in the INI file; each value that is missing, damaged or out of
// its range is the default instead, and a file that is not INI at all gives
// all defaults.
StoredChoices read_choices(const std::filesystem::path& file);
// False when the file could not be written.
bool write_choices(const std::filesystem::path& file, const StoredChoices& choices);

}  // namespace vokalin

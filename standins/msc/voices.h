#pragma once

#include <span>
#include <string_view>

#include "reading/piece.h"

namespace vokalin::msc_standin {

// One voice of the library: the espeak-ng voice (language and variant), the
// espeak-ng base pitch and pitch range (0-100) it speaks with at pitch 50, the
// language its texts are read in, and whether it is a woman's (or girl's) voice.
struct VoiceProfile {
    std::string_view name;
    const char* espeak_voice;
    int pitch_base;
    int pitch_range;
    reading::Language language;
    bool female;
};

// The voices of the voice table, in its order, with how the engine speaks them.
std::span<const VoiceProfile> all_voices();

// The voice of that name (case is ignored), or nullptr.
const VoiceProfile* find_voice(std::string_view name);

// The English voice that speaks the English words in a text of voice: the
// woman's for a woman's voice, the man's for a man's.
const VoiceProfile& english_voice_for(const VoiceProfile& voice);

}  // namespace vokalin::msc_standin

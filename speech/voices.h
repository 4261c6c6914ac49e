#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vokalin {

enum class VoiceLanguage { MANDARIN, CANTONESE, ENGLISH };

// One voice of the voice list.
struct Voice {
    std::string_view name;     // the speech library's voice_name
    std::string_view caption;  // the voice list's entry in the window (UTF-8)
    VoiceLanguage language;    // what its texts are read as
};

// The seventeen voices; a voice's position is its index in the window's list,
// the settings file and the command line. The dialect voices speak Mandarin,
// each in a voice of its own. Header-only: the speech library's stand-in reads
// the same table without linking the program's layers.
inline constexpr std::array<Voice, 17> VOICES{{
    {"xiaoyan", "普通话_小燕_青年女声", VoiceLanguage::MANDARIN},
    {"yanping", "普通话_燕平_青年女声", VoiceLanguage::MANDARIN},
    {"xiaofeng", "普通话_晓峰_青年男声", VoiceLanguage::MANDARIN},
    {"jinger", "普通话_晓婧_青年女声", VoiceLanguage::MANDARIN},
    {"donaldduck", "普通话_唐老鸭_卡通", VoiceLanguage::MANDARIN},
    {"babyxu", "普通话_许小宝_童声", VoiceLanguage::MANDARIN},
    {"nannan", "普通话_楠楠_童声", VoiceLanguage::MANDARIN},
    {"xiaomeng", "普通话_晓梦_青年女声", VoiceLanguage::MANDARIN},
    {"xiaolin", "台湾普通话_晓琳_青年女声", VoiceLanguage::MANDARIN},
    {"xiaoqian", "东北话_晓倩_青年女声", VoiceLanguage::MANDARIN},
    {"xiaorong", "四川话_晓蓉_青年女声", VoiceLanguage::MANDARIN},
    {"xiaokun", "河南话_小坤_青年男声", VoiceLanguage::MANDARIN},
    {"xiaoqiang", "湖南话_小强_青年男声", VoiceLanguage::MANDARIN},
    {"xiaomei", "粤语_晓美_青年女声", VoiceLanguage::CANTONESE},
    {"dalong", "粤语_大龙_青年男声", VoiceLanguage::CANTONESE},
    {"catherine", "美式纯英文_Catherine_青年女声", VoiceLanguage::ENGLISH},
    {"john", "美式纯英文_John_青年男声", VoiceLanguage::ENGLISH},
}};

inline constexpr std::int32_t VOICE_COUNT = static_cast<std::int32_t>(VOICES.size());

inline constexpr std::string_view language_name(VoiceLanguage language) {
    switch (language) {
        case VoiceLanguage::CANTONESE:
            return "Cantonese";
        case VoiceLanguage::ENGLISH:
            return "English";
        case VoiceLanguage::MANDARIN:
            break;
    }
    return "Mandarin";
}

// The index of the voice of that name (exactly as the table spells it).
inline constexpr std::optional<std::size_t> voice_index_of(std::string_view name) {
    for (std::size_t i = 0; i < VOICES.size(); ++i) {
        if (VOICES[i].name == name) return i;
    }
    return std::nullopt;
}

}  // namespace vokalin

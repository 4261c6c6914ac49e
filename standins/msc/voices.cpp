#include "standins/msc/voices.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "speech/voices.h"

namespace vokalin::msc_standin {
namespace {

// How the engine speaks a voice of the voice table: the espeak-ng voice, base
// pitch and pitch range, and whether it is a woman's (or girl's) voice.
struct EngineVoice {
    std::string_view name;
    const char* espeak_voice;
    int pitch_base;
    int pitch_range;
    bool female;
};

// Debian's espeak-ng voice "cmn" reads the tone digits of its own pinyin aloud
// as English numbers; "cmn-latn-pinyin" speaks Mandarin.
constexpr EngineVoice ENGINE_VOICES[] = {
    {"xiaoyan", "cmn-latn-pinyin+f2", 55, 55, true},          // Mandarin, female
    {"yanping", "cmn-latn-pinyin+f4", 62, 65, true},          // Taiwanese Mandarin, female
    {"xiaofeng", "cmn-latn-pinyin+m3", 45, 50, false},        // Mandarin, male
    {"jinger", "cmn-latn-pinyin+f5", 70, 60, true},           // Taiwanese Mandarin, young female
    {"donaldduck", "cmn-latn-pinyin+Tweaky", 88, 95, false},  // cartoon
    {"babyxu", "cmn-latn-pinyin+Annie", 85, 70, true},        // child
    {"nannan", "cmn-latn-pinyin+f3", 92, 75, true},           // child
    {"xiaomeng", "cmn-latn-pinyin+linda", 58, 55, true},      // Mandarin, female
    {"xiaolin", "cmn-latn-pinyin+steph", 60, 60, true},       // Taiwanese Mandarin, female
    {"xiaoqian", "cmn-latn-pinyin+aunty", 52, 62, true},      // north-eastern, female
    {"xiaorong", "cmn-latn-pinyin+belinda", 57, 68, true},    // Sichuan, female
    {"xiaokun", "cmn-latn-pinyin+m2", 42, 55, false},         // Henan, male
    {"xiaoqiang", "cmn-latn-pinyin+m4", 38, 60, false},       // Hunan, male
    {"xiaomei", "yue+f2", 58, 55, true},                      // Cantonese, female
    {"dalong", "yue+m3", 42, 50, false},                      // Cantonese, male
    {"catherine", "en-us+f2", 55, 55, true},                  // American English, female
    {"john", "en-us+m1", 45, 50, false},                      // American English, male
};

// Every voice of the table with how the engine speaks it; a voice without its
// engine voice stops the build.
constexpr std::array<VoiceProfile, VOICES.size()> make_profiles() {
    std::array<VoiceProfile, VOICES.size()> profiles{};
    for (std::size_t i = 0; i < VOICES.size(); ++i) {
        const auto engine =
            std::find_if(std::begin(ENGINE_VOICES), std::end(ENGINE_VOICES),
                         [&](const EngineVoice& e) { return e.name == VOICES[i].name; });
        if (engine == std::end(ENGINE_VOICES))
            throw std::logic_error("a voice has no engine voice");
        profiles[i] = {VOICES[i].name,
                       engine->espeak_voice,
                       engine->pitch_base,
                       engine->pitch_range,
                       reading::language_named(language_name(VOICES[i].language)),
                       engine->female};
    }
    return profiles;
}

constexpr std::array<VoiceProfile, VOICES.size()> PROFILES = make_profiles();

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::span<const VoiceProfile> all_voices() {
    return PROFILES;
}

const VoiceProfile* find_voice(std::string_view name) {
    for (const VoiceProfile& voice : PROFILES) {
        if (voice.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), voice.name.begin(),
                       [](char a, char b) { return lower(a) == b; }))
            return &voice;
    }
    return nullptr;
}

const VoiceProfile& english_voice_for(const VoiceProfile& voice) {
    return *find_voice(voice.female ? "catherine" : "john");
}

}  // namespace vokalin::msc_standin

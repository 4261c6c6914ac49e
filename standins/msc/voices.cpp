#include "standins/msc/voices.h"

#include <algorithm>
#include <array>

namespace vokalin::msc_standin {
namespace {

constexpr auto M = reading::Language::mandarin;
constexpr auto C = reading::Language::cantonese;
constexpr auto E = reading::Language::english;

// Debian's espeak-ng voice "cmn" reads the tone digits of its own pinyin aloud
// as English numbers; "cmn-latn-pinyin" speaks Mandarin.
constexpr std::array<VoiceProfile, 17> VOICES{{
    {"xiaoyan", "cmn-latn-pinyin+f2", 55, 55, M, true},          // Mandarin, female
    {"yanping", "cmn-latn-pinyin+f4", 62, 65, M, true},          // Taiwanese Mandarin, female
    {"xiaofeng", "cmn-latn-pinyin+m3", 45, 50, M, false},        // Mandarin, male
    {"jinger", "cmn-latn-pinyin+f5", 70, 60, M, true},           // Taiwanese Mandarin, young female
    {"donaldduck", "cmn-latn-pinyin+Tweaky", 88, 95, M, false},  // cartoon
    {"babyxu", "cmn-latn-pinyin+Annie", 85, 70, M, true},        // child
    {"nannan", "cmn-latn-pinyin+f3", 92, 75, M, true},           // child
    {"xiaomeng", "cmn-latn-pinyin+linda", 58, 55, M, true},      // Mandarin, female
    {"xiaolin", "cmn-latn-pinyin+steph", 60, 60, M, true},       // Taiwanese Mandarin, female
    {"xiaoqian", "cmn-latn-pinyin+aunty", 52, 62, M, true},      // north-eastern, female
    {"xiaorong", "cmn-latn-pinyin+belinda", 57, 68, M, true},    // Sichuan, female
    {"xiaokun", "cmn-latn-pinyin+m2", 42, 55, M, false},         // Henan, male
    {"xiaoqiang", "cmn-latn-pinyin+m4", 38, 60, M, false},       // Hunan, male
    {"xiaomei", "yue+f2", 58, 55, C, true},                      // Cantonese, female
    {"dalong", "yue+m3", 42, 50, C, false},                      // Cantonese, male
    {"catherine", "en-us+f2", 55, 55, E, true},                  // American English, female
    {"john", "en-us+m1", 45, 50, E, false},                      // American English, male
}};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::span<const VoiceProfile> all_voices() {
    return VOICES;
}

const VoiceProfile* find_voice(std::string_view name) {
    for (const VoiceProfile& voice : VOICES) {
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

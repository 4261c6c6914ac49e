#include "job/voice_list.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vokalin {
namespace {

constexpr const char* MANDARIN = "Mandarin";
constexpr const char* CANTONESE = "Cantonese";
constexpr const char* ENGLISH = "English";

// The dialect voices speak Mandarin, each in a voice of its own.
constexpr std::array<VoiceListEntry, 17> VOICES{{
    {MANDARIN, "普通话_小燕_青年女声"},
    {MANDARIN, "普通话_燕平_青年女声"},
    {MANDARIN, "普通话_晓峰_青年男声"},
    {MANDARIN, "普通话_晓婧_青年女声"},
    {MANDARIN, "普通话_唐老鸭_卡通"},
    {MANDARIN, "普通话_许小宝_童声"},
    {MANDARIN, "普通话_楠楠_童声"},
    {MANDARIN, "普通话_晓梦_青年女声"},
    {MANDARIN, "台湾普通话_晓琳_青年女声"},
    {MANDARIN, "东北话_晓倩_青年女声"},
    {MANDARIN, "四川话_晓蓉_青年女声"},
    {MANDARIN, "河南话_小坤_青年男声"},
    {MANDARIN, "湖南话_小强_青年男声"},
    {CANTONESE, "粤语_晓美_青年女声"},
    {CANTONESE, "粤语_大龙_青年男声"},
    {ENGLISH, "美式纯英文_Catherine_青年女声"},
    {ENGLISH, "美式纯英文_John_青年男声"},
}};

}  // namespace

std::span<const VoiceListEntry> voice_list() {
    return VOICES;
}

int voice_level(std::string_view text) {
    constexpr int NORMAL = 50;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return NORMAL;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (end != text.data() + text.size()) return NORMAL;
    if (ec == std::errc::result_out_of_range) return text.front() == '-' ? 0 : 100;
    if (ec != std::errc{} || !std::isfinite(value)) return NORMAL;
    if (value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<int>(std::lround(value));
}

}  // namespace vokalin

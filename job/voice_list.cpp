/*
 * Turns the text of a speed or pitch box into a level from 0 to 100; for example " 42.6 " gives
 * 43, "-7" gives 0, "250" gives 100, and "fast" or an empty box gives 50.
 */
#include "job/voice_list.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vokalin {
int voice_level(std::string_view text) {
    constexpr int NORMAL = 50;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // std::from_chars does not accept a leading '+', so it is dropped here and "+30" reads as 30.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return NORMAL;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Text that is not wholly a fixed-point number, such as "12abc" or "1e3", falls back to the
    // normal level.
    if (end != text.data() + text.size()) return NORMAL;
    if (ec == std::errc::result_out_of_range) return text.front() == '-' ? 0 : 100;
    if (ec != std::errc{} || !std::isfinite(value)) return NORMAL;
    if (value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<int>(std::lround(value));
}

}  // namespace vokalin

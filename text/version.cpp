#include "text/version.h"

#include <charconv>

namespace vokalin {

const char PROGRAM_VERSION[] = VOKALIN_PROGRAM_VERSION;

Version::Version(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Digits or a point must follow: "inf" and "nan" are words, not versions.
    const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() || (text[first] != '.' && (text[first] < '0' || text[first] > '9'))) {
        return;
    }
    // Locale-independent, and without an exponent: "3.10" is 3.1 whatever the
    // user's locale says, and "3e1" is 3.
    float number = 0.0f;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (result.ec == std::errc()) number_ = number;
}

}  // namespace vokalin

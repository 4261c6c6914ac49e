#pragma once

#include <string_view>

namespace vokalin {

// The voice settings a new window shows.
inline constexpr int DEFAULT_VOICE = 0;
inline constexpr int DEFAULT_SPEED = 50;
inline constexpr int DEFAULT_PITCH = 50;
inline constexpr int DEFAULT_VOLUME = 50;

// The speed or pitch that the text of its box stands for, from 0 to 100: a
// decimal number rounded, beyond either end that end, anything else 50.
int voice_level(std::string_view text);

}  // namespace vokalin

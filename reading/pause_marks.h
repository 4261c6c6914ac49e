#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokalin::reading {

// A run of text to speak, or a pause of silence_ms milliseconds.
struct TextPiece {
    std::string utf8;
    std::uint32_t silence_ms = 0;
};

inline constexpr std::uint32_t LONGEST_PAUSE_MS = 60'000;
inline constexpr std::uint32_t TOTAL_PAUSE_MS = 600'000;

// Cuts the text at the pause marks "[3秒]", "[500毫秒]" and "[p500]" (the last
// one in milliseconds). A pause is at most LONGEST_PAUSE_MS, all pauses of one
// text together at most TOTAL_PAUSE_MS. Other brackets stay text.
std::vector<TextPiece> split_pause_marks(std::u32string_view text);

}  // namespace vokalin::reading

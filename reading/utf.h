#pragma once

#include <string>
#include <string_view>

namespace vokalin::reading {

// UTF-8 to code points; a malformed sequence becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string u32_to_utf8(std::u32string_view text);

bool is_han(char32_t c);

}  // namespace vokalin::reading

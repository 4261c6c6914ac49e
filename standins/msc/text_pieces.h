#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/pause_marks.h"

namespace vokalin::msc_standin {

enum class TextEncoding { gb18030, utf8, utf16le };

// "GB2312", "GBK", "GB18030" (and "CP936"), "UTF8"/"UTF-8", "unicode"/"UTF-16LE";
// case does not matter. An empty name means GB2312.
std::optional<TextEncoding> encoding_by_name(std::string_view name);

// Decodes text; a byte sequence that is not valid in the encoding becomes a
// blank, a zero character or byte-order mark is dropped.
std::u32string decode_text(std::string_view bytes, TextEncoding encoding);

using reading::LONGEST_PAUSE_MS;
using reading::split_pause_marks;
using reading::TextPiece;
using reading::TOTAL_PAUSE_MS;

}  // namespace vokalin::msc_standin

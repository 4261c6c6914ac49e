#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"

namespace vokalin::cli {

// The offset of the first byte that makes bytes invalid in the encoding
// (a truncated sequence at the end included), or of the first zero byte;
// nothing when the text is valid.
std::optional<std::size_t> first_invalid_byte(std::string_view bytes, TextEncoding encoding);

// Text as the window's edit box would hand it to the job: GBK, characters GBK
// cannot hold as "?", lines ended by CR LF, no byte order mark. False with
// error set (for the user, naming the byte offset) on invalid bytes.
bool program_text(std::string_view bytes, TextEncoding encoding, std::string& text,
                  std::string& error);

// The whole of a file ("-": standard input). False with error set.
bool read_input(const std::string& file, std::string& bytes, std::string& error);

// The program text of -t TEXT, of -f FILE or of standard input. False with
// error set, naming where the text came from.
bool command_text(const std::optional<std::string>& text, const std::optional<std::string>& file,
                  TextEncoding encoding, std::string& program, std::string& error);

}  // namespace vokalin::cli

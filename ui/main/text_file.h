#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>

namespace vokalin {

// The largest text file the edit box takes: a 4-hour book is under 1 MB.
inline constexpr std::uintmax_t TEXT_FILE_LIMIT = std::uintmax_t{8} << 20;

struct LoadedText {
    bool ok = false;
    QString text;
    QString encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE" or "GB18030"
    QString error;     // why the file was refused, in the user's words
};

// A text file in UTF-8 (with or without its byte-order mark), UTF-16 with a
// byte-order mark, or GBK/GB18030, found by what its bytes are. Anything else,
// and a file larger than TEXT_FILE_LIMIT, is refused.
LoadedText load_text_file(const std::filesystem::path& path);

}  // namespace vokalin

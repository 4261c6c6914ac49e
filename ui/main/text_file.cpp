/*
 * Loads a text file for the edit box. It refuses unreadable and oversized files and files with
 * stray zero bytes. It picks the encoding from a byte-order mark or from which conversion
 * succeeds, and it converts through iconv into UTF-8 before building the QString. Every refusal
 * returns with ok false and a Chinese message in error.
 */
#include "ui/main/text_file.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vokalin {
namespace {

// The bytes in UTF-8, or nothing when they are not valid in the encoding.
std::optional<std::string> convert(std::string_view bytes, const char* encoding) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The buffer starts at twice the input plus 16 bytes. done counts the bytes already written,
    // so a resize after E2BIG keeps them and iconv resumes at out.data() + done.
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    while (in_left > 0) {
        char* o = out.data() + done;
        std::size_t o_left = out.size() - done;
        const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        done = out.size() - o_left;
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A partly converted result is thrown away rather than returned short.
        ok = false;  // EILSEQ, or EINVAL: cut off in the middle of a character
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

LoadedText load_text_file(const std::filesystem::path& path) {
    LoadedText loaded;
    std::error_code ec;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        loaded.error =
            QString::fromUtf8("无法读取文件：") + QString::fromLocal8Bit(std::strerror(ec.value()));
        return loaded;
    }
    if (size > TEXT_FILE_LIMIT) {
        loaded.error = QString::fromUtf8("文件太大，不能载入：文本文件最大 %1 MB。")
                           .arg(TEXT_FILE_LIMIT >> 20);
        return loaded;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Reading to the end sets eof, so only a stop without eof counts as a read error.
    if (!in.good() && !in.eof()) {
        loaded.error = QString::fromUtf8("无法读取文件。");
        return loaded;
    }
    std::string_view body = bytes;
    const char* encoding = nullptr;
    std::optional<std::string> utf8;
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
        encoding = "UTF-8";
    } else if (body.starts_with("\xFF\xFE")) {
        body.remove_prefix(2);
        encoding = "UTF-16LE";
    } else if (body.starts_with("\xFE\xFF")) {
        body.remove_prefix(2);
        encoding = "UTF-16BE";
    } else if (body.find('\0') != std::string_view::npos) {
        loaded.error = QString::fromUtf8("这不是文本文件（其中有零字节），不能载入。");
        return loaded;
    } else if ((utf8 = convert(body, "UTF-8"))) {
        encoding = "UTF-8";  // valid UTF-8: converted already
    } else {
        encoding = "GB18030";  // GBK is a part of it
    }
    if (!utf8) utf8 = convert(body, encoding);
    // A GB18030 result containing a zero byte is refused like a failed conversion.
    if (!utf8 || (std::strcmp(encoding, "GB18030") == 0 && utf8->find('\0') != std::string::npos)) {
        loaded.error = QString::fromUtf8(
            "无法识别文件的编码，不能载入。支持 UTF-8、带字节顺序标记的 UTF-16 和 "
            "GBK/GB18030 编码的文本文件。");
        return loaded;
    }
    loaded.ok = true;
    loaded.encoding = QString::fromLatin1(encoding);
    loaded.text = QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
    return loaded;
}

}  // namespace vokalin

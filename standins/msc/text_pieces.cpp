/*
 * Maps encoding names to TextEncoding and decodes bytes into UTF-32 through iconv, converting
 * through a 4096-byte buffer.
 */
#include "standins/msc/text_pieces.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace vokalin::msc_standin {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

const char* iconv_name(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::gb18030:
            return "GB18030";
        case TextEncoding::utf8:
            return "UTF-8";
        case TextEncoding::utf16le:
            return "UTF-16LE";
    }
    // Reached only for a value outside the enum.
    return "UTF-8";
}

std::size_t unit_size(TextEncoding encoding) {
    return encoding == TextEncoding::utf16le ? 2 : 1;
}

}  // namespace

std::optional<TextEncoding> encoding_by_name(std::string_view name) {
    // The empty name matches the GB list.
    for (std::string_view gb : {"", "GB2312", "GBK", "GB18030", "CP936"})
        if (same_name(name, gb)) return TextEncoding::gb18030;
    for (std::string_view utf8 : {"UTF8", "UTF-8"})
        if (same_name(name, utf8)) return TextEncoding::utf8;
    for (std::string_view wide : {"unicode", "UTF-16LE", "UTF16LE"})
        if (same_name(name, wide)) return TextEncoding::utf16le;
    return std::nullopt;
}

std::u32string decode_text(std::string_view bytes, TextEncoding encoding) {
    std::u32string out;
    iconv_t cd = iconv_open("UTF-32LE", iconv_name(encoding));
    // If iconv cannot open the conversion, the result is an empty string.
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    const std::size_t unit = unit_size(encoding);
    char* in = const_cast<char*>(bytes.data());
    // A trailing partial UTF-16 unit is ignored: for 5 bytes, only 4 are decoded.
    std::size_t in_left = bytes.size() - bytes.size() % unit;
    std::vector<char> buffer(4096);
    auto take = [&](const char* end) {
        // Each 4 output bytes form one little-endian code point; the buffer size is a multiple of
        // 4.
        for (const char* p = buffer.data(); p + 4 <= end; p += 4) {
            const auto b = reinterpret_cast<const unsigned char*>(p);
            const char32_t c =
                b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<char32_t>(b[3]) << 24);
            if (c != 0 && c != 0xFEFF) out.push_back(c);
        }
    };
    while (in_left > 0) {
        char* o = buffer.data();
        std::size_t o_left = buffer.size();
        const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        take(o);
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means the buffer filled up; its contents were already taken, so
            // conversion resumes from where it stopped.
            if (errno == E2BIG) continue;
            // invalid or truncated sequence: one unit becomes a blank
            out.push_back(U' ');
            // One unit is skipped: 1 byte, or 2 for UTF-16LE.
            const std::size_t skip = std::min(unit, in_left);
            in += skip;
            in_left -= skip;
            // Resets iconv's shift state before it continues past the bad unit.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace vokalin::msc_standin

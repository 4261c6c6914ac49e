// The code-page conversions: GBK, UTF-8 and UTF-16 in every direction, by
// number and by charset name.

#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "text/text_encoding.h"

using namespace vokalin;

namespace {

bool has_surrogate(std::u16string_view units) {
    for (const char16_t unit : units) {
        if (unit >= 0xD800 && unit <= 0xDFFF) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using platform::CODE_PAGE_GBK;
    using platform::CODE_PAGE_UTF8;

    // Whatever GBK the converter writes, it reads back to the same characters.
    const std::u16string from_gbk = platform::multibyte_to_wide(bytes, CODE_PAGE_GBK);
    const std::string gbk_text = platform::wide_to_multibyte(from_gbk, CODE_PAGE_GBK);
    FUZZ_CHECK(platform::wide_to_multibyte(platform::multibyte_to_wide(gbk_text, CODE_PAGE_GBK),
                                           CODE_PAGE_GBK) == gbk_text);

    // UTF-8 read and written again gives the same units.
    const std::u16string from_utf8 = platform::multibyte_to_wide(bytes, CODE_PAGE_UTF8);
    if (!has_surrogate(from_utf8)) {
        const std::string utf8 = platform::wide_to_multibyte(from_utf8, CODE_PAGE_UTF8);
        FUZZ_CHECK(platform::multibyte_to_wide(utf8, CODE_PAGE_UTF8) == from_utf8);
    }

    // GBK text to UTF-8 and back is the same text.
    const std::string gbk_of_utf8 = to_gbk(bytes);
    FUZZ_CHECK(to_gbk(to_utf8(gbk_of_utf8)) == gbk_of_utf8);

    const Bytes body(data, data + size);
    const std::string text = utf8_to_text(body);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    const Bytes wide = to_wide(bytes, CODE_PAGE_GBK);
    FUZZ_CHECK(wide.size() % 2 == 0 && wide.size() >= 2);
    from_wide(wide, CODE_PAGE_UTF8);
    convert_charset(body);
    convert_charset(body, "GBK", "UTF-8");
    if (auto units = platform::decode_charset(bytes, "GB18030")) {
        platform::encode_charset(*units, "UTF-16LE");
    }
    return 0;
}

/*
 * Wraps one OpenCC converter for traditional-to-simplified text. open loads it and the destructor
 * closes it. simplify first converts the whole text and falls back to one character at a time when
 * the phrase tables change the text's length.
 */
#include "reading/simplifier.h"

#include <opencc/opencc.h>

#include "reading/utf.h"

namespace vokalin::reading {

std::unique_ptr<Simplifier> Simplifier::open(std::string& error) {
    const opencc_t converter = opencc_open(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
    // opencc_open signals failure with (opencc_t)-1, not with a null handle.
    if (converter == reinterpret_cast<opencc_t>(-1)) {
        const char* why = opencc_error();
        error = std::string("cannot load OpenCC's traditional-to-simplified tables: ") +
                (why ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<Simplifier> simplifier(new Simplifier);
    simplifier->converter_ = converter;
    return simplifier;
}

Simplifier::~Simplifier() {
    if (converter_) opencc_close(static_cast<opencc_t>(converter_));
}

std::u32string Simplifier::convert(std::u32string_view text) const {
    const std::string utf8 = u32_to_utf8(text);
    char* converted =
        opencc_convert_utf8(static_cast<opencc_t>(converter_), utf8.data(), utf8.size());
    // When OpenCC returns nothing, the text comes back unchanged.
    if (!converted) return std::u32string(text);
    std::u32string result = utf8_to_u32(converted);
    opencc_convert_utf8_free(converted);
    return result;
}

std::u32string Simplifier::simplify(std::u32string_view text) const {
    std::u32string result = convert(text);
    // Equal length in code points keeps the phrase-level result. Otherwise positions would no
    // longer line up with the input.
    if (result.size() == text.size()) return result;
    // A phrase changed its length: character by character, Chinese only.
    result.assign(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (!is_han(result[i])) continue;
        const std::u32string one = convert(text.substr(i, 1));
        // A character that converts to zero or several characters stays as it was, and non-Chinese
        // characters are never touched.
        if (one.size() == 1) result[i] = one[0];
    }
    return result;
}

}  // namespace vokalin::reading

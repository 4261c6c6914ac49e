/*
 * Checks the GBK and UTF-8 conversions of text_encoding. The tests cover round trips, how
 * undecodable bytes are replaced, and the wide forms with an explicit code page. They also cover
 * whole-body conversion by charset name with a start offset, and inputs of tens of megabytes.
 */
#include "text/text_encoding.h"

#include <gtest/gtest.h>

namespace vokalin {
namespace {

const std::string ZHONGWEN_UTF8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
// The same two characters in GBK: two bytes each, against three each in UTF-8.
const std::string ZHONGWEN_GBK = "\xD6\xD0\xCE\xC4";

TEST(TextEncoding, RoundTripBetweenUtf8AndGbk) {
    EXPECT_EQ(to_gbk(ZHONGWEN_UTF8), ZHONGWEN_GBK);
    EXPECT_EQ(to_utf8(ZHONGWEN_GBK), ZHONGWEN_UTF8);
    EXPECT_EQ(gbk("中文"), ZHONGWEN_GBK);
    EXPECT_EQ(to_gbk("plain ascii"), "plain ascii");
    EXPECT_EQ(to_gbk(""), "");
    EXPECT_EQ(to_utf8(""), "");
}

// One bad UTF-8 input and the GBK text it must give; name becomes the test's name through the
// lambda at the end of the instantiation.
struct BadCase {
    const char* name;
    std::string utf8_in, gbk_out;
};

class BadUtf8 : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadUtf8, BecomesQuestionMarks) {
    EXPECT_EQ(to_gbk(GetParam().utf8_in), GetParam().gbk_out);
}

// The replacement count varies by case. A stray byte gives one '?'. A three-byte sequence cut
// short gives a single '?'. Overlong and surrogate forms give one '?' per byte. A four-byte
// character with no GBK form gives one '?'. A zero byte ends the text. "a\xFF" and "b" are split
// into two literals so the hex escape does not swallow the b.
INSTANTIATE_TEST_SUITE_P(Cases, BadUtf8,
                         ::testing::Values(BadCase{"invalid_byte",
                                                   "a\xFF"
                                                   "b",
                                                   "a?b"},
                                           BadCase{"truncated_at_end", "a\xE4\xB8", "a?"},
                                           BadCase{"overlong", "\xC0\xAF", "??"},
                                           BadCase{"surrogate_encoded", "\xED\xA0\x80", "???"},
                                           BadCase{"not_in_gbk", "x\xF0\x9F\x98\x80y", "x?y"},
                                           BadCase{"embedded_zero_ends_text",
                                                   std::string("ab\0cd", 5), "ab"}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(TextEncoding, TruncatedGbkCharacterAtTheEnd) {
    // A lone lead byte cannot be decoded; it is replaced, nothing is read past it.
    EXPECT_EQ(to_utf8(ZHONGWEN_GBK + "\xD6"), ZHONGWEN_UTF8 + "\xEF\xBF\xBD");
    EXPECT_EQ(to_utf8("\x81"), "\xEF\xBF\xBD");
}

// With no code page, to_wide reads UTF-8 and from_wide writes GBK. 936 and 65001 pick GBK input
// and UTF-8 output explicitly. Every wide form ends in a two-byte zero unit, even for empty input.
TEST(TextEncoding, WideForms) {
    EXPECT_EQ(to_wide(ZHONGWEN_UTF8), (Bytes{0x2D, 0x4E, 0x87, 0x65, 0, 0}));
    EXPECT_EQ(to_wide(ZHONGWEN_GBK, 936), (Bytes{0x2D, 0x4E, 0x87, 0x65, 0, 0}));
    EXPECT_EQ(to_wide(""), (Bytes{0, 0}));
    EXPECT_EQ(from_wide(Bytes{0x2D, 0x4E, 0x87, 0x65, 0, 0}), ZHONGWEN_GBK);
    EXPECT_EQ(from_wide(Bytes{0x2D, 0x4E, 0x87, 0x65, 0, 0}, 65001), ZHONGWEN_UTF8);
    // readers stop at the first zero unit; an odd trailing byte is ignored
    EXPECT_EQ(from_wide(Bytes{'a', 0, 0, 0, 'b', 0}), "a");
    EXPECT_EQ(from_wide(Bytes{'a', 0, 'b'}), "a");
    // a surrogate pair that GBK cannot hold is one "?", a lone surrogate too
    EXPECT_EQ(from_wide(Bytes{0x3D, 0xD8, 0x00, 0xDE, 'z', 0}), "?z");
    EXPECT_EQ(from_wide(Bytes{0x00, 0xDC, 'z', 0}), "?z");
    // unknown code pages give nothing
    EXPECT_EQ(to_wide("abc", 1252), (Bytes{0, 0}));
    EXPECT_EQ(from_wide(Bytes{'a', 0}, 1252), "");
}

// Takes a byte body rather than a string and gives GBK text, stopping at a zero byte as to_gbk
// does.
TEST(TextEncoding, Utf8Bodies) {
    EXPECT_EQ(utf8_to_text({}), "");
    EXPECT_EQ(utf8_to_text(to_bytes(ZHONGWEN_UTF8)), ZHONGWEN_GBK);
    EXPECT_EQ(utf8_to_text(to_bytes(std::string("ab\0cd", 5))), "ab");
}

// With empty or omitted charset names the body is read as UTF-8 and written as GBK. The three
// bytes in front of "ok" are dropped. The fourth argument skips that many input bytes, so 3 leaves
// out "<p>", and 1000, past the end, gives nothing. An unknown charset on either side also gives
// nothing.
TEST(TextEncoding, ConvertCharset) {
    const Bytes page = to_bytes("<p>" + ZHONGWEN_UTF8 + "</p>");
    EXPECT_EQ(convert_charset(page, "", ""), to_bytes("<p>" + ZHONGWEN_GBK + "</p>"));
    EXPECT_EQ(convert_charset(page), to_bytes("<p>" + ZHONGWEN_GBK + "</p>"));
    EXPECT_EQ(convert_charset(to_bytes("\xEF\xBB\xBFok")), to_bytes("ok"));
    EXPECT_EQ(convert_charset(page, "UTF-8", "GBK", 3), to_bytes(ZHONGWEN_GBK + "</p>"));
    EXPECT_EQ(convert_charset(page, "UTF-8", "GBK", 1000), Bytes{});
    EXPECT_EQ(convert_charset(to_bytes(ZHONGWEN_GBK), "GBK", "UTF-8"), to_bytes(ZHONGWEN_UTF8));
    EXPECT_EQ(convert_charset(page, "no-such-charset", "GBK"), Bytes{});
    EXPECT_EQ(convert_charset(page, "UTF-8", "no-such-charset"), Bytes{});
    EXPECT_EQ(convert_charset({}), Bytes{});
}

// 5,000,000 copies of the 6-byte UTF-8 pair make 30,000,000 bytes. At 4 GBK bytes per copy the
// result is 20,000,000 bytes, and converting back restores the original size.
TEST(TextEncoding, TensOfMegabytes) {
    std::string big;
    big.reserve(30'000'000);
    for (int i = 0; i < 5'000'000; ++i) big += ZHONGWEN_UTF8;
    const std::string converted = to_gbk(big);
    ASSERT_EQ(converted.size(), 20'000'000u);
    EXPECT_EQ(converted.substr(0, 4), ZHONGWEN_GBK);
    EXPECT_EQ(to_utf8(converted).size(), big.size());
    // 20 MB of bytes that are never valid UTF-8 must come out as the same number of '?', one per
    // byte.
    EXPECT_EQ(to_gbk(std::string(20'000'000, '\xFF')), std::string(20'000'000, '?'));
}

}  // namespace
}  // namespace vokalin

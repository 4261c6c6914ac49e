/*
 * Tests the GBK-aware cutting helpers, text_between, text_before, text_after, all_between,
 * split_on and trim_blanks, along with base64_encode and find_text. Markers are matched only where
 * a character starts, so a two-byte marker made of the tail of one double-byte character and the
 * head of the next is never found. Most tests are tables run through parameterized suites named by
 * each case's name field.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>

#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

// "啊" is B0 A1 and "阿" is B0 A2 in GBK: a marker made of A1 B0 only occurs
// across the boundary of two characters.
const std::string AH = "\xB0\xA1";

// One text_between call: the text, its left and right markers, and the expected cut, which is
// empty when no complete pair is found.
struct BetweenCase {
    const char* name;
    std::string text, left, right, expected;
};

class TextBetween : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetween, Cuts) {
    const auto& c = GetParam();
    EXPECT_EQ(text_between(c.text, c.left, c.right), c.expected);
}

// In right_not_inside_left the right marker "[" occurs inside "[[", but the search for it resumes
// after the left marker, and "x]" holds none, so nothing is cut. Both across_char_boundary and
// truncated_lead_byte_at_end must find nothing. An empty left marker also gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetween,
    ::testing::Values(BetweenCase{"quoted_value", "x version=\"3.10\" more", gbk("version=#引号"),
                                  gbk("#引号"), "3.10"},
                      BetweenCase{"right_missing", "x version=\"3.10 more", gbk("version=#引号"),
                                  gbk("#引号"), ""},
                      BetweenCase{"right_directly_after_left", "<a></a>", "<a>", "</a>", ""},
                      BetweenCase{"left_absent_right_present", "abc</a>", "<a>", "</a>", ""},
                      BetweenCase{"right_not_inside_left", "[[x]", "[[", "[", ""},
                      BetweenCase{"first_left_wins", "<b>1</b><b>2</b>", "<b>", "</b>", "1"},
                      BetweenCase{"across_char_boundary", AH + AH + "x" + AH, "\xA1\xB0", "x", ""},
                      BetweenCase{"chinese_markers", gbk("开始内容结束"), gbk("开始"), gbk("结束"),
                                  gbk("内容")},
                      BetweenCase{"empty_left_marker", "abc", "", "c", ""},
                      BetweenCase{"empty_text", "", "<", ">", ""},
                      BetweenCase{"truncated_lead_byte_at_end", "<a>x\xB0", "<a>", "\xB0\xA1", ""}),
    [](const auto& param_info) { return param_info.param.name; });

// The fourth argument is the byte offset the search starts from: 5 skips the first "<a>", so the
// second item is cut. The fifth turns on case-insensitive matching; without it "<A>" does not
// match "<a>".
TEST(TextBetween, StartPositionAndCase) {
    EXPECT_EQ(text_between("<a>1</a><a>2</a>", "<a>", "</a>", 5), "2");
    EXPECT_EQ(text_between("<A>1</A>", "<a>", "</a>", 0, true), "1");
    EXPECT_EQ(text_between("<A>1</A>", "<a>", "</a>"), "");
}

// start is the third argument of text_before. At 0 or more, the search runs forward from that byte
// offset and cuts before the first marker found. A negative start searches backward and cuts
// before the last marker found.
struct BeforeCase {
    const char* name;
    std::string text, marker;
    long start;
    std::string expected;
};

class TextBefore : public ::testing::TestWithParam<BeforeCase> {};

TEST_P(TextBefore, Cuts) {
    const auto& c = GetParam();
    EXPECT_EQ(text_before(c.text, c.marker, c.start), c.expected);
}

// With start 0 a marker on the last byte is found; with -1 that same marker is not. LONG_MIN and
// LONG_MAX must give empty results without the offset arithmetic going wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBefore,
    ::testing::Values(BeforeCase{"header_name", "Content-Type: text/html", ":", 0, "Content-Type"},
                      BeforeCase{"marker_at_position_1", ":abc", ":", 0, ""},
                      BeforeCase{"marker_absent", "abc", ":", 0, ""},
                      BeforeCase{"forward_from_start", "a:b:c", ":", 3, "a:b"},
                      BeforeCase{"backward_skips_last_byte", "abc:", ":", -1, ""},
                      BeforeCase{"forward_finds_last_byte", "abc:", ":", 0, "abc"},
                      BeforeCase{"backward_finds_last", "a:b:c", ":", -1, "a:b"},
                      // -3 leaves out three bytes and one more: only "a:b" is searched
                      BeforeCase{"backward_leaves_out_n", "a:b:cde", ":", -3, "a"},
                      BeforeCase{"backward_longer_than_text", "a:b", ":", -9, ""},
                      BeforeCase{"backward_from_the_smallest_start", "a:b", ":", LONG_MIN, ""},
                      BeforeCase{"forward_from_the_largest_start", "a:b", ":", LONG_MAX, ""},
                      BeforeCase{"not_inside_character", AH + AH + ":", "\xA1\xB0", 0, ""},
                      BeforeCase{"backward_not_inside_character", AH + AH + "::", "\xA1\xB0", -1,
                                 ""},
                      BeforeCase{"empty_marker", "abc", "", 0, ""}),
    [](const auto& param_info) { return param_info.param.name; });

// The vector is replaced, not appended to, which is why "stale" is gone, and the count returned is
// its new size. The next left marker is searched from just after the previous left marker, not
// after the right one. So the "li" inside the first "/li" opens a second item, " li two ", before
// the real " li two " gives " two ".
TEST(AllBetween, InBetweenItemsWhenTheRightMarkerHoldsTheLeft) {
    std::vector<std::string> items{"stale"};
    EXPECT_EQ(all_between(" li one /li li two /li ", "li", "/li", items), 3u);
    EXPECT_EQ(items, (std::vector<std::string>{" one ", " li two ", " two "}));
}

// max_length is exclusive: with 2, "1" is kept and "22" is dropped. A last item without its right
// marker is dropped. prefix and suffix wrap each item. keep_left and keep_right leave the markers
// in.
TEST(AllBetween, Options) {
    struct Case {
        const char* name;
        std::string text;
        AllBetweenOptions options;
        std::vector<std::string> expected;
        std::string left = "<b>", right = "</b>";
    };
    for (const Case& c : {
             Case{"plain", "<b>1</b><b>22</b>", {}, {"1", "22"}},
             Case{"affixes", "<b>1</b>", {.prefix = "(", .suffix = ")"}, {"(1)"}},
             Case{
                 "keep_markers", "<b>1</b>", {.keep_left = true, .keep_right = true}, {"<b>1</b>"}},
             Case{"max_length_is_exclusive", "<b>1</b><b>22</b>", {.max_length = 2}, {"1"}},
             Case{"ignore_case", "<B>1</B>", {.ignore_case = true}, {"1"}},
             Case{"start", "<b>1</b><b>2</b>", {.start = 5}, {"2"}},
             Case{"unclosed_last", "<b>1</b><b>2", {}, {"1"}},
             Case{"none", "abc", {}, {}},
             Case{"not_inside_character", AH + AH + "x" + AH, {}, {}, "\xA1\xB0", "x"},
         }) {
        // A fresh vector per case, so the returned count can be compared to the number of expected
        // items.
        std::vector<std::string> items;
        EXPECT_EQ(all_between(c.text, c.left, c.right, items, c.options), c.expected.size())
            << c.name;
        EXPECT_EQ(items, c.expected) << c.name;
    }
}

// One text_after call with the start offset described at the instantiation below.
struct AfterCase {
    const char* name;
    std::string text, marker;
    long start;
    std::string expected;
};

class TextAfter : public ::testing::TestWithParam<AfterCase> {};

TEST_P(TextAfter, Cuts) {
    const auto& c = GetParam();
    EXPECT_EQ(text_after(c.text, c.marker, c.start), c.expected);
}

// Start 0 or more searches backward for the last marker. It leaves out start bytes at the end, and
// a match ending on the last byte does not count, so "x=1=" gives "1=". A negative start searches
// forward from byte -start, counted from 1: -1 finds the "a=" at the first byte, and -3 finds the
// next one, so the result is "2".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAfter,
    ::testing::Values(AfterCase{"note_location", "https://h/noteshare?id=abc123",
                                "noteshare?id=", 0, "abc123"},
                      AfterCase{"marker_missing", "https://h/s/abc", "noteshare?id=", 0, ""},
                      AfterCase{"last_occurrence", "a=1&a=2", "a=", 0, "2"},
                      AfterCase{"not_ending_at_last_byte", "x=1=", "=", 0, "1="},
                      AfterCase{"start_leaves_out_bytes", "a=1&a=2", "a=", 3, "1&a=2"},
                      AfterCase{"start_beyond_text", "a=1", "=", 3, ""},
                      AfterCase{"forward_from_1", "a=1&a=2", "a=", -1, "1&a=2"},
                      AfterCase{"forward_from_3", "a=1&a=2", "a=", -3, "2"},
                      AfterCase{"most_negative_start", "a=1", "=", LONG_MIN, ""},
                      AfterCase{"not_inside_character", AH + AH + "x", "\xA1\xB0", 0, ""},
                      AfterCase{"empty_marker", "abc", "", 0, ""}),
    [](const auto& param_info) { return param_info.param.name; });

// "M" gives two '=' and "Ma" one, while "Man" fills a whole 4-character group. Bytes 0, FF and FE
// must encode like any others.
TEST(Base64, LengthsAndPadding) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"M", "TQ=="}, Case{"Ma", "TWE="}, Case{"Man", "TWFu"},
          Case{"user:pass", "dXNlcjpwYXNz"}, Case{std::string("\0\xFF\xFE", 3), "AP/+"}}) {
        EXPECT_EQ(base64_encode(to_bytes(c.in)), c.out) << c.in;
    }
    // 100 bytes make 34 groups of 3 (the last one short), so 136 characters, with no line breaks
    // however long the output.
    const std::string hundred = base64_encode(Bytes(100, 0x41));
    EXPECT_EQ(hundred.size(), 136u);
    EXPECT_EQ(hundred.find('\n'), std::string::npos);
}

// One split: the text, its separator, and the items expected.
struct SplitCase {
    const char* name;
    std::string text, separator;
    std::vector<std::string> items;
};

class SplitOn : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitOn, Items) {
    const auto& c = GetParam();
    EXPECT_EQ(split_on(c.text, c.separator), c.items);
}

// Empty text gives no items, and a trailing separator adds no empty item. A leading separator and
// two separators in a row each do add one, so "&" alone gives one empty item. A separator that
// straddles two characters is no split point.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitOn,
    ::testing::Values(SplitCase{"empty_text", "", "; ", {}},
                      SplitCase{"two_items", "a=1; b=2", "; ", {"a=1", "b=2"}},
                      SplitCase{"leading_separator", "; a", "; ", {"", "a"}},
                      SplitCase{"consecutive", "a&&b", "&", {"a", "", "b"}},
                      SplitCase{"trailing_separator", "a&b&", "&", {"a", "b"}},
                      SplitCase{"only_separator", "&", "&", {""}},
                      SplitCase{"separator_inside_character", AH + AH, "\xA1\xB0", {AH + AH}}),
    [](const auto& param_info) { return param_info.param.name; });

// Only ASCII spaces and the two-byte blank in full are trimmed, at both ends; tabs and line breaks
// stay.
TEST(TrimBlanks, AsciiAndFullWidthBlanksOnly) {
    const std::string full = "\xA1\xA1";
    EXPECT_EQ(trim_blanks("  a b  "), "a b");
    EXPECT_EQ(trim_blanks(full + " a" + full), "a");
    EXPECT_EQ(trim_blanks("\ta\r\n"), "\ta\r\n");
    EXPECT_EQ(trim_blanks(full + full), "");
    // The last byte of "啊" and a following A1 are not a full-width blank.
    EXPECT_EQ(trim_blanks(AH + full), AH);
    // A lone A1 after the character is no blank at all, so it stays.
    EXPECT_EQ(trim_blanks(AH + "\xA1"), AH + "\xA1");
    EXPECT_EQ(trim_blanks(""), "");
}

// 10,000,000 copies of the two-byte character make 20,000,000 bytes, plus one lead byte with no
// second byte.
TEST(TextSearch, HugeInputsStayLinear) {
    // Tens of megabytes of double-byte text with the marker missing, and of
    // separators, finish quickly and do not read past the end.
    std::string big;
    for (int i = 0; i < 10'000'000; ++i) big += AH;
    big.push_back('\xB0');  // truncated final character
    EXPECT_EQ(text_between(big, "\xA1\xB0", "x"), "");
    // find_text counts from 1: the match at byte 0 returns 1.
    EXPECT_EQ(find_text(big, "\xB0\xA1\xB0"), 1u);
    // n separators give n empty items, as "&" alone gives one; this checks the count stays exact
    // at five million.
    const std::vector<std::string> items = split_on(std::string(5'000'000, '&'), "&");
    EXPECT_EQ(items.size(), 5'000'000u);
}

}  // namespace
}  // namespace vokalin

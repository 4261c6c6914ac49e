#include "job/split_text.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin {
namespace {

const std::string PAUSE_MARK = gbk("[3秒]");

SegmentLengthSource fixed_lengths(std::vector<int> lengths) {
    auto next = std::make_shared<std::size_t>(0);
    return [lengths = std::move(lengths), next] { return lengths[(*next)++ % lengths.size()]; };
}

TEST(SplitText, ShortTextsAreOneSegment) {
    struct Case {
        std::string text, segment;
    };
    const std::string seven_hundred(700, 'a');
    for (const Case& c : {
             Case{"", ""},
             // one blank stays between two ASCII characters, where a line break was too
             Case{"hello  world", "hello world"},
             Case{"line one\r\nline two", "line one line two"},
             Case{gbk("中 文 Excel 表 格"), gbk("中文Excel表格")},
             Case{"a\r \nb", "a b"},  // blanks go first, then the CR LF they hid
             Case{"Hello, world", "Hello, world"},
             Case{gbk("你好， world"), gbk("你好，world")},
             Case{"a\rb\nc\td", "a\rb\nc\td"},    // lone CR, LF and tabs stay
             Case{gbk("中　文"), gbk("中　文")},  // full-width blanks stay
             Case{seven_hundred + "   ", seven_hundred},
         }) {
        std::vector<std::string> segments{"stale"};
        split_text(c.text, segments, fixed_lengths({200}));
        EXPECT_EQ(segments, std::vector<std::string>{c.segment}) << c.text;
    }
}

TEST(SplitText, LongTextsAreCutIntoDrawnLengths) {
    std::vector<std::string> segments;
    split_text(std::string(701, 'x'), segments, fixed_lengths({300, 250}));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], std::string(300, 'x'));
    EXPECT_EQ(segments[1], std::string(250, 'x'));
    EXPECT_EQ(segments[2], std::string(151, 'x') + PAUSE_MARK);

    // ending exactly on a boundary leaves no short last segment
    split_text(std::string(800, 'x'), segments, fixed_lengths({400}));
    EXPECT_EQ(segments, (std::vector<std::string>{std::string(400, 'x'), std::string(400, 'x')}));
}

TEST(SplitText, ASegmentEndsAfterItsLastPauseMarkNearItsEnd) {
    // a full segment would cut the number 2025 in two; it ends after the comma
    const std::string text = std::string(190, 'x') + gbk("，2025年") + std::string(600, 'y');
    std::vector<std::string> segments;
    split_text(text, segments, fixed_lengths({195, 400, 400}));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], std::string(190, 'x') + gbk("，"));
    // the next segment counts its characters from there
    EXPECT_EQ(segments[1], gbk("2025年") + std::string(395, 'y'));
    EXPECT_EQ(segments[2], std::string(205, 'y') + PAUSE_MARK);

    // a pause mark further back than a hundred characters is not taken
    const std::string far = "x," + std::string(300, 'x') + std::string(500, 'z');
    split_text(far, segments, fixed_lengths({200}));
    EXPECT_EQ(segments[0], far.substr(0, 200));
}

TEST(SplitText, ChineseCharactersCountAsOneUnit) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += gbk("好");
    std::vector<std::string> segments;
    split_text(text, segments, fixed_lengths({200}));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].size(), 400u);  // 200 characters of two bytes
    EXPECT_EQ(segments[2], text.substr(0, 200) + PAUSE_MARK);
}

TEST(SplitText, GbkCharactersWithALowSecondByteStayWhole) {
    // "丂" is 81 40 in GBK: its second byte is below 0x80.
    const std::string low_trail = "\x81\x40";
    std::string text;
    for (int i = 0; i < 400; ++i) text += low_trail;
    std::vector<std::string> segments;
    split_text(text, segments, fixed_lengths({300}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].size(), 600u);
    EXPECT_EQ(segments[1], text.substr(0, 200) + PAUSE_MARK);
    std::string joined;
    for (const auto& s : segments) joined += s;
    EXPECT_EQ(joined, text + PAUSE_MARK);  // nothing doubled, nothing lost
}

TEST(SplitText, TruncatedLastCharacterIsKept) {
    std::string text(699, 'a');
    text += gbk("好") + "\xB0";
    std::vector<std::string> segments;
    split_text(text, segments, fixed_lengths({400}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1], text.substr(400) + PAUSE_MARK);
}

TEST(SplitText, RandomLengthsStayInRange) {
    for (const SegmentLengthSource& lengths :
         {random_segment_lengths(), segment_lengths_for("text"), segment_lengths_for("")}) {
        int low = 400, high = 200;
        for (int i = 0; i < 20000; ++i) {
            const int n = lengths();
            low = std::min(low, n);
            high = std::max(high, n);
        }
        EXPECT_EQ(low, 200);
        EXPECT_EQ(high, 400);
    }
}

TEST(SplitText, ATextIsAlwaysCutTheSameWay) {
    const std::string text(5000, 'a');
    std::vector<std::string> first, again, other;
    split_text(text, first, segment_lengths_for(text));
    split_text(text, again, segment_lengths_for(text));
    split_text(text, other, segment_lengths_for(text + "b"));
    EXPECT_EQ(first, again);
    std::vector<std::size_t> a, b;
    for (const auto& s : first) a.push_back(s.size());
    for (const auto& s : other) b.push_back(s.size());
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vokalin

/*
 * Tests the text checks behind the main window: whether a string is made only of double-byte
 * characters (with the second argument, only of ideographs), how marquee text is padded and cut
 * into frames, and the version comparison that decides whether an update is offered. Chinese
 * inputs are built with gbk() so that the checks see the double-byte bytes.
 */
#include "ui/main/text_checks.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin {
namespace {

TEST(DoubleByte, WithoutPattern) {
    struct Case {
        std::string text;
        bool expected;
    };
    for (const Case& c : {
             // Trailing spaces are accepted after real characters, but blanks alone, empty text, a
             // single-byte letter mixed in and a lone lead byte all fail.
             Case{gbk("中文"), true},
             Case{gbk("中"), true},
             Case{"\xA1\xA1", false},  // a full-width blank is not a character here
             Case{gbk("中") + " ", true},
             Case{"ab", false},
             Case{gbk("中") + "a", false},
             Case{"\x81", false},
             Case{"", false},
             Case{"  ", false},
         }) {
        EXPECT_EQ(is_all_double_byte(c.text), c.expected) << c.text;
    }
}

TEST(DoubleByte, WithPattern) {
    // With the second argument true the check is stricter: punctuation and the trailing space that
    // passes without it are rejected.
    EXPECT_TRUE(is_all_double_byte(gbk("中文"), true));
    EXPECT_FALSE(is_all_double_byte(gbk("中a"), true));
    EXPECT_FALSE(is_all_double_byte(gbk("，。"), true));  // punctuation is not an ideograph
    EXPECT_FALSE(is_all_double_byte(gbk("中") + " ", true));
}

TEST(Marquee, TwoLettersAndOneChineseCharacterTakeSixtySteps) {
    const std::string full = marquee_full_text("ab" + gbk("中"));
    // The text itself is four bytes, two letters and one two-byte character, and the padding
    // brings the whole to 60.
    ASSERT_EQ(full.size(), 60u);
    // Frame 0 already shows the text after 55 spaces, frame 55 starts with the text itself, and
    // each later frame drops one more byte from the front; by frame 58 only half of the two-byte
    // character would be left, so the frame is empty.
    const std::vector<std::string> frames = marquee_frames(full);
    ASSERT_EQ(frames.size(), 60u);
    EXPECT_EQ(frames[0], std::string(55, ' ') + "ab" + gbk("中"));
    EXPECT_EQ(frames[55], "ab" + gbk("中"));
    EXPECT_EQ(frames[56], "b" + gbk("中"));
    EXPECT_EQ(frames[57], gbk("中"));
    EXPECT_EQ(frames[58], "");  // the character left in one step
    EXPECT_EQ(frames[59], "");
}

TEST(Versions, UpdateComparison) {
    struct Case {
        std::string current, latest;
        bool update;
    };
    for (const Case& c : {
             // Versions compare by value, not by spelling: 3.1 and 3.10 are both newer than 3.00;
             // an empty or unreadable latest version never offers an update, while an empty
             // current version always does.
             Case{"3.00", "3.1", true},
             Case{"3.00", "3.00", false},
             Case{"3.00", "2.9", false},
             Case{"3.00", "", false},
             Case{"3.00", "abc", false},
             Case{"", "3.1", true},
             Case{"3.00", " 3.10", true},
             Case{"3.00", "3.01beta", true},
         }) {
        EXPECT_EQ(update_available(c.current, c.latest), c.update) << c.current << " " << c.latest;
    }
}

}  // namespace
}  // namespace vokalin

/*
 * Checks the parser of the word correction list. In the list, each line is a word of at least two
 * Chinese characters followed by one valid pinyin syllable per character, or a dash that removes
 * the word, and # starts a comment. find matches a whole word only and starting_with lists words
 * by their first character. A bad line makes parse fail with an error that names the line and the
 * reason.
 */
#include "reading/word_readings.h"

#include <gtest/gtest.h>

namespace vokalin::reading {
namespace {

TEST(WordReadingsTest, CorrectionsAreFoundByTheirWord) {
    WordReadings words;
    std::string error;
    ASSERT_TRUE(words.parse(
        "# corrections\n\n不了 bu4 liao3  # 吃不了\n处得 -\n人工智能 ren2 gong1 zhi4 neng2\n",
        error))
        << error;
    const auto* fixed = words.find(U"不了");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->syllables, (std::vector<std::string>{"bu4", "liao3"}));
    ASSERT_NE(words.find(U"处得"), nullptr);
    EXPECT_TRUE(words.find(U"处得")->syllables.empty());
    EXPECT_EQ(words.find(U"不"), nullptr);
    EXPECT_EQ(words.find(U"不了了"), nullptr);
    EXPECT_EQ(words.starting_with(U'人').size(), 1u);
    EXPECT_TRUE(words.starting_with(U'处').empty());  // a word taken away adds nothing
}

TEST(WordReadingsTest, AMalformedLineNamesItsLine) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"不 bu4\n", "two Chinese characters"},
        {"ab a1 b1\n", "two Chinese characters"},
        {"\n不了 bu4\n", "line 2"},
        {"不了 bu4 liao9\n", "no pinyin syllable"},
        {"不了 bu4 liao3 le5\n", "one syllable per character"},
    };
    for (const auto& c : cases) {
        WordReadings words;
        std::string error;
        EXPECT_FALSE(words.parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
}  // namespace vokalin::reading

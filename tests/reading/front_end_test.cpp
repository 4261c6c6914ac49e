/*
 * Runs the reading front end on Chinese, Latin, digit and marked text and compares the resulting
 * pieces as strings. One FrontEnd is loaded from the reading data folder for the whole suite and
 * freed after it. read() renders each piece as language code, colon and text, adds "(spelled)" and
 * the pause character, and joins pieces with " | "; syllables() keeps only Mandarin pieces. The
 * cases cover polyphones read by word, tone changes of 一 and 不, inline English, [=reading] marks,
 * traditional characters, punctuation pauses, numbers per voice language, erhua, and input that
 * must not crash.
 */
#include "reading/front_end.h"

#include <gtest/gtest.h>

#include "reading/data_folder.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

class FrontEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        // release hands the object to the static pointer so it outlives each test until
        // TearDownTestSuite deletes it. A failed load leaves the pointer null, and the ASSERT
        // reports the error.
        front_end_ = FrontEnd::load(reading_data_folder(""), error).release();
        ASSERT_NE(front_end_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete front_end_;
        front_end_ = nullptr;
    }

    // The pieces as the CLI prints them, one per line, with the pause after.
    static std::string read(const std::string& text, Language language = Language::mandarin) {
        std::string out;
        for (const Piece& piece : front_end_->read(utf8_to_u32(text), language)) {
            if (!out.empty()) out += " | ";
            out += std::string(language_code(piece.language)) + ":" + piece.text;
            if (piece.spelled) out += "(spelled)";
            // ending is appended as a character only when it is non-zero.
            if (piece.ending) out += piece.ending;
        }
        return out;
    }
    // The Mandarin syllables only.
    static std::string syllables(const std::string& text) {
        std::string out;
        for (const Piece& piece : front_end_->read(utf8_to_u32(text), Language::mandarin)) {
            if (piece.language != Language::mandarin) continue;
            if (!out.empty()) out += ' ';
            out += piece.text;
        }
        return out;
    }

    static FrontEnd* front_end_;
};
FrontEnd* FrontEndTest::front_end_ = nullptr;

struct Case {
    const char* text;
    const char* reading;
};

TEST_F(FrontEndTest, PolyphonesAreReadByTheirWord) {
    const Case cases[] = {
        {"行业", "hang2 ye4"},
        {"银行行长", "yin2 hang2 hang2 zhang3"},
        {"成长", "cheng2 zhang3"},
        {"重复", "chong2 fu4"},
        {"重要", "zhong4 yao4"},
        {"了如指掌", "liao3 ru2 zhi3 zhang3"},
        {"音乐很快乐", "yin1 yue4 hen3 kuai4 le4"},
        {"睡觉觉得", "shui4 jiao4 jue2 de5"},
        {"首都都市", "shou3 du1 du1 shi4"},
        {"我们的桌子", "wo3 men5 de5 zhuo1 zi5"},
        {"长大", "zhang3 da4"},
    };
    for (const Case& c : cases) EXPECT_EQ(syllables(c.text), c.reading) << c.text;
}

TEST_F(FrontEndTest, YiAndBuChangeTheirToneByWhatFollows) {
    // 一 becomes yi2 before a fourth tone and yi4 before other tones, stays yi1 at the end or in
    // ordinals, and becomes yi5 inside a repeated verb. 不 becomes bu2 only before a fourth tone,
    // and bu5 between a repeated word.
    const Case cases[] = {
        {"一个", "yi2 ge4"},         {"一天", "yi4 tian1"},
        {"一年", "yi4 nian2"},       {"一起", "yi4 qi3"},
        {"不是", "bu2 shi4"},        {"不好", "bu4 hao3"},
        {"不来", "bu4 lai2"},        {"第一", "di4 yi1"},
        {"十一", "shi2 yi1"},        {"统一", "tong3 yi1"},
        {"看一看", "kan4 yi5 kan4"}, {"好不好", "hao3 bu5 hao3"},
        {"我说不", "wo3 shuo1 bu4"}, {"我们是一", "wo3 men5 shi4 yi1"},
    };
    for (const Case& c : cases) EXPECT_EQ(syllables(c.text), c.reading) << c.text;
}

TEST_F(FrontEndTest, LatinWordsGoToEnglishInline) {
    // Latin words become English pieces. Runs of capitals and letter-digit mixes are spelled out,
    // and numbered pinyin stays Mandarin. A full-width comma becomes the "," pause after hao3.
    const Case cases[] = {
        {"打开Excel表格", "cmn:da3 kai1 | en:Excel | cmn:biao3 ge2"},
        {"去KTV唱歌。", "cmn:qu4 | en:K T V(spelled) | cmn:chang4 ge1."},
        {"用GitHub和Visual Studio Code", "cmn:yong4 | en:GitHub | cmn:he2 | en:Visual Studio Code"},
        {"CEO说", "en:C E O(spelled) | cmn:shuo1"},
        {"你好Tom!", "cmn:ni3 hao3 | en:Tom!"},
        {"don't和e-mail", "en:don't | cmn:he2 | en:e-mail"},
        {"ni3 hao3，zhong1guo2", "cmn:ni3 hao3, | cmn:zhong1 guo2"},
        {"A4纸", "en:A 4(spelled) | cmn:zhi3"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.reading) << c.text;
}

TEST_F(FrontEndTest, ReadingMarksSetTheCharacterBeforeThem) {
    // A [=reading] mark overrides the character just before it, and a mark with no character
    // before it reads on its own. A mark whose content is no valid syllable stays as English text,
    // and the character keeps its usual reading.
    const Case cases[] = {
        {"他很行[=xing2]", "cmn:ta1 hen3 xing2"},
        {"行[=hang2]", "cmn:hang2"},
        {"一[=yi1]个", "cmn:yi1 ge4"},
        {"好[=hao4]学", "cmn:hao4 xue2"},
        // marks that are no reading stay text
        {"行[=xyz9]", "cmn:xing2 | en:xyz9"},
        {"[=hang2]", "cmn:hang2"},
        {"行[=hang6]", "cmn:xing2 | en:hang6"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.reading) << c.text;
}

TEST_F(FrontEndTest, TraditionalCharactersAreReadAsSimplifiedButKept) {
    // Traditional characters are converted only for lookup: the Mandarin syllables match the
    // simplified text, while a Cantonese piece keeps the original characters.
    EXPECT_EQ(syllables("銀行行長"), "yin2 hang2 hang2 zhang3");
    EXPECT_EQ(syllables("這個問題很重要"), syllables("这个问题很重要"));
    EXPECT_EQ(syllables("發展"), "fa1 zhan3");
    EXPECT_EQ(read("銀行", Language::cantonese), "yue:銀行");
}

TEST_F(FrontEndTest, PunctuationEndsPiecesWithItsPause) {
    // Full-width punctuation ends a piece and becomes its ASCII pause. A newline ends one with
    // ".", quotation marks add nothing, and punctuation alone gives no pieces.
    EXPECT_EQ(read("你好，世界。再见！真的？"),
              "cmn:ni3 hao3, | cmn:shi4 jie4. | cmn:zai4 jian4! | cmn:zhen1 de5?");
    EXPECT_EQ(read("第一行\n第二行"), "cmn:di4 yi1 hang2. | cmn:di4 er4 hang2");
    EXPECT_EQ(read("“你好”"), "cmn:ni3 hao3");
    EXPECT_EQ(read("，。！"), "");
}

TEST_F(FrontEndTest, EachVoiceLanguageGetsItsShareOfTheWork) {
    // For Cantonese and Mandarin, digits become Chinese numerals, a year read digit by digit, as
    // in 2025 → 二零二五; English text keeps them as written.
    EXPECT_EQ(read("2025年3月8日，银行", Language::cantonese),
              "yue:二零二五年三月八日, | yue:银行");
    EXPECT_EQ(read("Hello, 2025 world", Language::english), "en:Hello, 2025 world");
    EXPECT_EQ(read("   ", Language::english), "");
    EXPECT_EQ(syllables("2025年3月8日"), "er4 ling2 er4 wu3 nian2 san1 yue4 ba1 ri4");
}

TEST_F(FrontEndTest, ErhuaJoinsTheSyllableBefore) {
    // 儿 after a syllable joins it as an "r" suffix; at the start of a word it stays its own
    // syllable, er2.
    EXPECT_EQ(syllables("一点儿"), "yi4 dian3r");
    EXPECT_EQ(syllables("儿子"), "er2 zi5");
}

TEST_F(FrontEndTest, AnyTextGivesAReading) {
    // Holds a NUL, U+FFFD, the highest code point, nested and unclosed marks, a bracketed tag and
    // a mark left open at the end.
    std::u32string odd = U"\u0000\uFFFD\U0010FFFF[=[=]]】【一一一不不";
    odd += U"[p500]";
    odd.push_back(U'行');
    odd += U"[=";
    EXPECT_NO_FATAL_FAILURE(front_end_->read(odd, Language::mandarin));
    EXPECT_NO_FATAL_FAILURE(front_end_->read(odd, Language::cantonese));
    // 20000 copies of one character with no punctuation must still come back as exactly one piece.
    std::u32string long_run(20000, U'行');
    const auto pieces = front_end_->read(long_run, Language::mandarin);
    ASSERT_EQ(pieces.size(), 1u);
}

}  // namespace
}  // namespace vokalin::reading

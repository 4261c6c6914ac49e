/*
 * Checks the reader that turns digits, signs, dates and units inside Chinese text into spoken
 * characters, by running normalize on UTF-32 input and comparing what comes out. Three helpers
 * render the output units in different ways: read gives the plain text, read_tones marks units
 * whose keep_tone flag is set, and describe shows each unit's source index and whether it was
 * generated. Most tests are tables of input and expected text fed through expect_reads. The last
 * three build extreme inputs and check only the invariants in expect_well_formed, because their
 * exact output is not what they test.
 */
#include "reading/normalizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/utf.h"

namespace vokalin::reading {
namespace {

// Converts the UTF-8 literals of the tables into the UTF-32 form that normalize takes.
std::u32string from_utf8(std::string_view s) {
    return utf8_to_u32(s);
}

// Encodes one output character back to UTF-8, so that results can be compared with the tables'
// UTF-8 literals.
std::string to_utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// The output as text.
std::string read(std::string_view input) {
    std::string out;
    for (const Unit& unit : normalize(from_utf8(input))) out += to_utf8(unit.ch);
    return out;
}

// The output with "ˉ" after every character that keeps its first tone.
std::string read_tones(std::string_view input) {
    std::string out;
    for (const Unit& unit : normalize(from_utf8(input))) {
        out += to_utf8(unit.ch);
        // The mark follows the character it flags, so for 11 the text is 十一ˉ and only the final 一
        // keeps its tone.
        if (unit.keep_tone) out += "ˉ";
    }
    return out;
}

// Every unit as character@source, with * for a generated one.
std::string describe(std::string_view input) {
    std::string out;
    for (const Unit& unit : normalize(from_utf8(input))) {
        // A space goes between units only, so a unit that is itself a space shows as two spaces in
        // a row, as in the "3 ~ 5" case.
        if (!out.empty()) out += ' ';
        // Generated units get * before the @, so "甲12乙" shows 十*@1 二*@1: both characters come from
        // the digits that start at index 1.
        out += to_utf8(unit.ch) + (unit.generated ? "*@" : "@") + std::to_string(unit.source);
    }
    return out;
}

// What holds for any input: kept characters are the input's, in order, and
// sources never go back or past the end.
void expect_well_formed(std::u32string_view input, const std::vector<Unit>& units) {
    // Starting at 0 lets the first unit point anywhere inside the input, while each later unit
    // must not point before the one ahead of it.
    std::uint32_t last = 0;
    for (const Unit& unit : units) {
        ASSERT_LT(unit.source, input.size());
        ASSERT_GE(unit.source, last);
        last = unit.source;
        // A kept unit must be exactly the input character at its source and never carries
        // keep_tone; only generated units may have that flag.
        if (!unit.generated) {
            ASSERT_EQ(unit.ch, input[unit.source]) << "at " << unit.source;
            ASSERT_FALSE(unit.keep_tone);
        }
    }
}

// One table row: the UTF-8 input and the UTF-8 text that read should give for it.
struct Case {
    const char* input;
    const char* expected;
};

void expect_reads(std::span<const Case> cases) {
    // EXPECT rather than ASSERT, so that every failing row of a table is reported with its input,
    // not only the first one.
    for (const Case& c : cases) EXPECT_EQ(read(c.input), c.expected) << "input: " << c.input;
}

// Whole numbers group by 万 and 亿, and 零 fills the gaps. The 16-digit number 1234567890123456 still
// reads as a number, while the 17-digit row is read digit by digit. A comma groups only when the
// groups after it have three digits each, so "1,23" and "1,2,3" keep their commas.
TEST(NormalizerTest, WholeNumbersGroupByWanAndYi) {
    const Case cases[] = {
        {"0", "零"},
        {"10", "十"},
        {"15", "十五"},
        {"115", "一百一十五"},
        {"1005", "一千零五"},
        {"1050", "一千零五十"},
        {"10050", "一万零五十"},
        {"100000", "十万"},
        {"100015", "十万零一十五"},
        {"15001000元", "一千五百万一千元"},
        {"100000000", "一亿"},
        {"100010000", "一亿零一万"},
        {"1000000000000", "一万亿"},
        {"1000100000000", "一万零一亿"},
        {"1234567890123456元", "一千二百三十四万五千六百七十八亿九千零一十二万三千四百五十六元"},
        {"12345678901234567元", "一二三四五六七八九零一二三四五六七元"},
        {"1,234,567元", "一百二十三万四千五百六十七元"},
        {"1,234.5", "一千二百三十四点五"},
        {"1,23", "一,二十三"},
        {"1，234", "一，二百三十四"},
        {"1,2,3", "一,二,三"},
    };
    expect_reads(cases);
}

// 两 replaces 二 when a 2 leads a 千, 万 or 亿 or stands before a measure word or a unit, but not in
// 二百, in tens such as 二十二, before 年级, 月, 号 or 楼, before a decimal point or a fraction, or before
// ℃.
TEST(NormalizerTest, TwoIsLiangBeforeMeasuresAndThousands) {
    const Case cases[] = {
        {"2", "二"},
        {"12", "十二"},
        {"20", "二十"},
        {"200", "二百"},
        {"2000", "两千"},
        {"12000", "一万两千"},
        {"20000", "两万"},
        {"220000", "二十二万"},
        {"200000000", "两亿"},
        {"2个人", "两个人"},
        {"2 本书", "两 本书"},
        {"2年后", "两年后"},
        {"2年级", "二年级"},
        {"2月", "二月"},
        {"2号线", "二号线"},
        {"2楼", "二楼"},
        {"2点半", "两点半"},
        {"2万元", "两万元"},
        {"2kg", "两千克"},
        {"2℃", "二摄氏度"},
        {"$2", "两美元"},
        {"22个", "二十二个"},
        {"2-3个", "两到三个"},
        {"2.5个", "二点五个"},
        {"2分之1", "二分之一"},
        {"3室2厅", "三室两厅"},
        {"一共有2个人，2000块钱，12个月", "一共有两个人，两千块钱，十二个月"},
    };
    expect_reads(cases);
}

// Percent and permille signs move to the front as 百分之 and 千分之, and a/b becomes b分之a. A range that
// ends in % gives the sign to both ends, as "3-5%" shows. A zero denominator and a slash chain
// with a month of 13 keep their slashes.
TEST(NormalizerTest, DecimalsPercentsAndFractions) {
    const Case cases[] = {
        {"3.14", "三点一四"},
        {"0.5", "零点五"},
        {"100.05", "一百点零五"},
        {"2.5亿元", "二点五亿元"},
        {"3.8%", "百分之三点八"},
        {"50%", "百分之五十"},
        {"５０％", "百分之五十"},
        {"5 %", "百分之五"},
        {"5‰", "千分之五"},
        {"-3%", "负百分之三"},
        {"3%-5%", "百分之三到百分之五"},
        {"3%~5%", "百分之三到百分之五"},
        {"3-5%", "百分之三到百分之五"},
        {"3/4", "四分之三"},
        {"1/2", "二分之一"},
        {"-1/2", "负二分之一"},
        {"3/4的人同意", "四分之三的人同意"},
        {"5/0", "五/零"},
        {"2025/13/1", "两千零二十五/十三/一"},
    };
    expect_reads(cases);
}

// A minus reads 负 in general, but 零下 before a temperature unit or after 气温; a plus reads 正 or 零上
// in the same way. A minus glued to a Latin letter stays a hyphen, and a minus after a space that
// follows a digit becomes the sign of the second number.
TEST(NormalizerTest, SignsAndTemperatures) {
    const Case cases[] = {
        {"-5", "负五"},
        {"气温-2.5℃", "气温零下二点五摄氏度"},
        {"-5°C", "零下五摄氏度"},
        {"５℃", "五摄氏度"},
        {"70℉", "七十华氏度"},
        {"-5度", "零下五度"},
        {"气温为-5", "气温为零下五"},
        {"-5~3℃", "零下五到三摄氏度"},
        {"-5~-3℃", "零下五到零下三摄氏度"},
        {"+5", "正五"},
        {"+5℃", "零上五摄氏度"},
        {"±0.5", "正负零点五"},
        {"5±0.1", "五正负零点一"},
        {"－5", "负五"},
        {"3 -5", "三 负五"},
        {"A-5", "A-五"},
        {"COVID-19", "COVID-十九"},
    };
    expect_reads(cases);
}

// A number before 年 reads digit by digit as a year (1998, 221, 05) unless it is a count such as 3,
// 100, 5000 or the 2000 of 2000年来, while 2000年以来 reads as a year. ISO, slash and dot dates gain 年,
// 月 and 日, and their leading zeros are dropped.
TEST(NormalizerTest, YearsAndDates) {
    const Case cases[] = {
        {"2025年", "二零二五年"},
        {"1998年", "一九九八年"},
        {"3年", "三年"},
        {"10年", "十年"},
        {"100年", "一百年"},
        {"5000年", "五千年"},
        {"2000年来", "两千年来"},
        {"2000年以来", "二零零零年以来"},
        {"1000多年", "一千多年"},
        {"公元前221年", "公元前二二一年"},
        {"05年", "零五年"},
        {"2025-2026年", "二零二五到二零二六年"},
        {"2025至2026年", "二零二五至二零二六年"},
        {"1998-2002", "一九九八到二零零二"},
        {"1000-2000元", "一千到两千元"},
        {"1998年到2002年", "一九九八年到二零零二年"},
        {"2025年3月8日", "二零二五年三月八日"},
        {"2025年03月08日", "二零二五年三月八日"},
        {"2025-03-08", "二零二五年三月八日"},
        {"2025/3/8", "二零二五年三月八日"},
        {"2025.3.8", "二零二五年三月八日"},
        {"2025-03-08日", "二零二五年三月八日"},
        {"3月8号", "三月八号"},
        {"12月31日", "十二月三十一日"},
    };
    expect_reads(cases);
}

// A colon reads as a time or as 比: 9:05 gets 零 before a one-digit minute, and a minute of :00 is
// dropped unless seconds follow, in which case it becomes 零分. 3:2, 比分2:1, 1:100 and 98:95 are
// ratios.
TEST(NormalizerTest, TimesAndRatios) {
    const Case cases[] = {
        {"9:05", "九点零五分"},
        {"21:30", "二十一点三十分"},
        {"21:30:15", "二十一点三十分十五秒"},
        {"9:00", "九点"},
        {"12:00", "十二点"},
        {"2:00", "两点"},
        {"0:30", "零点三十分"},
        {"9:00:15", "九点零分十五秒"},
        {"9：05", "九点零五分"},
        {"8:00-17:00", "八点到十七点"},
        {"3:2", "三比二"},
        {"比分2:1", "比分二比一"},
        {"比分是3:20", "比分是三比二十"},
        {"1:100", "一比一百"},
        {"98:95", "九十八比九十五"},
        {"1:2:3", "一比二比三"},
        {"3-2战胜对手", "三比二战胜对手"},
    };
    expect_reads(cases);
}

// Dashes, tildes and full-width tildes between numbers read 到, and spaces around them survive. A
// currency sign before both ends gives one unit word after the last number.
TEST(NormalizerTest, Ranges) {
    const Case cases[] = {
        {"3-5", "三到五"},
        {"3~5", "三到五"},
        {"3～5", "三到五"},
        {"3—5", "三到五"},
        {"3 ~ 5", "三 到 五"},
        {"10-20个", "十到二十个"},
        {"3-5公里", "三到五公里"},
        {"3km-5km", "三千米到五千米"},
        {"¥3-5", "三到五元"},
        {"$3-$5", "三到五美元"},
        {"1.5-2.5元", "一点五到二点五元"},
        {"第3-5名", "第三到五名"},
        {"1月1日-1月3日", "一月一日到一月三日"},
        {"3天~5天", "三天到五天"},
        {"5公里-10公里", "五公里到十公里"},
        {"最低气温-5", "最低气温零下五"},
    };
    expect_reads(cases);
}

// 10086 reads as a number alone or before 元, but digit by digit with 幺 for 1 after 请拨打. Dashed and
// spaced phone shapes, 11-digit mobile numbers and codes after 编号 or QQ are read digit by digit as
// well, while the dotted rows 3.0.1 and 10.15.7 stay numbers.
TEST(NormalizerTest, CodesAndPhoneNumbersDigitByDigit) {
    const Case cases[] = {
        {"10086", "一万零八十六"},
        {"请拨打10086", "请拨打幺零零八六"},
        {"打110", "打幺幺零"},
        {"电话110 120", "电话幺幺零 一百二十"},
        {"电话：(010)12345678", "电话：(零幺零)幺二三四五六七八"},
        {"13800138000", "幺三八零零幺三八零零零"},
        {"12345678", "幺二三四五六七八"},
        {"14000000", "一千四百万"},
        {"400-800-1234", "四零零-八零零-幺二三四"},
        {"010-12345678", "零幺零-幺二三四五六七八"},
        {"138 0013 8000", "幺三八 零零幺三 八零零零"},
        {"+86 138 0013 8000", "加八六 幺三八 零零幺三 八零零零"},
        {"+8613800138000", "加八六幺三八零零幺三八零零零"},
        {"10086元", "一万零八十六元"},
        {"12345个", "一万两千三百四十五个"},
        {"302房间", "三零二房间"},
        {"007", "零零七"},
        {"编号123", "编号幺二三"},
        {"QQ：12345", "QQ：幺二三四五"},
        {"房间面积是120m²", "房间面积是一百二十平方米"},
        {"192.168.1.1", "幺九二点幺六八点幺点幺"},
        {"3.0.1", "三点零点一"},
        {"10.15.7", "十点十五点七"},
    };
    expect_reads(cases);
}

// 第 always takes 二, even in 第2000名, where a bare 2000 would read 两千.
TEST(NormalizerTest, OrdinalsNeverSayLiang) {
    const Case cases[] = {
        {"第3", "第三"},          {"第2", "第二"},     {"第10名", "第十名"},
        {"第2000名", "第二千名"}, {"第2个", "第二个"},
    };
    expect_reads(cases);
}

// A currency sign before a number becomes a unit word after it and merges with a following 元
// instead of doubling it. Trailing zeros after the decimal point are dropped, and a sign with no
// number after it stays as it is.
TEST(NormalizerTest, Currencies) {
    const Case cases[] = {
        {"¥100", "一百元"},
        {"￥100", "一百元"},
        {"¥100元", "一百元"},
        {"100元", "一百元"},
        {"$5", "五美元"},
        {"$3.5", "三点五美元"},
        {"€20", "二十欧元"},
        {"£3", "三英镑"},
        {"US$5", "五美元"},
        {"HK$10", "十港元"},
        {"价格为￥1,234.50元", "价格为一千二百三十四点五元"},
        {"¥0.05", "零点零五元"},
        {"¥3.05", "三点零五元"},
        {"12.00元", "十二元"},
        {"¥1.5万", "一点五万元"},
        {"$1.5万", "一点五万美元"},
        {"3万元", "三万元"},
        {"¥ 100", "一百元"},
        {"$", "$"},
        {"$a", "$a"},
    };
    expect_reads(cases);
}

// Latin units read as Chinese only when they follow a number and end there; "3 men", "5mSomething"
// and "iPhone 5s" keep their letters. A space before a known unit, as in "5 ms", still counts.
TEST(NormalizerTest, UnitsDirectlyAfterANumber) {
    const Case cases[] = {
        {"5km", "五千米"},
        {"3m", "三米"},
        {"5cm", "五厘米"},
        {"5mm", "五毫米"},
        {"3g", "三克"},
        {"5mg", "五毫克"},
        {"1t", "一吨"},
        {"12km/h", "十二千米每小时"},
        {"3m/s", "三米每秒"},
        {"120m²", "一百二十平方米"},
        {"120m2", "一百二十平方米"},
        {"2㎡", "两平方米"},
        {"3m³", "三立方米"},
        {"180万km²", "一百八十万平方千米"},
        {"1L", "一升"},
        {"500ml", "五百毫升"},
        {"16GB", "十六吉字节"},
        {"3kHz", "三千赫兹"},
        {"100W", "一百瓦"},
        {"1kWh", "一千瓦时"},
        {"220V", "二百二十伏"},
        {"5000mAh", "五千毫安时"},
        {"24h", "二十四小时"},
        {"30min", "三十分钟"},
        {"10s", "十秒"},
        {"5 ms", "五毫秒"},
        {"1h30min", "一小时三十分钟"},
        {"30°", "三十度"},
        {"10²", "十的平方"},
        {"3 men", "三 men"},
        {"5mSomething", "五mSomething"},
        {"iPhone 5s", "iPhone 五s"},
        {"4G网络", "四G网络"},
    };
    expect_reads(cases);
}

// Arithmetic and comparison signs become words between numbers and inside equations. Letter-only
// formulas, the 0x prefix and C++ stay as written.
TEST(NormalizerTest, SignsBetweenNumbers) {
    const Case cases[] = {
        {"公式3+5=8", "公式三加五等于八"},
        {"3-2=1", "三减二等于一"},
        {"3-2等于1", "三减二等于一"},
        {"3 - 2", "三 减 二"},
        {"3×4", "三乘四"},
        {"1920x1080", "一千九百二十乘一千零八十"},
        {"0x1F", "零x1F"},
        {"6÷2", "六除以二"},
        {"6/3=2", "六除以三等于二"},
        {"(3+5)×2=16", "(三加五)乘二等于十六"},
        {"x-1=0", "x减一等于零"},
        {"2x+3=7", "二x加三等于七"},
        {"30cm×40cm", "三十厘米乘四十厘米"},
        {"5>3", "五大于三"},
        {"2<3", "二小于三"},
        {"年龄≥18", "年龄大于等于十八"},
        {"1≈1", "一约等于一"},
        {"10^3", "十的三次方"},
        {"a=b", "a=b"},
        {"a+b=c", "a+b=c"},
        {"C++", "C++"},
    };
    expect_reads(cases);
}

// Digits inside a Latin word stay digits. Only a number that stands before the letters, as in 5G,
// is read.
TEST(NormalizerTest, DigitsInLatinWordsStay) {
    const Case cases[] = {
        {"MP3", "MP3"},           {"ni3hao3", "ni3hao3"}, {"H2O", "H2O"},
        {"iPhone15", "iPhone15"}, {"v1.2.3", "v1.2.3"},   {"5G", "五G"},
    };
    expect_reads(cases);
}

// Puts several of the patterns above into single sentences, so that they must be recognized next
// to each other and next to Chinese punctuation.
TEST(NormalizerTest, SentencesReadAsSpoken) {
    const Case cases[] = {
        {"2025年3月8日，气温-2.5℃，增长了3.8%。",
         "二零二五年三月八日，气温零下二点五摄氏度，增长了百分之三点八。"},
        {"请拨打10086或者13800138000", "请拨打幺零零八六或者幺三八零零幺三八零零零"},
        {"第3名的比分是3:2，时间是21:30:15", "第三名的比分是三比二，时间是二十一点三十分十五秒"},
        {"价格为￥1,234.50元，约$170", "价格为一千二百三十四点五元，约一百七十美元"},
        {"他跑了3-5公里，速度12km/h", "他跑了三到五公里，速度十二千米每小时"},
        {"２０２４年GDP增长5.2%", "二零二四年GDP增长百分之五点二"},
        {"iPhone15和MP3", "iPhone15和MP3"},
        {"本次会议将于2025年10月15日14:30在3楼301会议室举行。",
         "本次会议将于二零二五年十月十五日十四点三十分在三楼三百零一会议室举行。"},
    };
    expect_reads(cases);
}

// Input without digits comes out unchanged, including a lone sign, a lone 第 and a Chinese 一.
TEST(NormalizerTest, TextWithoutNumbersPassesThrough) {
    const Case cases[] = {
        {"你好，世界！", "你好，世界！"},
        {"（注：见上文）", "（注：见上文）"},
        {"a  b\tc\n", "a  b\tc\n"},
        {"一个", "一个"},
        {"-", "-"},
        {"第", "第"},
        {"：", "："},
    };
    expect_reads(cases);
}

// keep_tone marks a generated 一 that must keep its first tone: one that is final as in 十一, one
// before 十 in 一百一十, one before 和, 到, 点, 月 or 日, an ordinal, a digit of a year, and one in a
// percent, a ratio or a fraction. The 一 of 一千, 一万 and 一万零八十六, and a 一 before a measure word or a
// unit, has no mark.
TEST(NormalizerTest, OneKeepsItsToneWhereTheToneRuleMustNotChangeIt) {
    const Case cases[] = {
        {"1个", "一个"},     {"1万", "一万"},        {"1元", "一元"},           {"1kg", "一千克"},
        {"1℃", "一摄氏度"},  {"1000", "一千"},       {"10000", "一万"},         {"11", "十一ˉ"},
        {"21", "二十一ˉ"},   {"101", "一百零一ˉ"},   {"110", "一百一ˉ十"},      {"11万", "十一ˉ万"},
        {"1和2", "一ˉ和二"}, {"1-2个", "一ˉ到两个"}, {"1月1日", "一ˉ月一ˉ日"},  {"1点", "一ˉ点"},
        {"第1", "第一ˉ"},    {"1.1", "一ˉ点一ˉ"},    {"2015年", "二零一ˉ五年"}, {"1%", "百分之一ˉ"},
        {"1:1", "一ˉ比一ˉ"}, {"1/3", "三分之一ˉ"},   {"10086", "一万零八十六"}, {"一个", "一个"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_tones(c.input), c.expected) << "input: " << c.input;
}

// Units from one number share the index of its first digit, and the 到 of a range takes the index
// of the dash. A sign and a unit glued to a number, as in ¥1.5元 or 5 km, all take the start of the
// pattern, while the dash kept inside a phone number stays a kept unit at its own index.
TEST(NormalizerTest, GeneratedCharactersPointAtTheirPattern) {
    const Case cases[] = {
        {"甲12乙", "甲@0 十*@1 二*@1 乙@3"},
        {"约3-5元", "约@0 三*@1 到*@2 五*@3 元@4"},
        {"5 km", "五*@0 千*@0 米*@0"},
        {"¥1.5元", "一*@0 点*@0 五*@0 元*@0"},
        {"3 ~ 5", "三*@0  @1 到*@2  @3 五*@4"},
        {"电话010-1234567",
         "电@0 话@1 零*@2 幺*@2 零*@2 -@5 幺*@6 二*@6 三*@6 四*@6 五*@6 "
         "六*@6 七*@6"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.input), c.expected) << "input: " << c.input;
}

// Surrogates, values past U+10FFFF and NULs must pass through untouched. The full-width １ is the
// only digit here; it becomes generated output, which is why it is missing from the kept list.
TEST(NormalizerTest, AnyCodePointIsKeptAsItIs) {
    const std::u32string input = {0,    0xD800, 0xDFFF, 0x10FFFF, 0x110000, 0xFFFFFFFF, U'中',
                                  U'-', 0xD800, U'１',  0x110000, U'%',     U'第',      0};
    const std::vector<Unit> units = normalize(input);
    expect_well_formed(input, units);
    std::u32string kept;
    for (const Unit& unit : units) {
        if (!unit.generated) kept.push_back(unit.ch);
    }
    EXPECT_EQ(kept, (std::u32string{0, 0xD800, 0xDFFF, 0x10FFFF, 0x110000, 0xFFFFFFFF, U'中', U'-',
                                    0xD800, 0x110000, U'%', U'第', 0}));
}

// 100000 sevens go far beyond any grouping, so each input must give exactly one 七 per digit,
// whether the run stands alone, before 元, after 第 or after a minus.
TEST(NormalizerTest, HugeDigitRunsAreReadDigitByDigit) {
    const std::u32string digits(100'000, U'7');
    for (const std::u32string& input : {digits, digits + U"元", U"第" + digits, U"-" + digits}) {
        const std::vector<Unit> units = normalize(input);
        expect_well_formed(input, units);
        std::size_t sevens = 0;
        for (const Unit& unit : units) sevens += unit.ch == U'七' ? 1 : 0;
        EXPECT_EQ(sevens, digits.size());
    }
}

// Repeating each piece 5000 times puts a half-finished pattern, such as a trailing comma, colon,
// dash, slash or sign, right before the start of the next number. Only the invariants are checked.
TEST(NormalizerTest, LongRepetitiveInputsStayWellFormed) {
    const std::u32string_view pieces[] = {
        U"1,234", U"1 a ", U"+1 ", U"1.", U"1:",     U"1-", U"1/",   U"2025-",
        U"1 ",    U"1%-",  U"¥1,", U"1~", U"电话1 ", U"1^", U"3+5=", U"1x",
    };
    for (std::u32string_view piece : pieces) {
        std::u32string input;
        for (int k = 0; k < 5'000; ++k) input += piece;
        expect_well_formed(input, normalize(input));
    }
}

}  // namespace
}  // namespace vokalin::reading

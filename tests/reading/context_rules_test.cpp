/*
 * Tests ContextRules, whose lines hold a character, its reading and one or more patterns. In a
 * pattern, "_" stands for the character, [..] is a set, [^..] an excluded set, "^" and "$" the
 * phrase's ends, and {数} a class that 三 satisfies and 学 does not. reading_for returns the reading
 * of a rule that fits around the given position, or an empty string. A failed parse must name the
 * line or the problem and leave no rules loaded.
 */
#include "reading/context_rules.h"

#include <gtest/gtest.h>

namespace vokalin::reading {
namespace {

TEST(ContextRulesTest, ThePatternsMatchTheCharactersAroundIt) {
    ContextRules rules;
    std::string error;
    ASSERT_TRUE(
        rules.parse("# polyphones\n"
                    "\n"
                    "还 huan2 _[钱书给] _了[钱书]   # 还钱, 还了钱\n"
                    "得 dei3  ^_[去走]\n"
                    "得 de5   _\n"
                    "几 ji1   _乎\n"
                    "数 shu3  _{数}\n"
                    "着 zhao2 [^看听]_$\n",
                    error))
        << error;
    // Comments, blank lines and trailing "#" remarks are skipped, and 还 with two patterns counts
    // as one rule, giving six.
    EXPECT_EQ(rules.size(), 6u);
    // 还了 fails _了[钱书] because the set needs a following character, 睡着了 fails because "$" needs 着
    // last, 看着 is excluded by [^看听], and position 5 lies past the phrase.
    const struct {
        const char32_t* phrase;
        std::size_t at;
        const char* reading;
    } cases[] = {
        {U"还钱", 0, "huan2"}, {U"还了书", 0, "huan2"}, {U"还是", 0, ""},      {U"还了", 0, ""},
        {U"得去", 0, "dei3"},  {U"我得去", 1, "de5"},   {U"跑得快", 1, "de5"}, {U"几乎", 0, "ji1"},
        {U"数三", 0, "shu3"},  {U"数学", 0, ""},        {U"睡着", 1, "zhao2"}, {U"看着", 1, ""},
        {U"睡着了", 1, ""},    {U"着", 0, ""},          {U"还", 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules.reading_for(c.phrase, c.at), c.reading)
            << "phrase " << static_cast<unsigned>(c.phrase[0]) << " at " << c.at;
    }
}

TEST(ContextRulesTest, AMalformedRuleNamesItsLine) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"还 huan2\n", "line 1"},
        {"\n还 huan9 _钱\n", "line 2"},
        {"还还 huan2 _钱\n", "one Chinese character"},
        {"还 huan2 钱\n", "without \"_\""},
        {"还 huan2 __\n", "two \"_\""},
        {"还 huan2 _[钱\n", "without \"]\""},
        {"还 huan2 _[]\n", "empty"},
        {"还 huan2 _{字}\n", "{数}"},
        {"还 huan2 _a\n", "unexpected"},
        {"还 huan2 _$钱\n", "unexpected"},
    };
    // Each bad text gets a fresh ContextRules and must leave size 0, so a half-parsed text adds no
    // rules.
    for (const auto& c : cases) {
        ContextRules rules;
        std::string error;
        EXPECT_FALSE(rules.parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(rules.size(), 0u);
    }
}

}  // namespace
}  // namespace vokalin::reading

/*
 * Checks how the configuration block is cut out of a document and how its key="value" fields are
 * read from it. config_block takes the text between the first opening and closing markers, and
 * parse_remote_config fills one member per known key, leaving every unknown or absent key empty.
 */
#include "config/config_document.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin {
namespace {

TEST(ConfigDocument, TheFiveLineExample) {
    const std::string document =
        gbk("<ADMIN>\n"
            "软件名称=\"Sample\" 最新版本=\"3.10\" 更新方式=\"网盘下载\"\n"
            "更新说明=\"First change|Second change\" 更新地址=\"u1,u2,u3\"\n"
            "软件公告=\"Welcome\" 状态文本=\"News of the day\" 官方网站=\"\"\n"
            "</ADMIN>");
    // Only the text between the markers reaches the parser; the marker lines themselves are
    // dropped.
    const RemoteConfig c = parse_remote_config(config_block(document));
    EXPECT_EQ(c.software_name, "Sample");
    EXPECT_EQ(c.latest_version, "3.10");
    EXPECT_EQ(c.update_method, gbk("网盘下载"));
    EXPECT_EQ(c.update_notes, "First change|Second change");
    EXPECT_EQ(c.update_address, "u1,u2,u3");
    EXPECT_EQ(c.announcement, "Welcome");
    EXPECT_EQ(c.status_text, "News of the day");
    EXPECT_EQ(c.official_site, "");
    // The keys this document does not contain stay empty rather than taking any default value.
    for (const std::string* unset : {&c.tutorial_url, &c.about_text, &c.node_address, &c.fetch_code,
                                     &c.cookies, &c.picture_url_1, &c.picture_url_2}) {
        EXPECT_EQ(*unset, "");
    }
}

// A value runs up to the next quote. The first place where the key is directly followed by ="
// wins, even when that place lies inside another field's value.
TEST(ConfigDocument, Fields) {
    struct Case {
        const char* name;
        std::string block;
        std::string announcement;
    };
    for (const Case& c : {
             Case{"line_breaks_kept", gbk("软件公告=\"one\r\ntwo\n\""), "one\r\ntwo\n"},
             Case{"cut_at_a_quote", gbk("软件公告=\"say \"hi\" now\""), "say "},
             Case{"first_occurrence_wins", gbk("软件公告=\"a\" 软件公告=\"b\""), "a"},
             // the key inside an earlier field's value still counts as the first
             Case{"first_even_inside_a_value", gbk("状态文本=\"x 软件公告=\"in\" 软件公告=\"out\""),
                  "in"},
             Case{"blank_before_equals_is_no_field", gbk("软件公告 =\"a\""), ""},
             Case{"unclosed_value", gbk("软件公告=\"a"), ""},
             Case{"missing", gbk("状态文本=\"x\""), ""},
         }) {
        EXPECT_EQ(parse_remote_config(c.block).announcement, c.announcement) << c.name;
    }
    // Both keys appear here, and the value taken is "a=1", the value of the first one.
    EXPECT_EQ(parse_remote_config("cookies=\"a=1\" Cookies=\"b\"").cookies, "a=1");
}

// Only the first pair counts. A closing marker before the opening one, or an opening marker never
// closed, gives "". Lowercase markers are not recognised.
TEST(ConfigDocument, Block) {
    EXPECT_EQ(config_block("x<ADMIN>a</ADMIN>y<ADMIN>b</ADMIN>"), "a");
    EXPECT_EQ(config_block("<ADMIN>unclosed"), "");
    EXPECT_EQ(config_block("</ADMIN><ADMIN>"), "");
    EXPECT_EQ(config_block("<admin>a</admin>"), "");
}

}  // namespace
}  // namespace vokalin

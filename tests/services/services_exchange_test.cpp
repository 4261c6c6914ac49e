// The exchanges of the directory and note services, step by step, against one
// running vokalin-services.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "net/inet_request.h"
#include "net/web_request.h"
#include "script/json_object.h"
#include "tests/services/source_reader.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin::testing {
namespace {

// Shares one ServicesProcess across every test of the suite. It is created before the first test
// and reset after the last, and each helper below reaches it through services().
class ServicesExchange : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { services_ = std::make_unique<ServicesProcess>(); }
    static void TearDownTestSuite() { services_.reset(); }

    // Dereferences services_ with no check, so it is valid only between SetUpTestSuite and
    // TearDownTestSuite.
    static const ServicesProcess& services() { return *services_; }
    static std::string listing_url(const std::string& path_and_query) {
        return "http://" + services().value("VOKALIN_DIRECTORY_LISTING_HOST") + path_and_query;
    }
    // Runs the whole exchange again on each call: it fetches the home page, builds the login form
    // from it and hands that to directory_login. The tests below read an empty result as a refused
    // login.
    static std::string token() {
        return directory_login(services(), login_form(directory_home_page(services())));
    }

    // Static, so one process serves the whole suite instead of one per test.
    static std::unique_ptr<ServicesProcess> services_;
};

// The definition the static member needs; it stays null until SetUpTestSuite runs.
std::unique_ptr<ServicesProcess> ServicesExchange::services_;

// Each value must contain '+', '/' and '=', which a form body has to percent-encode. A form
// builder that skips the encoding would then send a different body, as the "view state not
// encoded" case below does.
TEST_F(ServicesExchange, HiddenFieldsNeedPercentEncoding) {
    const std::string page = directory_home_page(services());
    for (const char* name : {"__VIEWSTATE", "__VIEWSTATEGENERATOR", "__EVENTVALIDATION"}) {
        SCOPED_TRACE(name);
        // Reads the value attribute that comes straight after the field's name and its closing
        // quote.
        const std::string value = text_between(page, std::string(name) + "\" value=\"", "\"");
        EXPECT_NE(value.find('+'), std::string::npos);
        EXPECT_NE(value.find('/'), std::string::npos);
        EXPECT_NE(value.find('='), std::string::npos);
    }
}

// The token must be 32 lowercase hex digits. Two separate logins must give the same token, so
// tests may call token() more than once and mix the results.
TEST_F(ServicesExchange, CorrectLoginFormGivesTheSameTokenEachTime) {
    const std::string first = token();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    EXPECT_EQ(token(), first);
}

// Each case changes one thing about the accepted login, either the form body or the user-agent,
// and must get an empty token back.
TEST_F(ServicesExchange, LoginRefusesEveryOtherForm) {
    const std::string page = directory_home_page(services());
    const std::string form = login_form(page);
    const std::string view_state = text_between(page, "__VIEWSTATE\" value=\"", "\"");
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The "view state not encoded" case keeps the accepted form from its first '&' onward and puts
    // the raw view state in front, so only the first field loses its encoding.
    const struct {
        const char* name;
        std::string form;
        std::string user_agent;
    } cases[] = {
        {"view state not encoded", "__VIEWSTATE=" + view_state + form.substr(form.find('&')),
         LOGIN_USER_AGENT},
        {"lower-case escapes", replaced(form, "%2F", "%2f"), LOGIN_USER_AGENT},
        {"a password", replaced(form, "teqtbz=", "teqtbz=secret"), LOGIN_USER_AGENT},
        {"button text not encoded", replaced(form, "b_dl=%E7%99%BB%E9%99%86", "b_dl=登陆"),
         LOGIN_USER_AGENT},
        {"fields reordered", replaced(form, "&teqtbz=&te_yzm=", "&te_yzm=&teqtbz="),
         LOGIN_USER_AGENT},
        {"the engine's own user-agent", form, "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
    };
    // Shows that the accepted form still logs in at this point, so the refusals below come from
    // each change and not from a server that refuses everything.
    ASSERT_FALSE(token().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // If a replacement found nothing and the agent is the accepted one, the case would repeat
        // the good login and its expected refusal would prove nothing.
        EXPECT_TRUE(c.form != form || c.user_agent != LOGIN_USER_AGENT);
        EXPECT_EQ(directory_login(services(), c.form, c.user_agent), "");
    }
}

// cookies comes back holding the session cookie. This shows the directory listing set a cookie
// that the file listing then uses.
TEST_F(ServicesExchange, ListingsWithTokenAndCookieFindTheFile) {
    std::string cookies;
    const FoundFile found = find_config_file(services(), token(), cookies);
    EXPECT_NE(found.directory_listing.find("\"zxrs\":\""), std::string::npos);
    EXPECT_TRUE(std::regex_match(found.directory_id, std::regex("[0-9]+"))) << found.directory_id;
    EXPECT_NE(cookies.find("ASP.NET_SessionId="), std::string::npos) << cookies;
    // The entry before the file's own does not name it, so only the right
    // item (an in-between one) leads to the address.
    const std::string first_entry = text_between(found.file_listing, "<li", "</li>");
    // Must be non-empty so the check below, that the file's name is missing, has an entry to look
    // at.
    EXPECT_FALSE(first_entry.empty());
    EXPECT_EQ(first_entry.find(gbk("Vokalin基础版.txt")), std::string::npos);
    // The address must be on the listing host with a /file/ path. The range [!-~] spans '!' to
    // '~', so the path may hold no spaces and no non-ASCII bytes.
    EXPECT_TRUE(std::regex_match(
        found.address, std::regex("http://" + services().value("VOKALIN_DIRECTORY_LISTING_HOST") +
                                  "/file/[!-~]+")))
        << found.address;
}

// Covers an empty token and a well-formed 32-digit hex token that was never issued. Either way the
// directory listing still answers, but without any "li" text and without a directory id.
TEST_F(ServicesExchange, ListingsWithoutTheRightTokenHaveNoEntries) {
    for (const std::string wrong : {"", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(wrong);
        std::string cookies;
        const FoundFile found = find_config_file(services(), wrong, cookies);
        EXPECT_FALSE(found.directory_listing.empty());
        EXPECT_EQ(found.directory_listing.find("li"), std::string::npos);
        EXPECT_EQ(found.directory_id, "");
    }
}

// Rebuilds the file-listing request by hand with the real token and directory id. It is sent once
// with no cookie and once with a made-up session id, and neither answer may contain "li".
TEST_F(ServicesExchange, FileListingNeedsTheDirectoryListingsCookie) {
    const std::string access = token();
    std::string cookies;
    const FoundFile found = find_config_file(services(), access, cookies);
    // A found address shows that the directory id used in the query below is a real one.
    ASSERT_FALSE(found.address.empty());
    const std::string query = "/f_ht/ajcx/wj.aspx?cz=dq&mlbh=" + found.directory_id +
                              "&wjpx=1&_dlmc=" + services().value("VOKALIN_SPACE_NAME") +
                              "&_dlmm=" + access;
    std::string none;
    const std::string without =
        to_string(web_request(listing_url(query), {.request_cookies = &none}));
    EXPECT_EQ(without.find("li"), std::string::npos) << without;
    std::string other = "ASP.NET_SessionId=0";
    const std::string forged =
        to_string(web_request(listing_url(query), {.request_cookies = &other}));
    EXPECT_EQ(forged.find("li"), std::string::npos) << forged;
}

// The served copy must hold the GBK bytes of the key line and not its UTF-8 bytes. Its node
// address is "directory".
TEST_F(ServicesExchange, DirectoryCopyIsGbk) {
    std::string cookies;
    const FoundFile found = find_config_file(services(), token(), cookies);
    const std::string body = to_string(inet_request(found.address));
    EXPECT_NE(body.find(gbk("软件名称=\"Vokalin\"")), std::string::npos);
    EXPECT_EQ(body.find("软件名称"), std::string::npos);
    EXPECT_EQ(text_between(body, gbk("node地址=\""), "\""), "directory");
}

// no_redirect keeps the 302 visible. The Location header must then point at /noteshare on the note
// API host with a hex id; "\\?" makes the query mark literal in the pattern.
TEST_F(ServicesExchange, NoteShareLinkRedirectsToTheNotePage) {
    std::string headers;
    int status = 0;
    web_request(services().value("VOKALIN_NOTE_SHARE_URL"),
                {.response_headers = &headers, .status = &status, .no_redirect = true});
    EXPECT_EQ(status, 302);
    EXPECT_TRUE(std::regex_match(text_between(headers, "Location: ", "\r\n"),
                                 std::regex("https://" + services().value("VOKALIN_NOTE_API_HOST") +
                                            "/noteshare\\?id=[0-9a-f]+")))
        << headers;
}

// The note content comes without the <ADMIN> marker, but its fields are still found under GBK
// keys.
TEST_F(ServicesExchange, NoteApiAnswersJsonWithTheFieldsAsContent) {
    const std::string content = note_content(services());
    EXPECT_EQ(content.find("<ADMIN>"), std::string::npos);
    EXPECT_EQ(text_between(content, gbk("软件名称=\""), "\""), "Vokalin");
    EXPECT_EQ(text_between(content, gbk("node地址=\""), "\""), "note");
}

// The note API path with no id answers 404, yet still with a JSON body that has empty content and
// a non-empty message.
TEST_F(ServicesExchange, NoteApiWithoutAnIdHasNoContent) {
    int status = 0;
    const std::string answer = to_string(
        web_request("https://" + services().value("VOKALIN_NOTE_API_HOST") + "/yws/api/note/",
                    {.status = &status}));
    EXPECT_EQ(status, 404);
    JsonObject json;
    ASSERT_TRUE(json.parse(answer)) << answer;
    EXPECT_EQ(json.get_text("content"), "");
    EXPECT_FALSE(json.get_text("message").empty());
}

// The three copies carry one document: every key once, the same values but
// for the node that names the source.
TEST_F(ServicesExchange, ThreeCopiesCarryTheFifteenKeys) {
    // Index 0 is the primary copy, and every copy's values are compared against it.
    const struct {
        const char* node;
        std::string block;
    } copies[] = {
        {"primary", primary_block(services())},
        {"directory", directory_block(services())},
        {"note", note_content(services())},
    };
    // Fifteen keys. All but "cookies" contain non-ASCII characters, so each key is looked up in
    // its GBK form.
    const char* keys[] = {"软件名称", "官方网站", "软件教程", "最新版本",  "更新方式",
                          "更新说明", "关于软件", "更新地址", "node地址",  "软件公告",
                          "状态文本", "获取代码", "cookies",  "图片地址1", "图片地址2"};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.node);
        ASSERT_FALSE(copy.block.empty());
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            const std::string marker = gbk(key) + "=\"";
            const std::size_t at = copy.block.find(marker);
            ASSERT_NE(at, std::string::npos);
            // A second search starting at at + 1 must fail, so each key appears exactly once.
            EXPECT_EQ(copy.block.find(marker, at + 1), std::string::npos);
            const std::string value = text_between(copy.block, marker, "\"");
            const std::string primary_value = text_between(copies[0].block, marker, "\"");
            // "node地址" must name the copy's own source, for example "note" for the note copy.
            // Every other value must equal the primary copy's.
            EXPECT_EQ(value, std::string(key) == "node地址" ? copy.node : primary_value);
        }
    }
    const std::string block = copies[0].block;
    // These last checks look only at the primary block, which the loop has already tied to the
    // other two.
    EXPECT_EQ(text_between(block, gbk("最新版本=\""), "\""), "3.00");
    EXPECT_FALSE(text_between(block, gbk("软件公告=\""), "\"").empty());
    EXPECT_EQ(text_between(block, gbk("官方网站=\""), "\""),
              "http://" + services().value("VOKALIN_DIRECTORY_LISTING_HOST") + "/");
    // Follows the site value as an address and expects the served page to mention Vokalin.
    const std::string site = to_string(inet_request(text_between(block, gbk("官方网站=\""), "\"")));
    EXPECT_NE(site.find("Vokalin"), std::string::npos);
}

}  // namespace
}  // namespace vokalin::testing

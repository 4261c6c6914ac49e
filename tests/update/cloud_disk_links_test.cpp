// The share-site resolvers against a scripted share site: pages, frame, ajax
// endpoint and the final redirect.

#include "update/cloud_disk_links.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_http_server.h"
#include "update/follow_redirect.h"

namespace vokalin {
namespace {

using testing::page;
using testing::ReceivedRequest;
using testing::ScriptedResponse;
using testing::TestHttpServer;

// 76 characters in all; the sign_from_the_long_token case shows the resolver taking a token this
// long from the page when the sign field is under ten characters.
const std::string SIGN = std::string(72, 'S') + "_c_c";
// The plain share's frame request is checked against this agent and the protected share's ajax
// post against H2_AGENT, so each flow has its own agent string.
const char* const H1_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/84.0.4147.105 Safari/537.36";
const char* const H2_AGENT =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.87 Safari/537.36";

class ShareSite : public ::testing::Test {
  protected:
    void SetUp() override {
        // These variables point the resolver's base address and ajax endpoint at the scripted
        // server; TearDown removes them so that later tests do not inherit them.
        setenv("VOKALIN_CLOUD_DISK_BASE", site.url("/").c_str(), 1);
        setenv("VOKALIN_CLOUD_DISK_AJAX", site.url("/ajaxm.php").c_str(), 1);
        // Every file request gets this redirect, and the resolved link is its Location as sent,
        // which is why successful cases expect exactly this address.
        site.on("/file/", TestHttpServer::redirect(302, "https://dl.example/new.exe?e=1&t=2"));
    }
    void TearDown() override {
        unsetenv("VOKALIN_CLOUD_DISK_BASE");
        unsetenv("VOKALIN_CLOUD_DISK_AJAX");
    }
    // The answer carries the file host in dom and "?tok=1" in url; the resolver joins them into a
    // request for /file/?tok=1 on that host.
    std::string answer(const std::string& dom_host) const {
        return "{\"zt\":1,\"dom\":\"" + dom_host + "\",\"url\":\"?tok=1\",\"inf\":0}";
    }
    // A prefix match on the request target, so "/" matches every request the site received.
    std::vector<ReceivedRequest> requests_to(const std::string& path) const {
        std::vector<ReceivedRequest> found;
        for (const ReceivedRequest& r : site.requests()) {
            if (r.target.rfind(path, 0) == 0) found.push_back(r);
        }
        return found;
    }

    // The share site speaks https, like the real one.
    TestHttpServer site{TestHttpServer::Scheme::https};
    CloudDiskLinks links;
};

TEST_F(ShareSite, ShareWithoutAccessCode) {
    // The base address already ends in "/", so the frame source "/fn?..." becomes the target
    // "//fn?ABCDEFGHIJKLMN", which is why the handler below is registered under "//fn".
    site.on("/s1", page("<iframe class=\"ifr2\" src=\"/fn?ABCDEFGHIJKLMN\" frameborder=\"0\">"));
    site.on("//fn",
            page("var ajaxdata = 'a+b/c=';\n$.ajax({ type : 'post', url : '/ajaxm.php?file=9',"
                 " data : { 'action':'downprocess2','signs':ajaxdata,'sign':'" +
                 SIGN + "','ves':1 } });"));
    site.on("/ajaxm.php", page(answer(site.url(""))));
    EXPECT_EQ(links.resolve_share_link(site.url("/s1")), "https://dl.example/new.exe?e=1&t=2");
    EXPECT_EQ(links.last_failure(), ShareFailure::none);

    const std::vector<ReceivedRequest> frame = requests_to("//fn");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].request_line, "GET //fn?ABCDEFGHIJKLMN HTTP/1.1");
    EXPECT_EQ(frame[0].header("user-agent"), H1_AGENT);
    EXPECT_EQ(frame[0].header("referer"), site.url("/"));
    const std::vector<ReceivedRequest> ajax = requests_to("/ajaxm.php");
    ASSERT_EQ(ajax.size(), 1u);
    EXPECT_EQ(ajax[0].request_line, "POST /ajaxm.php?file=9 HTTP/1.1");
    // The ajaxdata value a+b/c= is percent-encoded as a%2Bb%2Fc%3D, the sign is taken from the
    // script, and an empty websign field is always appended.
    EXPECT_EQ(ajax[0].body,
              "action=downprocess2&signs=a%2Bb%2Fc%3D&sign=" + SIGN + "&ves=1&websign=");
    const std::vector<ReceivedRequest> file = requests_to("/file/");
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].request_line, "GET /file/?tok=1 HTTP/1.1");
}

TEST_F(ShareSite, PageWithoutFrameGivesNothing) {
    site.on("/s1", page("<html>the share was taken down</html>"));
    site.on("/", page("home"));
    EXPECT_EQ(links.resolve_share_link(site.url("/s1")), "");
    // the frame request goes to the base address alone; the ajax body carries
    // the default action and empty tokens
    EXPECT_EQ(requests_to("/").size() >= 2, true);
    const std::vector<ReceivedRequest> ajax = requests_to("/");
    EXPECT_EQ(ajax.back().request_line, "POST / HTTP/1.1");
    EXPECT_EQ(ajax.back().body, "action=downprocess&signs=&sign=&ves=1&websign=");
    EXPECT_TRUE(requests_to("/file/").empty());
    EXPECT_EQ(links.last_failure(), ShareFailure::unreadable);
}

// Why a share gave nothing: a site that does not answer, or one whose answers
// lead to no file.
TEST_F(ShareSite, AFailedResolutionSaysWhy) {
    // A port with nothing listening stands for a site that does not answer, which must be reported
    // as unreachable.
    testing::RefusingPort refused;
    const std::string nowhere = "https://" + refused.host_and_port();
    site.on("/p1", page("action=downprocess&sign=0123456789AB&p="));
    struct Case {
        const char* name;
        bool protected_share;
        std::string share;
        std::string ajax_answer;  // of the protected share's ajax endpoint
        ShareFailure failure;
    };
    // Unreachable covers a silent share site and a silent file host; unreadable covers an answer
    // that names no link.
    for (const Case& c : {
             Case{"plain_share_site_silent", false, nowhere + "/s1", "", ShareFailure::unreachable},
             Case{"protected_share_site_silent", true, nowhere + "/p1", "",
                  ShareFailure::unreachable},
             Case{"protected_answer_without_link", true, site.url("/p1"), "{\"zt\":0}",
                  ShareFailure::unreadable},
             Case{"protected_file_host_silent", true, site.url("/p1"), answer(nowhere),
                  ShareFailure::unreachable},
             Case{"protected_resolves", true, site.url("/p1"), answer(site.url("")),
                  ShareFailure::none},
         }) {
        // The ajax answer is replaced for each case; the plain share case never reaches it.
        site.on("/ajaxm.php", page(c.ajax_answer));
        const std::string link = c.protected_share
                                     ? links.resolve_protected_share_link(c.share, "k")
                                     : links.resolve_share_link(c.share);
        // A link comes back exactly when no failure is recorded.
        EXPECT_EQ(link.empty(), c.failure != ShareFailure::none) << c.name;
        EXPECT_EQ(links.last_failure(), c.failure) << c.name;
    }
}

TEST_F(ShareSite, ProtectedShare) {
    struct Case {
        const char* name;
        std::string share_page;
        std::string ajax_answer;  // "@" stands for the site's address
        std::string body;
        std::string result;
    };
    const std::string short_sign = "action=downprocess&sign=abc&p=";  // sign under ten characters
    for (const Case& c : {
             // The password "k 9&" goes into the p field as given, space and ampersand unencoded,
             // and an empty action becomes downprocess.
             Case{"tokens_of_the_page", "data : 'action=downprocess&sign=0123456789AB_c_c&p='+pwd,",
                  "@", "action=downprocess&sign=0123456789AB_c_c&p=k 9&",
                  "https://dl.example/new.exe?e=1&t=2"},
             Case{"sign_from_the_long_token", short_sign + " var s = '" + SIGN + "';", "@",
                  "action=downprocess&sign=" + SIGN + "&p=k 9&",
                  "https://dl.example/new.exe?e=1&t=2"},
             Case{"empty_action_is_downprocess", "action=&sign=0123456789AB&p=", "@",
                  "action=downprocess&sign=0123456789AB&p=k 9&",
                  "https://dl.example/new.exe?e=1&t=2"},
             Case{"answer_not_json", "action=dl&sign=0123456789AB&p=", "broken",
                  "action=dl&sign=0123456789AB&p=k 9&", "https://dl.example/new.exe?e=1&t=2"},
         }) {
        site.on("/p1", page(c.share_page));
        const std::string dom = site.url("");
        // Any value other than "@" stands for an answer cut off after its url field; the
        // answer_not_json case shows that dom and url are still read from such text.
        const std::string ajax = c.ajax_answer == "@"
                                     ? answer(dom)
                                     : "{\"zt\":1,\"dom\":\"" + dom + "\",\"url\":\"?tok=1\",";
        site.on("/ajaxm.php", page(ajax));
        EXPECT_EQ(links.resolve_protected_share_link(site.url("/p1"), "k 9&"), c.result) << c.name;
        // Requests accumulate across the cases, so the last post is the one this case sent.
        const ReceivedRequest posted = requests_to("/ajaxm.php").back();
        EXPECT_EQ(posted.body, c.body) << c.name;
        EXPECT_EQ(posted.header("User-Agent"), H2_AGENT) << c.name;
        EXPECT_EQ(posted.header("referer"), site.url("/")) << c.name;
    }
}

TEST_F(ShareSite, ProtectedLinkWithoutRedirectIsTriedOverHttp) {
    TestHttpServer plain;
    plain.on("/file/", TestHttpServer::redirect(302, "http://dl.example/over-http.exe"));
    // The file host is named with https but only serves plain http, so no redirect arrives that
    // way; the expected link comes from the retry over http, and the plain server records just
    // that one request.
    const std::string dom = "https://127.0.0.1:" + std::to_string(plain.port());
    site.on("/p1", page("action=downprocess&sign=0123456789AB&p="));
    site.on("/ajaxm.php", page(answer(dom)));
    EXPECT_EQ(links.resolve_protected_share_link(site.url("/p1"), "k"),
              "http://dl.example/over-http.exe");
    ASSERT_EQ(plain.request_count(), 1u);
    EXPECT_EQ(plain.last_request().request_line, "GET /file/?tok=1 HTTP/1.1");
}

TEST(FollowRedirect, TheLocationAsSentWithTheFourHeaderLines) {
    TestHttpServer server;
    server.on("/r", TestHttpServer::redirect(302, "https://x.example/a b?c=%20"));
    server.on("/none", page("no redirect"));
    // The Location comes back exactly as sent, space and %20 included.
    EXPECT_EQ(follow_redirect(server.url("/r")), "https://x.example/a b?c=%20");
    const ReceivedRequest r = server.last_request();
    // The request carries Host and four more header lines, in this order.
    EXPECT_EQ(r.header_names(), (std::vector<std::string>{"Host", "User-Agent", "Accept-Language",
                                                          "Connection", "Accept"}));
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
    EXPECT_EQ(r.header("Accept"),
              "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
              "application/x-shockwave-flash, application/x-silverlight, */*");
    EXPECT_EQ(follow_redirect(server.url("/none")), "");
    // A page without a redirect and an address with no host both give an empty result; the count
    // of two shows that the address without a host never reached the server.
    EXPECT_EQ(follow_redirect("/file/"), "");
    EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace vokalin

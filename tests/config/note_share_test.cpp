/*
 * Checks note_share_fetch, which follows the share link's redirect to find a note id, asks the
 * HTTPS note API for that id and returns the content in GBK. Malformed, scripted or oversized
 * answers give an empty result instead of failing.
 */
#include "config/note_share.h"

#include <gtest/gtest.h>

#include "tests/config/fake_remote_services.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using testing::FakeRemoteServices;
using testing::page;
using testing::ScriptedResponse;
using testing::TestHttpServer;

TEST(NoteShare, ContentOfTheRedirectedNote) {
    FakeRemoteServices services;
    // The content is given as UTF-8 and comes back as GBK.
    services.note_content("第一行\n最新版本=\"3.00\"");
    EXPECT_EQ(note_share_fetch(services.http.url("/s/share1")), gbk("第一行\n最新版本=\"3.00\""));
    EXPECT_EQ(services.https.last_request().request_line, "GET /yws/api/note/N1 HTTP/1.1");
}

// With no redirect, or a 302 without Location, no id is found and the API path is asked with an
// empty id.
TEST(NoteShare, WithoutRedirectTheBareApiPathIsAsked) {
    FakeRemoteServices services;
    services.http.on("/s/share1", page("a share page"));
    services.https.on("/yws/api/note/", page("{\"content\":\"bare\"}"));
    EXPECT_EQ(note_share_fetch(services.http.url("/s/share1")), "bare");
    ScriptedResponse found;  // a redirect without Location
    found.status = 302;
    found.reason = "Found";
    // Replaces the earlier script for the same path on the plain server.
    services.http.on("/s/share1", found);
    EXPECT_EQ(note_share_fetch(services.http.url("/s/share1")), "bare");
    EXPECT_EQ(services.https.last_request().request_line, "GET /yws/api/note/ HTTP/1.1");
}

TEST(NoteShare, HostileAnswersGiveNothing) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    for (const Case& c : {
             Case{"no_content_member", "{\"title\":\"x\"}", ""},
             Case{"not_json", "<html>busy</html>", ""},
             Case{"binary", std::string("\0\xff\xfe{\"content\"", 14), ""},
             Case{"script_that_loops", "(function(){for(;;){}})()", ""},
             Case{"script_that_allocates",
                  "(function(){var a=[];for(;;){a.push(new Array(1e6))}})()", ""},
             Case{"content_not_text", "{\"content\":{\"a\":1}}", "[object Object]"},
             Case{"large_valid", "{\"content\":\"" + std::string(1000000, 'x') + "\"}",
                  std::string(1000000, 'x')},
             Case{"over_the_limit", "{\"content\":\"" + std::string(1 << 20, 'x') + "\"}", ""},
         }) {
        FakeRemoteServices services;
        // The redirect names another host, yet the answer comes from the local HTTPS server set by
        // the override, so only the id is taken from the Location.
        services.http.on("/s/share1", TestHttpServer::redirect(302, "https://h/noteshare?id=N1"));
        services.https.on("/yws/api/note/N1", page(c.body));
        EXPECT_EQ(note_share_fetch(services.http.url("/s/share1")), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vokalin

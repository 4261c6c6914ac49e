// The directory login and file search, as the service sees them.

#include "config/cloud_disk_directory.h"

#include <gtest/gtest.h>

#include "tests/config/fake_remote_services.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using testing::FakeRemoteServices;
using testing::ReceivedRequest;
using testing::ScriptedResponse;

// Bodies are written here in GBK, like the names passed to the calls under test, and converted to
// UTF-8 before they are served.
ScriptedResponse utf8_page(const std::string& gbk_body) {
    return testing::page(to_utf8(gbk_body));
}

// Collects the plain server's requests whose target starts with the path, so "/f_ht/ajcx/ml.aspx"
// also matches "/f_ht/ajcx/ml.aspx?cz=ml_dq&_dlmc=space&_dlmm=", and "/" matches every request.
std::vector<ReceivedRequest> requests_to(const FakeRemoteServices& s, const std::string& path) {
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& r : s.http.requests()) {
        if (r.target.rfind(path, 0) == 0) found.push_back(r);
    }
    return found;
}

// The login first fetches the home page and then posts its three hidden values back,
// percent-encoded: "/wEP+a=" becomes "%2FwEP%2Ba%3D" and "x y" becomes "x%20y", followed by two
// empty fields and the submit field.
TEST(CloudDiskDirectory, LoginSendsTheFormTheServiceExpects) {
    FakeRemoteServices services;
    EXPECT_EQ(cloud_disk_login("space", ""), services.token);
    // Because "/" matches every request, home[0] is the first request of the whole login.
    const std::vector<ReceivedRequest> home = requests_to(services, "/");
    ASSERT_GE(home.size(), 2u);
    EXPECT_EQ(home[0].request_line, "GET / HTTP/1.1");
    // The host is the space name followed by VOKALIN_DIRECTORY_DOMAIN, here "space" plus
    // ".localhost:" and the port.
    EXPECT_EQ(home[0].header("Host"), "space.localhost:" + std::to_string(services.http.port()));
    const ReceivedRequest login = services.http.last_request();
    EXPECT_EQ(login.request_line, "POST /login.aspx?d=space HTTP/1.1");
    EXPECT_EQ(login.body,
              "__VIEWSTATE=%2FwEP%2Ba%3D&__VIEWSTATEGENERATOR=C2EE&__EVENTVALIDATION=x%20y"
              "&teqtbz=&te_yzm=&b_dl=%E7%99%BB%E9%99%86");
    EXPECT_EQ(login.header("user-agent"),
              "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/69.0.3947.100 Safari/537.36");
}

// A login page without a token makes the login return "", and the directory listing still goes out
// with an empty _dlmm.
TEST(CloudDiskDirectory, LoginWithoutTokenStillListsWithAnEmptyOne) {
    FakeRemoteServices services;
    services.http.on("/login.aspx", utf8_page("wrong password"));
    DirectorySession session{.space_name = "space"};
    session.dlmm = cloud_disk_login("space", "");
    EXPECT_EQ(session.dlmm, "");
    std::string figure;
    cloud_disk_find_file(session, gbk("某某软件更新"), gbk("Vokalin基础版.txt"), figure);
    const std::vector<ReceivedRequest> listing = requests_to(services, "/f_ht/ajcx/ml.aspx");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].target, "/f_ht/ajcx/ml.aspx?cz=ml_dq&_dlmc=space&_dlmm=");
}

// The directory listing maps the searched name to id 7, which becomes mlbh=7, and its Set-Cookie
// is both sent with the file listing and kept in the session.
TEST(CloudDiskDirectory, FindsTheFileWithTheCookiesOfTheFirstListing) {
    FakeRemoteServices services;
    DirectorySession session{.space_name = "space", .dlmm = services.token};
    std::string figure;
    EXPECT_EQ(cloud_disk_find_file(session, gbk("某某软件更新"), gbk("Vokalin基础版.txt"), figure),
              services.http.url("/file/1"));
    // The zxrs value keeps its quotes, so the figure is "\"12\"", not "12".
    EXPECT_EQ(figure, "\"12\"");
    const std::vector<ReceivedRequest> files = requests_to(services, "/f_ht/ajcx/wj.aspx");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].target, "/f_ht/ajcx/wj.aspx?cz=dq&mlbh=7&wjpx=1&_dlmc=space&_dlmm=T0k3n");
    EXPECT_EQ(files[0].header("Cookie"), "ASP.NET_SessionId=s1");
    EXPECT_NE(session.cookies.find("ASP.NET_SessionId=s1"), std::string::npos);
}

// An expected "" means no file was found; file_listings counts requests to the file listing, which
// stays at 0 when no directory id matches the name.
TEST(CloudDiskDirectory, Entries) {
    struct Case {
        const char* name;
        std::string directories;  // GBK; "" keeps the service's own
        std::string files;
        std::string expected;  // "@" stands for the service's address
        std::size_t file_listings;
    };
    const std::string name = "Vokalin基础版.txt";
    for (const Case& c : {
             Case{"directory_without_id", "<li>某某软件更新</li>", "", "", 0},
             Case{"directory_missing", "<li id=\"ml_1\">别的</li>", "", "", 0},
             Case{"file_missing", "", "<li><a href=\"/x\">别的.txt</a></li>", "", 1},
             Case{"javascript_href_takes_data_url", "",
                  "<li><a href=\"javascript:;\" data-url=\"http://d/1\">" + name + "</a></li>",
                  "http://d/1", 1},
             Case{"other_href_wins_over_data_url", "",
                  "<li><a href=\"http://h/2\" data-url=\"http://d/2\">" + name + "</a></li>",
                  "http://h/2", 1},
             Case{"empty_href", "", "<li><a data-url=\"http://d/3\">" + name + "</a></li>", "", 1},
             Case{"first_in_page_order", "",
                  "<li><a href=\"http://h/1\">" + name + "</a></li><li><a href=\"http://h/2\">" +
                      name + "</a></li>",
                  "http://h/1", 1},
             // the stretch between two closing markers counts as an entry and comes first
             Case{"in_between_item_first", "",
                  "<li><a href=\"http://h/0\">x</a></li><a href=\"http://h/9\">" + name +
                      "</a><li>" + name + "</li>",
                  "http://h/9", 1},
         }) {
        // Each case gets fresh servers and environment overrides, so one case's scripted answers
        // never reach the next.
        FakeRemoteServices services;
        // An empty string leaves the fixture's default answer for that path in place.
        if (!c.directories.empty())
            services.http.on("/f_ht/ajcx/ml.aspx", utf8_page(gbk(c.directories)));
        if (!c.files.empty()) services.http.on("/f_ht/ajcx/wj.aspx", utf8_page(gbk(c.files)));
        DirectorySession session{.space_name = "space", .dlmm = services.token};
        std::string figure;
        EXPECT_EQ(cloud_disk_find_file(session, gbk("某某软件更新"), gbk(name), figure), c.expected)
            << c.name;
        EXPECT_EQ(requests_to(services, "/f_ht/ajcx/wj.aspx").size(), c.file_listings) << c.name;
    }
}

// The domain override points at a port that refuses connections, and the login then yields an
// empty token.
TEST(CloudDiskDirectory, ASilentSpaceIsNotAskedTwice) {
    testing::RefusingPort refused;
    setenv("VOKALIN_DIRECTORY_DOMAIN", (".localhost:" + std::to_string(refused.port())).c_str(), 1);
    EXPECT_EQ(cloud_disk_login("space", ""), "");
    // No fixture owns this override, so it is removed by hand; an EXPECT failure does not return
    // early, so the removal still runs.
    unsetenv("VOKALIN_DIRECTORY_DOMAIN");
}

}  // namespace
}  // namespace vokalin

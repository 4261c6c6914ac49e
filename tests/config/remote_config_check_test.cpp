// The start-up check against scripted local services: connectivity, the three
// sources in turn, the document's decoding and the version comparison.

#include "config/remote_config_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "config/cloud_disk_directory.h"
#include "config/start_up_limits.h"
#include "tests/config/fake_remote_services.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using testing::FakeRemoteServices;
using testing::RefusingPort;
using testing::ScriptedResponse;

struct CheckRun {
    std::string token;
    bool result = false;
    std::string current_version;
    RemoteConfig config;
    std::string signature;
    std::atomic<int> quit{0};
    std::vector<std::string> messages;
};

void take_result(CheckRun& run, const ConfigCheckResult& result) {
    run.result = result.update_window;
    run.current_version = result.current_version;
    run.config = result.remote_config;
    run.signature = result.update_signature;
    run.quit = result.quit ? 1 : 0;
    // as a window shows it: its title, then its text
    if (result.notice) {
        const bool error = result.notice->kind == MessageKind::ERROR;
        run.messages.push_back(gbk(error ? "错误提示" : "提示信息") + "|" + result.notice->text);
    }
}

void run_check(CheckRun& run) {
    DirectorySession directory{.space_name = "space"};
    directory.dlmm = cloud_disk_login(directory.space_name, "");
    run.token = directory.dlmm;
    take_result(run, check_remote_config(directory));
}

const std::string FAILED = gbk("错误提示|获取软件信息失败，软件无法正常使用。");
const std::string OFFLINE = gbk("错误提示|本软件需要联网使用，请先连接网络，在使用本软件。");

TEST(RemoteConfigCheck, SourcesInTurn) {
    struct Case {
        const char* name;
        std::string primary;    // UTF-8 bytes as served
        std::string directory;  // as served (GBK)
        std::string note;       // UTF-8 content; empty: the share link is not redirected
        std::string source;     // node address of the copy used; empty: none
    };
    const auto doc = FakeRemoteServices::document;
    for (const Case& c : {
             Case{"primary", doc("3.00", "primary"), gbk(doc("3.00", "directory")), "", "primary"},
             Case{"unclosed_primary_falls_through",
                  "<ADMIN> 最新版本=\"3.00\" node地址=\"primary\"", gbk(doc("3.00", "directory")),
                  "", "directory"},
             Case{"error_page_falls_through", "<html>404 Not Found</html>",
                  gbk(doc("3.00", "directory")), "", "directory"},
             Case{"directory_copy_without_block", "", gbk("最新版本=\"3.00\""),
                  "最新版本=\"3.00\" node地址=\"note\"", "note"},
             // the note is taken whole: its pairs need no markers
             Case{"note_without_markers", "", "", "最新版本=\"3.00\" node地址=\"note\"", "note"},
             Case{"note_with_markers", "", "", doc("3.00", "note"), "note"},
             Case{"nothing_anywhere", "", "", "", ""},
         }) {
        FakeRemoteServices services;
        services.primary(c.primary);
        services.directory_copy(c.directory);
        if (!c.note.empty()) services.note_content(c.note);
        CheckRun run;
        run_check(run);
        EXPECT_EQ(run.current_version, "3.00") << c.name;
        if (c.source.empty()) {
            EXPECT_EQ(run.messages, std::vector<std::string>{FAILED}) << c.name;
            EXPECT_EQ(run.quit, 1) << c.name;
            EXPECT_FALSE(run.result) << c.name;
            EXPECT_EQ(run.config.latest_version, "") << c.name;
        } else {
            EXPECT_TRUE(run.messages.empty()) << c.name;
            EXPECT_EQ(run.quit, 0) << c.name;
            EXPECT_FALSE(run.result) << c.name;
            EXPECT_EQ(run.config.node_address, c.source) << c.name;
        }
    }
}

TEST(RemoteConfigCheck, HostilePrimaryAnswersFallThrough) {
    using testing::ScriptedResponse;
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    std::string garbage(8 << 20, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 % 251);
    ScriptedResponse binary;
    binary.body = garbage;
    ScriptedResponse huge_headers;
    huge_headers.headers = {{"X-Filler", std::string(4 << 20, 'x')}};
    huge_headers.body = FakeRemoteServices::document("3.10", "primary");
    ScriptedResponse silent;
    silent.never_answer = true;
    ScriptedResponse dropped;
    dropped.body = FakeRemoteServices::document("3.10", "primary");
    dropped.drop_after_body_bytes = 20;
    for (const Case& c : {Case{"binary", binary}, Case{"megabytes_of_headers", huge_headers},
                          Case{"silent", silent}, Case{"dropped", dropped}}) {
        FakeRemoteServices services;
        services.http.on("/raw/vokalin.txt", c.response);
        services.directory_copy(gbk(FakeRemoteServices::document("3.00", "directory")));
        const auto started = std::chrono::steady_clock::now();
        CheckRun run;
        run_check(run);
        // nobody waits more than the start-up's limits on a silent server
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << c.name;
        EXPECT_EQ(run.config.node_address, "directory") << c.name;
        EXPECT_FALSE(run.result) << c.name;
        EXPECT_TRUE(run.messages.empty()) << c.name;
    }
}

// Every answer at start-up is whole and readable here, but the ones a row
// names carry padding: over the limit, each fails like a source that does not
// answer, and the next source is tried.
TEST(RemoteConfigCheck, AnswersOverTheLimitFailLikeMissingOnes) {
    struct Case {
        std::vector<std::string> padded;  // paths of the answers padded
        std::string source;               // node address of the copy read; empty: none
        std::string message{};
        std::string token = "T0k3n";
        std::size_t padding = START_UP_ANSWER_BYTES;
    };
    const std::string primary = "/raw/vokalin.txt";
    const std::string directory_copy = "/file/1";
    for (const Case& c : {
             Case{{primary}, "primary", {}, "T0k3n", START_UP_ANSWER_BYTES - 1024},
             Case{{primary}, "directory"},
             Case{{primary, "/f_ht/ajcx/ml.aspx"}, "note"},
             Case{{primary, "/f_ht/ajcx/wj.aspx"}, "note"},
             Case{{primary, directory_copy}, "note"},
             Case{{primary, directory_copy, "/s/share1"}, "", FAILED},
             Case{{primary, directory_copy, "/yws/api/note/N1"}, "", FAILED},
             Case{{"/generate_204"}, "", OFFLINE},
             Case{{"/"}, "primary", {}, ""},
             Case{{"/login.aspx"}, "primary", {}, ""},
         }) {
        std::string name;
        for (const std::string& path : c.padded) name += path + " ";
        SCOPED_TRACE(name + std::to_string(c.padding));
        FakeRemoteServices services;
        services.primary(FakeRemoteServices::document("3.00", "primary"));
        services.directory_copy(gbk(FakeRemoteServices::document("3.00", "directory")));
        services.note_content(FakeRemoteServices::document("3.00", "note"));
        for (const std::string& path : c.padded) {
            services.change_answer(path, [&c](ScriptedResponse& response) {
                if (response.status == 204) {  // which has no body
                    response.status = 200;
                    response.reason = "OK";
                }
                response.body += std::string(c.padding, ' ');
            });
        }
        CheckRun run;
        run_check(run);
        EXPECT_EQ(run.token, c.token);
        EXPECT_EQ(run.config.node_address, c.source);
        EXPECT_EQ(run.messages, c.message.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.message});
        EXPECT_EQ(run.quit, c.message.empty() ? 0 : 1);
    }
}

// A copy sent a byte at a time, never silent for long, is given up on when
// the request's time is over, and the next source is tried.
TEST(RemoteConfigCheck, TricklingAnswersAreGivenUpOnInTime) {
    struct Case {
        std::string trickling;  // the path of the answer that trickles
        std::string primary, directory;
        std::string source;  // node address of the copy read; empty: none
        std::string message{};
    };
    const auto doc = FakeRemoteServices::document;
    for (const Case& c : {
             Case{"/raw/vokalin.txt", doc("3.00", "primary"), gbk(doc("3.00", "directory")),
                  "directory"},
             Case{"/yws/api/note/N1", "", "", "", FAILED},
         }) {
        SCOPED_TRACE(c.trickling);
        FakeRemoteServices services;
        services.primary(c.primary);
        services.directory_copy(c.directory);
        services.note_content(doc("3.00", "note"));
        // more than twice the request's time at ten bytes a second
        services.change_answer(c.trickling, [](ScriptedResponse& response) {
            response.body += std::string(START_UP_TOTAL_MS / 50, ' ');
            response.trickle = std::chrono::milliseconds(100);
        });
        const auto started = std::chrono::steady_clock::now();
        CheckRun run;
        run_check(run);
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(START_UP_TOTAL_MS + 2000));
        EXPECT_EQ(run.config.node_address, c.source);
        EXPECT_EQ(run.messages, c.message.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.message});
    }
}

// A user who gives up waiting on a silent server: the request under way gives
// up at once, no further source is asked, and the check ends as without a
// connection, whichever request was waiting.
TEST(RemoteConfigCheck, ACancelledCheckEndsAsWithoutAConnection) {
    for (const std::string silent : {"/generate_204", "/raw/vokalin.txt"}) {
        SCOPED_TRACE(silent);
        FakeRemoteServices services;
        services.primary(FakeRemoteServices::document("3.00", "primary"));
        services.change_answer(silent,
                               [](ScriptedResponse& response) { response.never_answer = true; });
        std::atomic<bool> cancelled{false};
        const auto waiting_on_silent = [&] {
            for (const auto& request : services.http.requests()) {
                if (request.target == silent) return true;
            }
            return false;
        };
        // The user's click, once the silent request has gone out.
        std::thread user([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!waiting_on_silent() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            cancelled = true;
        });
        CheckRun run;
        DirectorySession directory;
        const auto started = std::chrono::steady_clock::now();
        take_result(run, check_remote_config(directory, &cancelled));
        const auto ended = std::chrono::steady_clock::now();
        user.join();
        EXPECT_LT(ended - started, std::chrono::seconds(4));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.quit, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{OFFLINE});
        // nothing after the silent request was asked
        EXPECT_EQ(services.http.last_request().target, silent);
    }
}

TEST(RemoteConfigCheck, UpdateWindowOnAnyOtherVersion) {
    struct Case {
        std::string latest;
        bool update;
    };
    for (const Case& c :
         {Case{"3.00", false}, Case{"3.0", false}, Case{"3.000", false}, Case{" 3.00", false},
          Case{"2.90", true}, Case{"3.10", true}, Case{"", true}, Case{"new", true}}) {
        FakeRemoteServices services;
        services.primary(FakeRemoteServices::document(c.latest, "primary"));
        CheckRun run;
        run_check(run);
        EXPECT_EQ(run.result, c.update) << c.latest;
        EXPECT_EQ(run.quit, 0);
    }
}

TEST(RemoteConfigCheck, GbkPrimaryLosesItsChineseKeys) {
    FakeRemoteServices services;
    services.primary(gbk("<ADMIN>最新版本=\"3.00\" 软件公告=\"欢迎\" cookies=\"c=1\"</ADMIN>"));
    CheckRun run;
    run_check(run);
    EXPECT_TRUE(run.result);  // no version could be read
    EXPECT_EQ(run.config.latest_version, "");
    EXPECT_EQ(run.config.announcement, "");
    EXPECT_EQ(run.config.cookies, "c=1");
    EXPECT_TRUE(run.messages.empty());
}

TEST(RemoteConfigCheck, NoConnectionAsksNothingElse) {
    FakeRemoteServices services;
    services.primary(FakeRemoteServices::document("3.00", "primary"));
    for (const std::string& page : {std::string("refused"), std::string("error")}) {
        RefusingPort refused;
        if (page == "refused") {
            setenv("VOKALIN_CONNECTIVITY_URL", ("http://" + refused.host_and_port() + "/").c_str(),
                   1);
        } else {
            setenv("VOKALIN_CONNECTIVITY_URL", services.http.url("/missing").c_str(), 1);
        }
        const std::size_t before = services.http.request_count();
        CheckRun run;
        DirectorySession directory;
        take_result(run, check_remote_config(directory));
        EXPECT_FALSE(run.result) << page;
        EXPECT_EQ(run.quit, 1) << page;
        EXPECT_EQ(run.messages, std::vector<std::string>{OFFLINE}) << page;
        EXPECT_EQ(run.current_version, "") << page;
        EXPECT_EQ(services.http.request_count() - before, page == "refused" ? 0u : 1u) << page;
    }
}

}  // namespace
}  // namespace vokalin

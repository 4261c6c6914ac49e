// The scenario flags of vokalin-services: each breaks its own source and only
// that one; the primary copy in GBK; the published version; a replacement
// document; the command line itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/inet_request.h"
#include "net/web_request.h"
#include "tests/services/source_reader.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin::testing {
namespace {

// Reads the quoted value that follows key=" with the key in GBK. For example, a block with
// node地址="note" gives "note". The tests here compare an unreadable source against "".
std::string field(const std::string& block, const char* key) {
    return text_between(block, gbk(key) + "=\"", "\"");
}

// Each case starts a fresh process with its own flags. A source counts as working when its copy
// still names its node, and connectivity is checked on its own. The last case shows that two break
// flags add up.
TEST(ServicesScenarios, EachBreakFlagBreaksItsSourceOnly) {
    const struct {
        std::vector<std::string> flags;
        bool connectivity, primary, directory, note;
    } cases[] = {
        {{}, true, true, true, true},
        {{"--break", "connectivity"}, false, true, true, true},
        {{"--break", "primary"}, true, false, true, true},
        {{"--break", "directory"}, true, true, false, true},
        {{"--break", "note"}, true, true, true, false},
        {{"--break", "primary", "--break", "directory"}, true, false, false, true},
    };
    for (const auto& c : cases) {
        // The trace shows the last word of the flags, e.g. "directory" for the two-break case.
        SCOPED_TRACE(c.flags.empty() ? "no flag" : c.flags.back());
        ServicesProcess services(c.flags);
        EXPECT_EQ(connectivity_passes(services), c.connectivity);
        const std::string primary = primary_block(services);
        const std::string directory = directory_block(services);
        const std::string note = note_content(services);
        EXPECT_EQ(field(primary, "node地址"), c.primary ? "primary" : "");
        EXPECT_EQ(field(directory, "node地址"), c.directory ? "directory" : "");
        EXPECT_EQ(field(note, "node地址"), c.note ? "note" : "");
        // stop() must return 0 before the next case starts a new process.
        EXPECT_EQ(services.stop(), 0);
    }
}

// Breaks three sources at once. The primary answers 404 with a body lacking "ADMIN", connectivity
// answers 503, and the share link answers 200 with no Location header instead of redirecting.
TEST(ServicesScenarios, BrokenSourcesAnswerWhatARealFailureLooksLike) {
    ServicesProcess services({"--break", "primary", "--break", "connectivity", "--break", "note"});
    int status = 0;
    const std::string primary =
        to_string(web_request(services.value("VOKALIN_CONFIG_URL"), {.status = &status}));
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(primary.empty());
    EXPECT_EQ(primary.find("ADMIN"), std::string::npos);

    web_request(services.value("VOKALIN_CONNECTIVITY_URL"), {.status = &status});
    EXPECT_EQ(status, 503);

    std::string headers;
    web_request(services.value("VOKALIN_NOTE_SHARE_URL"),
                {.response_headers = &headers, .status = &status, .no_redirect = true});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(headers.find("Location"), std::string::npos) << headers;
}

TEST(ServicesScenarios, GbkPrimaryKeepsMarkersButLosesChineseKeys) {
    ServicesProcess services({"--gbk-primary"});
    const Bytes body = inet_request(services.value("VOKALIN_CONFIG_URL"));
    // The raw body still holds the GBK key line, yet the block that primary_block returns below
    // gives no value for the non-ASCII keys.
    EXPECT_NE(to_string(body).find(gbk("软件名称=\"Vokalin\"")), std::string::npos);
    const std::string block = primary_block(services);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(field(block, "软件名称"), "");
    EXPECT_EQ(field(block, "最新版本"), "");
    // Only the key written in ASCII is still found.
    EXPECT_NE(block.find("cookies=\"\""), std::string::npos);
}

// Covers a higher version, a lower one, a shorter form and an empty string. Each one must reach
// all three copies unchanged.
TEST(ServicesScenarios, LatestVersionGoesIntoEveryCopy) {
    for (const std::string version : {"3.10", "2.90", "3.0", ""}) {
        SCOPED_TRACE(version);
        ServicesProcess services({"--latest", version});
        EXPECT_EQ(field(primary_block(services), "最新版本"), version);
        EXPECT_EQ(field(directory_block(services), "最新版本"), version);
        EXPECT_EQ(field(note_content(services), "最新版本"), version);
    }
}

// The file name carries the process id so that runs in parallel do not collide. The file is
// removed right after start-up, so the process must have read it by then.
TEST(ServicesScenarios, DocumentFileReplacesTheBuiltInOne) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                       ("services-document-" + std::to_string(::getpid()) + ".txt");
    // Contains text outside <ADMIN>, an emoji that GBK cannot encode, and a notice value that
    // spans two lines.
    const std::string document =
        "head\n<ADMIN>\n软件名称=\"Other 😀\" "
        "最新版本=\"3.20\"\n软件公告=\"第一行\n第二行\"\n</ADMIN>\ntail\n";
    std::ofstream(file, std::ios::binary) << document;
    ServicesProcess services({"--document", file.string()});
    std::filesystem::remove(file);

    // The primary copy is the file, served byte for byte.
    EXPECT_EQ(to_string(inet_request(services.value("VOKALIN_CONFIG_URL"))), document);
    const std::string directory = directory_block(services);
    // The emoji has no GBK form and comes out as "?". The line break inside the notice value is
    // kept.
    EXPECT_EQ(field(directory, "软件名称"), "Other ?");
    EXPECT_EQ(field(directory, "软件公告"), gbk("第一行\n第二行"));
    const std::string note = note_content(services);
    // The note content is exactly the text between <ADMIN> and </ADMIN>, including its leading and
    // trailing newlines, in GBK.
    EXPECT_EQ(note, gbk("\n软件名称=\"Other ?\" 最新版本=\"3.20\"\n软件公告=\"第一行\n第二行\"\n"));
}

// The chosen space name is reported back and the directory still answers. A host built from
// "vokalin" and the directory domain answers 404.
TEST(ServicesScenarios, SpaceNameNamesTheHomePageHost) {
    ServicesProcess services({"--space", "other-space"});
    EXPECT_EQ(services.value("VOKALIN_SPACE_NAME"), "other-space");
    EXPECT_FALSE(directory_block(services).empty());
    int status = 0;
    web_request("http://vokalin" + services.value("VOKALIN_DIRECTORY_DOMAIN") + "/",
                {.status = &status});
    EXPECT_EQ(status, 404);
}

TEST(ServicesScenarios, PrintsEverySetting) {
    ServicesProcess services;
    for (const char* name :
         {"VOKALIN_CONNECTIVITY_URL", "VOKALIN_CONFIG_URL", "VOKALIN_SPACE_NAME",
          "VOKALIN_DIRECTORY_DOMAIN", "VOKALIN_DIRECTORY_LISTING_HOST", "VOKALIN_NOTE_SHARE_URL",
          "VOKALIN_NOTE_API_HOST", "VOKALIN_CLOUD_DISK_BASE", "VOKALIN_CLOUD_DISK_AJAX",
          "VOKALIN_SUPPORT_NUMBER"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(services.value(name).empty());
    }
    EXPECT_EQ(services.assignments().size(), 10u);
    const std::string api = services.value("VOKALIN_NOTE_API_HOST");
    EXPECT_EQ(services.value("VOKALIN_CLOUD_DISK_BASE"), "https://" + api + "/");
    EXPECT_EQ(services.value("VOKALIN_CLOUD_DISK_AJAX"), "https://" + api + "/ajaxm.php");

    // apply_environment exports the settings into this test process's environment, checked here
    // for VOKALIN_CONFIG_URL.
    services.apply_environment();
    EXPECT_STREQ(std::getenv("VOKALIN_CONFIG_URL"), services.value("VOKALIN_CONFIG_URL").c_str());
    EXPECT_EQ(services.stop(), 0);
    // A second stop() must also return 0, so stopping twice is allowed.
    EXPECT_EQ(services.stop(), 0);
}

// Each case is a malformed command line. The constructor must throw with a message naming exit
// status 2, and a process that starts counts as a failure.
TEST(ServicesScenarios, BadArgumentsEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--break", "disk"},
        {"--http-port", "70000"},
        {"--https-port", "x1"},
        {"--space", "two words"},
        {"--latest"},
        {"--latest", "3\"1"},
        {"--document", "/nonexistent/document.txt"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        try {
            ServicesProcess services(arguments);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("exit status 2"), std::string::npos)
                << error.what();
        }
    }
}

// Reusing the first process's HTTP port, the text after ':' in its listing host, must fail
// start-up with exit status 1 rather than the 2 that bad arguments give.
TEST(ServicesScenarios, BusyPortFailsAtStart) {
    ServicesProcess first;
    const std::string host = first.value("VOKALIN_DIRECTORY_LISTING_HOST");
    try {
        ServicesProcess second({"--http-port", host.substr(host.find(':') + 1)});
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("exit status 1"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vokalin::testing

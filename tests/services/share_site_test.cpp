// The share site and the download of vokalin-services, through the program's
// own resolvers, request engines and download client: what the update window
// finds in the published document leads to the served file, the ajax endpoint
// takes only what the pages' script would send, and the download honours
// ranges and plays the failures its flags ask for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "net/http_download.h"
#include "net/url_encode.h"
#include "net/web_request.h"
#include "platform/deployment.h"
#include "script/json_object.h"
#include "tests/services/source_reader.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"
#include "update/cloud_disk_links.h"
#include "update/update_choices.h"
#include "update/update_signature.h"

namespace vokalin::testing {
namespace {

namespace fs = std::filesystem;

// A whole header line, and the only agent the ajax test expects the endpoint to accept.
constexpr const char* PLAIN_AGENT =
    "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/84.0.4147.105 Safari/537.36";
// A different browser line, which the ajax endpoint must refuse.
constexpr const char* PROTECTED_AGENT =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.87 Safari/537.36";

std::string field(const std::string& block, const char* key) {
    return text_between(block, gbk(key) + "=\"", "\"");
}

// The outcome of one download. status stays 0 when open fails, and content_length is optional
// because the client may report no length.
struct Download {
    long status = 0;
    std::optional<std::int64_t> content_length;
    std::string header_block;
    std::string body;
    bool completed = false;
};

// The way the update download reads: 20480 bytes at a time.
Download download(const std::string& link, std::int64_t resume_offset) {
    // A failed open returns this result with status 0 and an empty body.
    Download result;
    HttpDownload request;
    std::vector<std::string> lines{"User-Agent:Mozilla/4.0 (compatible; MSIE 9.0)"};
    // A positive offset adds an open-ended range; for example, 1000 gives "Range:bytes=1000-". An
    // offset of 0 sends no range, so the whole file is asked for.
    if (resume_offset > 0) lines.push_back("Range:bytes=" + std::to_string(resume_offset) + "-");
    if (!request.open(link, lines, "Agent1")) return result;
    result.status = request.status();
    result.content_length = request.content_length();
    result.header_block = request.header_block();
    std::vector<std::uint8_t> buffer(20480);
    // Reads until read() returns 0. completed() then reports whether everything promised arrived;
    // the truncation cases expect false.
    while (const std::size_t n = request.read(buffer.data(), buffer.size())) {
        result.body.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    result.completed = request.completed();
    return result;
}

// Writes one 300000-byte file into a temp folder named per process, shared by the whole suite.
// Each test starts its own processes that serve it through --update-file.
class ShareSite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("vokalin-share-site-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        content_.resize(300000);
        for (std::size_t i = 0; i < content_.size(); ++i) {
            // Gives a pattern that repeats only every 251 bytes: i=0 gives 0, i=1 gives 131, i=2
            // gives 262 % 251 = 11. A body taken from a wrong offset therefore does not match.
            content_[i] = static_cast<char>(i * 131 % 251);
        }
        std::ofstream(file(), std::ios::binary) << content_;
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // The resolved links the tests accept end in this file name.
    static std::string file() { return (folder_ / "Vokalin-3.10.exe").string(); }

    // Puts --update-file in front, so the case's own flags stay last for the flags.back() the
    // traces print.
    static std::vector<std::string> with_file(std::vector<std::string> flags) {
        flags.insert(flags.begin(), {"--update-file", file()});
        return flags;
    }

    // The download addresses of the published document, as the update window splits them.
    static std::vector<std::string> addresses(const ServicesProcess& services) {
        // Uses the update window's own split, so the members keep the positions that window reads;
        // the third holds a protected share.
        return split_download_addresses(field(primary_block(services), "更新地址"));
    }

    // The direct link the update window's online button would get.
    static std::string resolve(const ServicesProcess& services) {
        // Applies this process's settings before resolving. The tests do the same before every
        // direct call to a resolver.
        services.apply_environment();
        const std::optional<ShareToResolve> share = online_update_share(addresses(services));
        // No share among the addresses yields an empty link, as the check without an update file
        // expects.
        if (!share) return {};
        CloudDiskLinks links;
        return choose_link_resolver(links, share->address, share->access_code);
    }

    static inline fs::path folder_;
    static inline std::string content_;
};

// Each case checks the published version, a 128-character signature, whether that signature
// verifies for the version under the deployment key, and the first and third address members.
TEST_F(ShareSite, PublishesTheNewVersionWithItsSignature) {
    const std::string key = platform::deployment_value(platform::Deployment::UPDATE_KEY);
    const struct {
        std::vector<std::string> flags;
        const char* latest;
        bool verifies;  // for the published version
        bool protected_share;
        const char* signed_as = nullptr;  // another version the signature holds for
    } cases[] = {
        {with_file({}), "3.10", true, false},
        {with_file({"--latest", "3.20", "--protected"}), "3.20", true, true},
        {with_file({"--protected", "--access-code", "Zz9"}), "3.10", true, true},
        {with_file({"--bad-signature"}), "3.10", false, false},
        {with_file({"--signed-version", "2.50"}), "3.10", false, false, "2.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.back());
        ServicesProcess services(c.flags);
        const std::string block = primary_block(services);
        EXPECT_EQ(field(block, "最新版本"), c.latest);
        const std::string signature = field(block, "更新签名");
        // Bad signatures are 128 characters too, so only verification tells them apart.
        EXPECT_EQ(signature.size(), 128u);
        EXPECT_EQ(verify_update_file(file(), c.latest, signature, key), c.verifies);
        // With --signed-version the signature verifies for 2.50, not for the published version.
        if (c.signed_as) {
            EXPECT_TRUE(verify_update_file(file(), c.signed_as, signature, key));
        }

        const std::vector<std::string> members = addresses(services);
        ASSERT_EQ(members.size(), 3u);
        const std::string https = "https://" + services.value("VOKALIN_NOTE_API_HOST");
        EXPECT_EQ(members[0], https + "/s/vokalin");
        const std::string code = c.flags.back() == "Zz9" ? "Zz9" : "8x2k";
        EXPECT_EQ(members[2], c.protected_share ? https + "/s/protected-$MM$-" + code : "");
    }

    // Without an update file nothing is published and no share is served.
    ServicesProcess services;
    const std::string block = primary_block(services);
    // Without the file the version falls back to "3.00" and no signature is published.
    EXPECT_EQ(field(block, "最新版本"), "3.00");
    EXPECT_EQ(field(block, "更新签名"), "");
    EXPECT_EQ(resolve(services), "");
}

TEST_F(ShareSite, FlagsThatNeedAnUpdateFileOrAreMalformedAreRefused) {
    // Each flag set either needs an update file it lacks, names a missing file or key, or carries
    // a malformed value. Start-up must throw for all of them.
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
             {"--protected"},
             {"--ignore-range"},
             {"--update-file", (folder_ / "missing.exe").string()},
             with_file({"--access-code", "Pass"}),
             with_file({"--access-code", "a&p=b"}),
             with_file({"--truncate-download", "-1"}),
             with_file({"--signing-key", (folder_ / "missing.pem").string()}),
             {"--signed-version", "2.50"},
             with_file({"--signed-version", "2.\"50"}),
         }) {
        SCOPED_TRACE(flags.back());
        EXPECT_THROW(ServicesProcess services(flags), std::runtime_error);
    }
}

// The program's resolvers, from the share the document names to the download.
TEST_F(ShareSite, ResolversLeadToTheServedFile) {
    // code, when set, skips online_update_share and is tried directly against the protected share
    // in place of the published code.
    const struct {
        std::vector<std::string> flags;
        std::optional<std::string> code;  // replaces the published access code
        bool resolves;
    } cases[] = {
        {with_file({}), std::nullopt, true},
        {with_file({"--protected"}), std::nullopt, true},
        {with_file({"--protected", "--access-code", "31ab"}), std::nullopt, true},
        {with_file({"--protected"}), "8x2K", false},
        {with_file({"--protected"}), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.back() + (c.code ? " code " + *c.code : ""));
        ServicesProcess services(c.flags);
        std::string link;
        if (c.code) {
            services.apply_environment();
            CloudDiskLinks links;
            // The third member joins the share and its code with "-$MM$-". Taking the part before
            // it leaves only the share address.
            const std::string share = split_on(addresses(services)[2], "-$MM$-")[0];
            // "8x2K" differs from the published "8x2k" only in case and must fail, so the code is
            // compared case by case; an empty code fails too.
            link = links.resolve_protected_share_link(share, *c.code);
        } else {
            link = resolve(services);
        }
        if (!c.resolves) {
            EXPECT_EQ(link, "");
            continue;
        }
        const std::string http = "http://" + services.value("VOKALIN_DIRECTORY_LISTING_HOST");
        // A resolved link must point at /download/ on the listing host with a t= token, and
        // downloading it must give the whole file.
        EXPECT_TRUE(link.starts_with(http + "/download/Vokalin-3.10.exe?t=")) << link;
        const Download got = download(link, 0);
        EXPECT_EQ(got.status, 200);
        EXPECT_TRUE(got.body == content_);
    }
}

// What the pages' script would post is answered; anything else is refused.
TEST_F(ShareSite, AjaxEndpointTakesOnlyTheExactBody) {
    ServicesProcess services(with_file({}));
    const std::string base = services.value("VOKALIN_CLOUD_DISK_BASE");
    // Every request sends the plain agent and the base address as referer unless a case replaces
    // these headers.
    std::string headers = std::string(PLAIN_AGENT) + "\r\nreferer: " + base;
    const auto get = [&](const std::string& url) {
        std::string h = headers;
        return to_string(web_request(url, {.headers = &h}));
    };
    const std::string share = get(base + "s/vokalin");
    // Follows the share page to its frame and reads, from the frame's script, the signs value, the
    // sign and the ajax path.
    const std::string frame = get(base + text_between(share, "src=\"", "\""));
    const std::string signs = text_between(frame, "ajaxdata = '", "'");
    const std::string sign = text_between(frame, "'sign':'", "'");
    const std::string ajax = base + text_between(frame, "url : '/", "'");
    ASSERT_FALSE(signs.empty());
    ASSERT_TRUE(sign.ends_with("_c_c"));
    // signs must contain characters that url_encode changes. Otherwise the "signs not encoded"
    // case would equal the good body and prove nothing.
    ASSERT_NE(signs, url_encode(signs, true, true));

    // The body in the frame script's field order, with websign left empty.
    const std::string good = "action=downprocess&signs=" + url_encode(signs, true, true) +
                             "&sign=" + sign + "&ves=1&websign=";
    // "without websign" cuts the last 9 characters, exactly "&websign=". "another sign" changes
    // only the first character of sign.
    const struct {
        const char* name;
        std::string url;
        std::string body;
        std::string headers;
        bool answered;
    } cases[] = {
        {"as the frame's script", ajax, good, headers, true},
        {"signs not encoded", ajax,
         "action=downprocess&signs=" + signs + "&sign=" + sign + "&ves=1&websign=", headers, false},
        {"without websign", ajax, good.substr(0, good.size() - 9), headers, false},
        {"another sign", ajax,
         replace_all(good, sign, (sign[0] == 'x' ? "y" : "x") + sign.substr(1)), headers, false},
        {"another file", base + "ajaxm.php?file=1", good, headers, false},
        {"another browser", ajax, good, std::string(PROTECTED_AGENT) + "\r\nreferer: " + base,
         false},
        {"no referer", ajax, good, PLAIN_AGENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string h = c.headers;
        const std::string answer =
            to_string(web_request(c.url, {.method = 1, .body_text = c.body, .headers = &h}));
        JsonObject json;
        ASSERT_TRUE(json.parse(answer)) << answer;
        EXPECT_EQ(json.get_text("zt"), c.answered ? "1" : "0");
        // An accepted post gets zt "1", dom equal to the base without its trailing slash, and a
        // url. A refused one gets zt "0", an empty dom and no url.
        EXPECT_EQ(json.get_text("dom"), c.answered ? base.substr(0, base.size() - 1) : "");
        EXPECT_EQ(!json.get_text("url").empty(), c.answered);
    }
}

TEST_F(ShareSite, DownloadHonoursRangesAndPlaysItsFailures) {
    const std::int64_t size = static_cast<std::int64_t>(content_.size());
    const struct {
        std::vector<std::string> flags;
        std::int64_t resume_offset;
        long status;
        std::int64_t content_length;
        std::int64_t first, count;  // the part of the file in the body; count -1: not the file
        bool completed;
        std::string content_range;
    } cases[] = {
        {with_file({}), 0, 200, size, 0, size, true, ""},
        {with_file({}), 1000, 206, size - 1000, 1000, size - 1000, true,
         "bytes 1000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {with_file({}), size - 1, 206, 1, size - 1, 1, true,
         "bytes " + std::to_string(size - 1) + "-" + std::to_string(size - 1) + "/" +
             std::to_string(size)},
        {with_file({}), size, 416, -1, 0, -1, true, "bytes */" + std::to_string(size)},
        {with_file({"--ignore-range"}), 1000, 200, size, 0, size, true, ""},
        {with_file({"--truncate-download", "50000"}), 0, 200, size, 0, 50000, false, ""},
        {with_file({"--truncate-download", "50000"}), 1000, 206, size - 1000, 1000, 50000, false,
         "bytes 1000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {with_file({"--download-error"}), 0, 404, -1, 0, -1, true, ""},
        {with_file({"--download-error"}), 1000, 404, -1, 0, -1, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.back() + " from " + std::to_string(c.resume_offset));
        ServicesProcess services(c.flags);
        const std::string link = resolve(services);
        ASSERT_FALSE(link.empty());
        const Download got = download(link, c.resume_offset);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.completed, c.completed);
        EXPECT_EQ(text_between(got.header_block, "Content-Range: ", "\r\n"), c.content_range);
        // A count below zero marks answers whose body is an HTML page rather than file bytes, so
        // lengths and bytes are not compared.
        if (c.count < 0) {
            EXPECT_NE(got.body.find("<html>"), std::string::npos) << got.body;
            continue;
        }
        EXPECT_EQ(got.content_length, c.content_length);
        EXPECT_EQ(got.body.size(), static_cast<std::size_t>(c.count));
        EXPECT_TRUE(got.body == content_.substr(static_cast<std::size_t>(c.first),
                                                static_cast<std::size_t>(c.count)));
    }

    // The token of the redirect is needed.
    ServicesProcess services(with_file({}));
    const std::string link = resolve(services);
    // Dropping the ?t= token, or appending a digit to it, must both get 403.
    EXPECT_EQ(download(link.substr(0, link.find("?t=")), 0).status, 403);
    EXPECT_EQ(download(link + "0", 0).status, 403);
}

}  // namespace
}  // namespace vokalin::testing

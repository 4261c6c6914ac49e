// The program's own start-up check against vokalin-services, one scenario per
// row: which copy is read, what the version test gives, and the refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "config/cloud_disk_directory.h"
#include "config/remote_config_check.h"
#include "tests/support/services_process.h"
#include "text/text_encoding.h"

namespace vokalin::testing {
namespace {

// Collects what one start-up check produced; quit holds 1 or 0, and messages holds at most the
// single notice text.
struct CheckRun {
    std::string token;
    bool update = false;
    int quit = 0;
    RemoteConfig config;
    std::vector<std::string> messages;
};

// Follows the start-up order: apply the services process's settings, log in to the space named by
// VOKALIN_SPACE_NAME, then check the remote config with that session.
CheckRun run_check(const ServicesProcess& services) {
    services.apply_environment();
    CheckRun run;
    DirectorySession directory{.space_name = services.value("VOKALIN_SPACE_NAME")};
    directory.dlmm = cloud_disk_login(directory.space_name, "");
    run.token = directory.dlmm;
    const ConfigCheckResult result = check_remote_config(directory);
    run.update = result.update_window;
    run.config = result.remote_config;
    if (result.notice) run.messages.push_back(result.notice->text);
    run.quit = result.quit ? 1 : 0;
    return run;
}

TEST(ProgramAgainstServices, StartUpCheckReadsTheRightCopy) {
    const std::string offline = gbk("本软件需要联网使用，请先连接网络，在使用本软件。");
    const std::string no_document = gbk("获取软件信息失败，软件无法正常使用。");
    const struct {
        std::vector<std::string> flags;
        const char* node;  // the copy read; empty: none, or one without readable keys
        bool update;
        int quit;
        std::string message;
    } cases[] = {
        {{}, "primary", false, 0, ""},
        {{"--break", "primary"}, "directory", false, 0, ""},
        {{"--break", "primary", "--break", "directory"}, "note", false, 0, ""},
        {{"--break", "primary", "--break", "note"}, "directory", false, 0, ""},
        {{"--break", "primary", "--break", "directory", "--break", "note"},
         "",
         false,
         1,
         no_document},
        {{"--break", "connectivity"}, "", false, 1, offline},
        // The Chinese keys do not survive the UTF-8 decoding: no version, so
        // the update window opens.
        {{"--gbk-primary"}, "", true, 0, ""},
        {{"--latest", "3.10"}, "primary", true, 0, ""},
        {{"--latest", "2.90", "--break", "primary"}, "directory", true, 0, ""},
        {{"--latest", "3.0", "--break", "primary", "--break", "directory"}, "note", false, 0, ""},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& flag : c.flags) name += flag + " ";
        SCOPED_TRACE(name);
        // Constructed anew for each row with that row's flags.
        ServicesProcess services(c.flags);
        const CheckRun run = run_check(services);
        EXPECT_FALSE(run.token.empty());
        EXPECT_EQ(run.config.node_address, c.node);
        EXPECT_EQ(run.update, c.update);
        EXPECT_EQ(run.quit, c.quit);
        EXPECT_EQ(run.messages, c.message.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.message});
        // Only a copy that was read is checked for an announcement and for an official site built
        // from the listing host.
        if (!std::string(c.node).empty()) {
            EXPECT_FALSE(run.config.announcement.empty());
            EXPECT_EQ(run.config.official_site,
                      "http://" + services.value("VOKALIN_DIRECTORY_LISTING_HOST") + "/");
        }
    }
}

}  // namespace
}  // namespace vokalin::testing

// The online update from end to end: a copy of the built program runs in a
// folder of its own (held in its first message box), vokalin-services
// publishes a new version on its share site, and the update window of this
// process resolves the share, resumes the partial download, checks the
// signature and lets the script put the new file in place of the old program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/cloud_disk_directory.h"
#include "config/remote_config_check.h"
#include "platform/deployment.h"
#include "tests/support/child_environment.h"
#include "tests/support/file_helpers.h"
#include "tests/support/recorded_messages.h"
#include "tests/support/services_process.h"
#include "tests/support/test_http_server.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "update/update_window.h"

namespace vokalin {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::RefusingPort;
using testing::ServicesProcess;

template <typename Condition>
bool eventually(Condition condition) {
    return testing::eventually(condition, std::chrono::seconds(30));
}

class OnlineUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vokalin-online-update-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(run_directory());
        fs::create_directories(folder_ / "published");
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        fs::copy_file(VOKALIN_PROGRAM, old_program());

        // The new version: a program that leaves a mark beside itself. The
        // comment makes it long enough to arrive in several reads.
        std::string script =
            "#!/bin/sh\n"
            "echo \"$0\" > \"$(dirname \"$0\")/new-version-ran\"\n";
        while (script.size() < 120000) {
            script += "# the new version of Vokalin, padded to several reads of a download\n";
        }
        std::ofstream(published(), std::ios::binary) << script;
    }

    void TearDown() override {
        if (old_process_ > 0) {
            kill(old_process_, SIGKILL);
            waitpid(old_process_, nullptr, 0);
        }
        fs::remove_all(folder_);
    }

    fs::path run_directory() const { return folder_ / "app"; }
    fs::path old_program() const { return run_directory() / "vokalin"; }
    fs::path published() const { return folder_ / "published" / "Vokalin-3.10.exe"; }
    fs::path mark() const { return run_directory() / "new-version-ran"; }

    // The old program, offline so that it waits in its first message box.
    void start_old_program() {
        testing::ChildEnvironment environment(
            {"VOKALIN_CONNECTIVITY_URL=http://" + refused_.host_and_port() + "/generate_204",
             "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
             "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string()});
        std::string program = old_program().string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, run_directory().c_str());
        ASSERT_EQ(posix_spawn(&old_process_, argv[0], &actions, nullptr, argv, environment.envp()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }

    bool old_program_running() const {
        return old_process_ > 0 && waitpid(old_process_, nullptr, WNOHANG) == 0;
    }

    // The start-up check against the services, then "按钮1" of the update window.
    void click_online_update(const ServicesProcess& services, std::size_t partial_bytes) {
        services.apply_environment();
        DirectorySession directory{.space_name = services.value("VOKALIN_SPACE_NAME")};
        const ConfigCheckResult checked = check_remote_config(directory);
        ASSERT_TRUE(checked.update_window);
        ASSERT_EQ(checked.update_signature.size(), 128u);

        // What an earlier, interrupted try left.
        if (partial_bytes > 0) {
            std::ofstream(run_directory() / "Vokalin.exe.tmp", std::ios::binary)
                << content_of(published()).substr(0, partial_bytes);
        }

        UpdateWindow window(UpdateWindowContext{
            .remote_config = checked.remote_config,
            .support_number = "10001",
            .target = {
                .run_directory = run_directory(),
                .program = old_program(),
                .process_id = old_process_,
                .public_key_hex = platform::deployment_value(platform::Deployment::UPDATE_KEY),
                .signature_hex = checked.update_signature}});
        window.on_created();
        ASSERT_TRUE(old_program_running());
        auto* button = window.findChild<QPushButton*>(QString::fromUtf8("按钮1"));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    fs::path folder_;
    RefusingPort refused_;
    pid_t old_process_ = -1;
    std::vector<std::string> messages;
    testing::RecordedMessages recorded_{messages};
};

TEST_F(OnlineUpdate, NewVersionReplacesTheRunningProgram) {
    for (const bool protected_share : {false, true}) {
        SCOPED_TRACE(protected_share ? "protected share" : "plain share");
        messages.clear();
        fs::remove(mark());
        fs::copy_file(VOKALIN_PROGRAM, old_program(), fs::copy_options::overwrite_existing);
        start_old_program();

        std::vector<std::string> flags{"--update-file", published().string(), "--verbose"};
        if (protected_share) flags.push_back("--protected");
        const fs::path log = folder_ / "services.log";
        ServicesProcess services(flags, std::chrono::seconds(20), log.string());
        click_online_update(services, 50000);
        if (HasFatalFailure()) return;

        EXPECT_EQ(messages, std::vector<std::string>{gbk("提示信息|下载完成！")});
        int status = 0;
        const bool ended =
            eventually([&] { return waitpid(old_process_, &status, WNOHANG) == old_process_; });
        EXPECT_TRUE(ended);
        if (ended) old_process_ = -1;
        const fs::path new_program = run_directory() / "Vokalin.exe";
        // The new version runs under the old program's name.
        EXPECT_TRUE(
            eventually([&] { return content_of(mark()) == old_program().string() + "\n"; }));
        EXPECT_TRUE(eventually([&] {
            for (const auto& entry : fs::directory_iterator(run_directory())) {
                if (entry.path().filename().string().starts_with(".update-")) return false;
            }
            return true;
        }));
        EXPECT_FALSE(fs::exists(new_program));
        EXPECT_FALSE(fs::exists(run_directory() / "Vokalin.exe.tmp"));
        EXPECT_TRUE(content_of(old_program()) == content_of(published()));

        // The download went on from the partial file.
        services.stop();
        std::vector<std::string> downloads;
        std::istringstream requests(content_of(log));
        for (std::string line; std::getline(requests, line);) {
            if (line.find("/download/Vokalin-3.10.exe?t=") != std::string::npos) {
                downloads.push_back(line.substr(line.rfind("->")));
            }
        }
        EXPECT_EQ(downloads, std::vector<std::string>{"-> 206"});
        fs::remove(new_program);
    }
}

TEST_F(OnlineUpdate, WrongSignatureLeavesTheOldProgramInPlace) {
    start_old_program();
    ServicesProcess services({"--update-file", published().string(), "--bad-signature"});
    // The build's key, then a key set but empty, which verifies nothing.
    for (const bool empty_key : {false, true}) {
        SCOPED_TRACE(empty_key ? "empty key" : "built-in key");
        messages.clear();
        if (empty_key) setenv("VOKALIN_UPDATE_KEY", "", 1);
        click_online_update(services, 30000);
        unsetenv("VOKALIN_UPDATE_KEY");
        if (HasFatalFailure()) return;

        EXPECT_EQ(messages,
                  std::vector<std::string>{gbk("错误提示|更新文件校验失败，已取消更新。")});
        EXPECT_TRUE(old_program_running());
        EXPECT_TRUE(fs::exists(old_program()));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(run_directory())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"vokalin"});
        EXPECT_FALSE(fs::exists(mark()));
    }
}

// The document is not trusted, only the publisher's key: an old release with
// its genuine signature is not installed, whether the document names its own
// version or a newer one.
TEST_F(OnlineUpdate, AnOldReleaseIsNeverInstalled) {
    start_old_program();
    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    for (const Case& c : {
             Case{{"--latest", "2.50"},
                  gbk("提示信息|发布的版本2.50不比当前版本3.00新，已取消更新。")},
             Case{{"--signed-version", "2.50"}, gbk("错误提示|更新文件校验失败，已取消更新。")},
         }) {
        SCOPED_TRACE(c.flags.front());
        messages.clear();
        std::vector<std::string> flags{"--update-file", published().string()};
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        ServicesProcess services(flags);
        click_online_update(services, 0);
        if (HasFatalFailure()) return;

        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(old_program_running());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(run_directory())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"vokalin"});
        EXPECT_FALSE(fs::exists(mark()));
    }
}

}  // namespace
}  // namespace vokalin

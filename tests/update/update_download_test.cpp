// The download of a new version against a local server, down to the script
// that puts it in place of the running program.

#include "update/update_download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "tests/support/file_helpers.h"
#include "tests/support/recorded_messages.h"
#include "tests/support/test_http_server.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "update/update_signature.h"

extern char** environ;

namespace vokalin {
namespace {

namespace fs = std::filesystem;
using testing::content_of;
using testing::page;
using testing::ReceivedRequest;
using testing::ScriptedResponse;
using testing::TestHttpServer;

// The exact header line the download must send second, right after the request line, with no space
// after the colon.
const char* const AGENT_LINE =
    "User-Agent:Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; KV3TB; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// Repeating lowercase bytes: byte i is 'a' + (i*7)%26, so i=0 gives 'a', i=1 'h', and i=4 gives
// 28%26=2, 'c'. The cycle is 26 bytes long, so a file resumed at offset 1000 (1000%26=12) differs
// from one where the whole file was appended after the part.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
    return bytes;
}

template <typename Condition>
bool eventually(Condition condition) {
    // Polls the condition with a ten-second limit, for effects of the script that runs apart from
    // the test.
    return testing::eventually(condition, std::chrono::seconds(10));
}

// The record of a configuration that publishes this version.
RemoteConfig published(const std::string& version) {
    // Only the version is filled in; the tests set software_name themselves before each download.
    RemoteConfig record;
    record.latest_version = version;
    return record;
}

// A program that stands for the running one: the script ends it.
pid_t start_stand_in(const fs::path& program, std::vector<std::string> args) {
    // argv points into args, which is taken by value and outlives posix_spawn. The program's path
    // goes in front as argv[0].
    std::vector<char*> argv;
    args.insert(args.begin(), program.string());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // On failure the expectation fails and 0 is returned, which TearDown treats as no process to
    // kill.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The server's answer for the file: a range request gets the rest of it.
ScriptedResponse serve_file(const std::string& file, const ReceivedRequest& request,
                            bool honour_range) {
    ScriptedResponse response;
    // A missing header is expected to come back empty, so it fails the "bytes=" check and the
    // whole file is sent.
    const std::string range = request.header("Range");
    if (honour_range && range.rfind("bytes=", 0) == 0) {
        // stoul stops at the '-', so "bytes=1000-" gives 1000. For a 50000-byte file that is a 206
        // with "bytes 1000-49999/50000" and the last 49000 bytes.
        const std::size_t from = std::stoul(range.substr(6));
        response.status = 206;
        response.reason = "Partial Content";
        response.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(file.size() - 1) + "/" +
                                                  std::to_string(file.size())}};
        response.body = file.substr(from);
    } else {
        // With honour_range false the server ignores the Range header and sends the whole file
        // with the default status.
        response.body = file;
    }
    return response;
}

class UpdateDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after this process and emptied first, so leftovers from an earlier
        // run do not count.
        folder_ = fs::temp_directory_path() / ("vokalin-update-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A copy of sleep run with 60 stands for the running program: it lives long enough that
        // only the script's kill ends it within the tests.
        fs::copy_file("/bin/sleep", old_program());
        stand_in_ = start_stand_in(old_program(), {"60"});
        ASSERT_EQ(
            std::system(
                ("openssl genpkey -algorithm ed25519 -out '" + key_file().string() + "'").c_str()),
            0);
        std::string error;
        // An ed25519 public key is 32 bytes, so 64 hex digits; anything else means key generation
        // failed.
        key = public_key_hex(key_file(), error);
        ASSERT_EQ(key.size(), 64u) << error;
    }
    void TearDown() override {
        // stand_in_ is 0 once stand_in_ended has reaped the process, so a pid that may have been
        // reused is never killed.
        if (stand_in_ > 0) {
            kill(stand_in_, SIGKILL);
            waitpid(stand_in_, nullptr, 0);
        }
        // The script removes itself last, so waiting for it keeps remove_all from racing a script
        // that is still running.
        eventually([this] { return !script_left(); });
        fs::remove_all(folder_);
    }

    fs::path old_program() const { return folder_ / "vokalin"; }
    fs::path key_file() const { return folder_ / "key.pem"; }
    fs::path target() const { return folder_ / "Vokalin.exe"; }

    // Key and signature are read when this is called, so each test sets signature before run or
    // before building its own UpdateDownload.
    UpdateTarget update_target() const {
        return {.run_directory = folder_,
                .program = old_program(),
                .process_id = stand_in_,
                .public_key_hex = key,
                .signature_hex = signature};
    }

    // Each run uses a fresh UpdateDownload and names the software Vokalin; the tests expect the
    // download as Vokalin.exe and its partial as Vokalin.exe.tmp.
    void run(const std::string& link) {
        UpdateDownload download(update_target(), recorded_, &progress, &elapsed);
        record.software_name = "Vokalin";
        download.download_and_replace(link, record);
    }

    // The publisher's signature of these bytes as the release of that version.
    std::string signature_of(const std::string& bytes, const std::string& version = "3.10") {
        const fs::path file = folder_ / "signed";
        std::ofstream(file, std::ios::binary) << bytes;
        std::string error;
        // The signature covers both the bytes and the version, so a release signed as one version
        // does not pass as another.
        const std::string made = sign_update_file(key_file(), file, version, error);
        fs::remove(file);
        // 128 hex digits are the 64 bytes of an ed25519 signature.
        EXPECT_EQ(made.size(), 128u) << error;
        return made;
    }

    bool script_left() const {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            // The script is the only entry expected to start with ".update-".
            if (entry.path().filename().string().starts_with(".update-")) return true;
        }
        return false;
    }

    // The script has moved the new file over the old program.
    bool replaced_by(const std::string& file) {
        // Both halves matter: the download must have been moved away, not copied, and the old
        // program's path must now hold exactly these bytes.
        return eventually(
            [&] { return !fs::exists(target()) && content_of(old_program()) == file; });
    }

    bool stand_in_ended() {
        // waitpid returns the pid only once the process has ended and been reaped. The assignment
        // runs only then and is always true; it clears stand_in_ for TearDown.
        return eventually([this] { return waitpid(stand_in_, nullptr, WNOHANG) == stand_in_; }) &&
               (stand_in_ = 0) == 0;
    }

    fs::path folder_;
    pid_t stand_in_ = 0;
    RemoteConfig record = published("3.10");
    QProgressBar progress;
    QLabel elapsed;
    std::string key, signature;
    std::vector<std::string> messages;
    // Stores each shown message in messages, which must be declared above it so it exists when
    // recorded_ is built.
    testing::RecordedMessages recorded_{messages};
    TestHttpServer server;
};

TEST_F(UpdateDownloadTest, DownloadsAndHandsOverToTheScript) {
    // A shell script, so once the script starts the new program it leaves a mark file beside it,
    // proving it was run.
    const std::string file = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/mark\"\n" + pattern(15000);
    signature = signature_of(file);
    server.set_handler([&](const ReceivedRequest& r) { return serve_file(file, r, true); });
    run(server.url("/dl/new.exe?t=1"));

    EXPECT_EQ(record.software_name, "Vokalin");
    EXPECT_EQ(messages, std::vector<std::string>{gbk("提示信息|下载完成！")});
    // Maximum and value are read after the download has finished and its completion message has
    // been shown.
    EXPECT_EQ(progress.maximum(), 1);
    EXPECT_EQ(progress.value(), 0);  // reset after the message
    EXPECT_EQ(elapsed.text(), QString::fromUtf8("0秒"));
    const ReceivedRequest request = server.last_request();
    EXPECT_EQ(request.request_line, "GET /dl/new.exe?t=1 HTTP/1.1");
    ASSERT_GE(request.header_lines.size(), 2u);
    EXPECT_EQ(request.header_lines[1], AGENT_LINE);
    // No partial file existed, so the first request must not ask for a range.
    EXPECT_EQ(request.header_count("Range"), 0u);

    // the script ends the running program, starts the new one, removes the old one and itself
    EXPECT_TRUE(stand_in_ended());
    EXPECT_TRUE(eventually([this] { return fs::exists(folder_ / "mark"); }));
    EXPECT_EQ(content_of(folder_ / "mark"), "ran\n");
    EXPECT_TRUE(replaced_by(file));
    EXPECT_TRUE(eventually([this] { return !script_left(); }));
    // The partial file is renamed or removed once the download is complete.
    EXPECT_FALSE(fs::exists(folder_ / "Vokalin.exe.tmp"));
}

TEST_F(UpdateDownloadTest, GoesOnFromAPartialFile) {
    struct Case {
        const char* name;
        bool honour_range;
    };
    // Each case starts from a 1000-byte partial holding the file's first bytes.
    const std::string file = pattern(50000);
    signature = signature_of(file);
    for (const Case& c : {Case{"range", true}, Case{"range_ignored", false}}) {
        std::ofstream(folder_ / "Vokalin.exe.tmp", std::ios::binary) << file.substr(0, 1000);
        server.set_handler(
            [&](const ReceivedRequest& r) { return serve_file(file, r, c.honour_range); });
        UpdateTarget t = update_target();
        UpdateDownload download(t, recorded_, &progress, &elapsed);
        record.software_name = "Vokalin";
        download.download_and_replace(server.url("/new.exe?x=1"), record);

        const ReceivedRequest request = server.last_request();
        ASSERT_GE(request.header_lines.size(), 3u) << c.name;
        EXPECT_EQ(request.header_lines[1], AGENT_LINE) << c.name;
        // The Range request is sent in both cases; only the server's answer differs.
        EXPECT_EQ(request.header_lines[2], "Range:bytes=1000-") << c.name;
        EXPECT_EQ(progress.maximum(), 5) << c.name;
        EXPECT_EQ(download.downloaded_bytes(), 50000) << c.name;
        EXPECT_TRUE(stand_in_ended()) << c.name;
        // In range_ignored the server sends the whole file with a plain 200, so the download must
        // start over rather than append it after the part.
        EXPECT_TRUE(replaced_by(file)) << c.name;  // never the whole file after the part
        eventually([this] { return !script_left(); });
        fs::copy_file("/bin/sleep", old_program(), fs::copy_options::overwrite_existing);
        stand_in_ = start_stand_in(old_program(), {"60"});
    }
}

TEST_F(UpdateDownloadTest, NothingReplacedWhenTheFileIsNotWhole) {
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::vector<std::string> messages;
        std::size_t kept_part;  // bytes of the .tmp file afterwards
        // Left empty, the server's own link is used.
        std::string link{};     // empty: the server's
    };
    testing::RefusingPort refused;
    ScriptedResponse truncated;
    truncated.body = pattern(40000);
    // The connection drops after 25000 of 40000 body bytes, which is what the partial file must
    // then hold.
    truncated.drop_after_body_bytes = 25000;
    ScriptedResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "<html>no such file</html>";
    const std::string incomplete =
        gbk("提示信息|下载没有完成，已下载的部分已保存，再次点击下载按钮即可继续下载。");
    for (const Case& c : {
             Case{"cut_short", truncated, {incomplete}, 25000},
             Case{"error_page", missing, {gbk("提示信息|下载失败，服务器返回状态码404。")}, 0},
             Case{"no_server",
                  missing,
                  {gbk("提示信息|无法连接到下载服务器，请检查网络后再试。")},
                  0,
                  "http://" + refused.host_and_port() + "/new.exe?x=1"},
         }) {
        // Clears the partial left by the previous case so each case starts without one.
        fs::remove(folder_ / "Vokalin.exe.tmp");
        messages.clear();
        server.on("/new.exe", c.response);
        run(c.link.empty() ? server.url("/new.exe?x=1") : c.link);
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_FALSE(fs::exists(target())) << c.name;
        // file_size throws on a missing file, so it is read only when a part is expected.
        EXPECT_EQ(c.kept_part == 0 ? 0 : fs::file_size(folder_ / "Vokalin.exe.tmp"), c.kept_part)
            << c.name;
        EXPECT_FALSE(script_left()) << c.name;
        EXPECT_TRUE(fs::exists(old_program())) << c.name;
        // WNOHANG returns 0 while the child is still running, so the old program was never ended.
        EXPECT_EQ(waitpid(stand_in_, nullptr, WNOHANG), 0) << c.name;  // still running
    }
}

TEST_F(UpdateDownloadTest, EveryClickGoesOnFromTheSamePartialFile) {
    const std::string file = pattern(30000);
    signature = signature_of(file);
    // Each answer stops short of the last 10000 bytes until they are all that is left.
    server.set_handler([&](const ReceivedRequest& r) {
        ScriptedResponse response = serve_file(file, r, true);
        // With 30000 bytes: the first answer cuts at 10000, the second (from 10000) at 20000, and
        // the third has exactly 10000 left, is not cut, and completes the file.
        if (response.body.size() > 10000) response.drop_after_body_bytes = 10000;
        return response;
    });
    // One object for all three clicks, so the partial file must carry over between calls.
    UpdateDownload download(update_target(), recorded_, &progress, &elapsed);
    record.software_name = "Vokalin";
    const std::string incomplete =
        gbk("提示信息|下载没有完成，已下载的部分已保存，再次点击下载按钮即可继续下载。");
    struct Click {
        std::string range;
        std::vector<std::string> messages;
    };
    for (const Click& c : {Click{"", {incomplete}}, Click{"bytes=10000-", {incomplete}},
                           Click{"bytes=20000-", {gbk("提示信息|下载完成！")}}}) {
        messages.clear();
        QCoreApplication::processEvents();  // the window's event loop between two clicks
        download.download_and_replace(server.url("/new.exe?x=1"), record);
        EXPECT_EQ(server.last_request().header("Range"), c.range);
        EXPECT_EQ(messages, c.messages) << c.range;
        EXPECT_EQ(record.software_name, "Vokalin") << c.range;
    }
    EXPECT_TRUE(stand_in_ended());
    EXPECT_TRUE(replaced_by(file));
    EXPECT_TRUE(eventually([this] { return !script_left(); }));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Partial file, download, script and key-less leftovers are all gone; only the key and the
    // replaced program remain.
    EXPECT_EQ(names, (std::vector<std::string>{"key.pem", "vokalin"}));
}

TEST_F(UpdateDownloadTest, TheScriptNeverTakesTheDownloadsName) {
    const std::string file = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/mark\"\n";
    signature = signature_of(file);
    server.set_handler([&](const ReceivedRequest& r) { return serve_file(file, r, true); });
    UpdateDownload download(update_target(), recorded_, &progress, &elapsed);
    // A software name that would also suit a script; the script still must not be written over the
    // download, and the program is still replaced.
    record.software_name = "update";
    download.download_and_replace(server.url("/new.sh?x=1"), record);

    EXPECT_EQ(messages, std::vector<std::string>{gbk("提示信息|下载完成！")});
    EXPECT_TRUE(stand_in_ended());
    EXPECT_TRUE(eventually([this] { return content_of(folder_ / "mark") == "ran\n"; }));
    EXPECT_TRUE(eventually([this] { return !script_left(); }));
    EXPECT_EQ(content_of(old_program()), file);
    EXPECT_FALSE(fs::exists(folder_ / "update.sh"));
}

TEST_F(UpdateDownloadTest, WithoutContentLengthTheEndOfTheTransferCompletes) {
    ScriptedResponse raw;
    const std::string file = pattern(30000);
    signature = signature_of(file);
    // No Content-Length: only the closing of the connection ends the body, and that must count as
    // a complete download.
    raw.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + file;
    server.on("/new.exe", raw);
    run(server.url("/new.exe?x=1"));
    EXPECT_EQ(messages, std::vector<std::string>{gbk("提示信息|下载完成！")});
    EXPECT_TRUE(stand_in_ended());
    EXPECT_TRUE(replaced_by(file));
}

TEST_F(UpdateDownloadTest, TheSignatureDecides) {
    const std::string file = pattern(20000);
    const std::string good = signature_of(file);
    // Kept aside, since each case overwrites key.
    const std::string publisher = key;
    server.on("/new.exe", [&] {
        ScriptedResponse r;
        r.body = file;
        return r;
    }());
    struct Case {
        const char* name;
        std::string key, signature;
    };
    // A key that is not 64 hex digits verifies nothing, not even the right signature.
    for (const Case& c : {
             Case{"no_signature", publisher, ""},
             Case{"zeros", publisher, std::string(128, '0')},
             Case{"half", publisher, good.substr(0, 64)},
             Case{"no_key", "", good},
             Case{"no_key_wrong_signature", "", std::string(128, '0')},
             Case{"short_key", publisher.substr(0, 62), good},
             Case{"not_hex", std::string(64, 'g'), good},
         }) {
        messages.clear();
        // Every case gives the same failure message and leaves nothing behind.
        key = c.key;
        signature = c.signature;
        run(server.url("/new.exe?x=1"));
        EXPECT_EQ(messages,
                  std::vector<std::string>{gbk("错误提示|更新文件校验失败，已取消更新。")})
            << c.name;
        EXPECT_FALSE(fs::exists(target())) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "Vokalin.exe.tmp")) << c.name;
        EXPECT_FALSE(script_left()) << c.name;
        EXPECT_TRUE(fs::exists(old_program())) << c.name;
        EXPECT_EQ(waitpid(stand_in_, nullptr, WNOHANG), 0) << c.name;  // still running
    }
    messages.clear();
    // The right key and signature afterwards show the same file and server do install.
    key = publisher;
    signature = good;
    run(server.url("/new.exe?x=1"));
    EXPECT_EQ(messages, std::vector<std::string>{gbk("提示信息|下载完成！")});
    EXPECT_TRUE(stand_in_ended());
    EXPECT_TRUE(replaced_by(file));
}

// A program folder that cannot be written (an installed program): nothing is
// downloaded and the message names the folder, rather than telling of a
// partial file that was never saved.
TEST_F(UpdateDownloadTest, AFolderThatCannotBeWrittenIsNamed) {
    signature = signature_of(pattern(20000));
    server.on("/new.exe", page(pattern(20000)));
    // Read and execute only, so nothing can be created in the folder.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    // The owner's rights do not bind the superuser; nobody's file-system
    // identity does, on this thread and on the download's.
    const bool superuser = geteuid() == 0;
    // setfsuid changes only the identity used for file checks, so the test returns to 0 right
    // after the download.
    if (superuser) setfsuid(65534);
    run(server.url("/new.exe?x=1"));
    if (superuser) setfsuid(0);
    // Write rights come back before the checks, so TearDown can remove the folder whatever the
    // outcome.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

    EXPECT_EQ(messages,
              std::vector<std::string>{gbk("提示信息|程序所在的文件夹不能写入，无法下载更新：\n") +
                                       folder_.string()});
    // The folder is checked before any request is made.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(fs::exists(folder_ / "Vokalin.exe.tmp"));
    EXPECT_FALSE(script_left());
    EXPECT_EQ(waitpid(stand_in_, nullptr, WNOHANG), 0);  // still running
}

// The partial file cannot be made although the folder can be written: the
// message names the file and says the update did not happen.
TEST_F(UpdateDownloadTest, APartialFileThatCannotBeWrittenIsNamed) {
    signature = signature_of(pattern(20000));
    server.on("/new.exe", page(pattern(20000)));
    // A directory under the partial file's name keeps it from being opened as a file while the
    // folder itself stays writable.
    fs::create_directory(folder_ / "Vokalin.exe.tmp");
    run(server.url("/new.exe?x=1"));
    EXPECT_EQ(messages,
              std::vector<std::string>{gbk("提示信息|无法写入下载的文件，更新没有完成：\n") +
                                       (folder_ / "Vokalin.exe.tmp").string()});
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(script_left());
    EXPECT_EQ(waitpid(stand_in_, nullptr, WNOHANG), 0);  // still running
}

// After a file that fails its check the bar is empty again, also when the
// download's length was unknown or under one unit of the bar, where Qt would
// otherwise go on drawing a busy indicator.
TEST_F(UpdateDownloadTest, AfterAFailedCheckTheBarIsEmptyAgain) {
    const std::string file = pattern(5000);
    // A signature of zeros fails the check in both cases.
    signature = std::string(128, '0');
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    ScriptedResponse no_length;
    no_length.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + file;
    for (const Case& c : {Case{"no_length", no_length}, Case{"under_one_unit", page(file)}}) {
        messages.clear();
        server.on("/new.exe", c.response);
        run(server.url("/new.exe?x=1"));
        EXPECT_EQ(messages,
                  std::vector<std::string>{gbk("错误提示|更新文件校验失败，已取消更新。")})
            << c.name;
        // A bar with equal minimum and maximum is drawn by Qt as busy, so the range must stay open
        // after the failure.
        EXPECT_LT(progress.minimum(), progress.maximum()) << c.name;
        EXPECT_EQ(progress.value(), progress.minimum()) << c.name;
        EXPECT_EQ(elapsed.text(), QString::fromUtf8("0秒")) << c.name;
    }
}

// A configuration that is not to be trusted may publish an old release with
// its genuine signature: it is never installed over a program as new or newer.
TEST_F(UpdateDownloadTest, OnlyANewerReleaseIsInstalled) {
    const std::string file = pattern(20000);
    server.on("/new.exe", [&] {
        ScriptedResponse r;
        r.body = file;
        return r;
    }());
    const std::string failed = gbk("错误提示|更新文件校验失败，已取消更新。");
    struct Case {
        std::string published, signed_as;
        std::string message;
        // 0 when the version is refused before any request, 1 when the file is fetched and then
        // fails its check.
        std::size_t requests;
    };
    for (const Case& c : {
             Case{"2.50", "2.50", gbk("提示信息|发布的版本2.50不比当前版本3.00新，已取消更新。"),
                  0},
             Case{"3.00", "3.00", gbk("提示信息|发布的版本3.00不比当前版本3.00新，已取消更新。"),
                  0},
             Case{"3.0", "3.0", gbk("提示信息|发布的版本3.0不比当前版本3.00新，已取消更新。"), 0},
             Case{"nan", "nan", gbk("提示信息|发布的版本nan不比当前版本3.00新，已取消更新。"), 0},
             // neither a word nor an exponent makes a version number
             Case{"inf", "inf", gbk("提示信息|发布的版本inf不比当前版本3.00新，已取消更新。"), 0},
             Case{"1e1", "1e1", gbk("提示信息|发布的版本1e1不比当前版本3.00新，已取消更新。"), 0},
             // the old release's signature under a newer version
             Case{"3.10", "2.50", failed, 1},
         }) {
        SCOPED_TRACE(c.published + " signed as " + c.signed_as);
        messages.clear();
        // The server's count keeps growing across cases, so each case compares against its own
        // starting count.
        const std::size_t before = server.request_count();
        record.latest_version = c.published;
        signature = signature_of(file, c.signed_as);
        run(server.url("/new.exe?x=1"));
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_EQ(server.request_count() - before, c.requests);
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_FALSE(fs::exists(folder_ / "Vokalin.exe.tmp"));
        EXPECT_FALSE(script_left());
        EXPECT_EQ(waitpid(stand_in_, nullptr, WNOHANG), 0);  // still running
    }
}

TEST_F(UpdateDownloadTest, ASecondClickDuringADownloadIsIgnored) {
    ScriptedResponse slow;
    slow.body = pattern(20000);
    signature = signature_of(slow.body);
    // The delay keeps the first download waiting past the timer below.
    slow.delay = std::chrono::milliseconds(300);
    server.on("/new.exe", slow);
    UpdateDownload download(update_target(), recorded_, &progress, &elapsed);
    record.software_name = "Vokalin";
    // The timer can fire only if the download runs the event loop while it waits; the second call
    // must be turned away without a request.
    QTimer::singleShot(100, [&] {
        EXPECT_TRUE(download.busy());
        RemoteConfig other = published("3.10");
        download.download_and_replace(server.url("/new.exe?second=1"), other);
    });
    download.download_and_replace(server.url("/new.exe?x=1"), record);
    // Only the first link was fetched, and busy() is false again once the call returns.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(download.busy());
    EXPECT_TRUE(stand_in_ended());
}

}  // namespace
}  // namespace vokalin

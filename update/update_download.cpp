/*
 * Downloads a newer program into its own folder and starts a script that replaces it.
 * download_and_replace runs on the window's thread: it checks the version and the folder, then
 * open_download fills state_ and opens the transfer. A worker thread from start_download_thread
 * writes the .tmp file and publishes downloaded_bytes, outcome_ and finished_, then queues a quit
 * of loop_. Meanwhile wait_for_download runs a nested event loop that refreshes the bar each
 * second, and it joins the worker before reading outcome_. A verified file is then handed to
 * write_update_script.
 */
#include "update/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <vector>

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"
#include "text/version.h"
#include "ui/common/qt_text.h"
#include "update/update_script.h"
#include "update/update_signature.h"

namespace vokalin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t READ_SIZE = 20480;
// The bar counts units of 10000 bytes, so 25,000,000 bytes show as 2500 units.
constexpr std::int64_t PROGRESS_UNIT = 10000;

// Uses a steady clock, so elapsed times ignore changes to the wall clock.
std::int64_t uptime_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int progress_units(std::int64_t bytes) {
    // Clamped because QProgressBar takes an int.
    return static_cast<int>(std::min<std::int64_t>(bytes / PROGRESS_UNIT, INT_MAX));
}

// Whether a file can be made in the folder: an unnamed one is tried, which
// leaves nothing behind; a file system without them is left to the download.
bool folder_writable(const fs::path& folder) {
    // O_TMPFILE asks for an unnamed file in the folder itself.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Only these errors mark the folder as unwritable; any other failure counts as writable.
    return errno != EACCES && errno != EPERM && errno != EROFS && errno != ENOENT &&
           errno != ENOTDIR;
}

}  // namespace

UpdateDownload::UpdateDownload(UpdateTarget target, UserMessages& messages, QProgressBar* progress,
                               QLabel* elapsed, QObject* parent)
    : QObject(parent),
      target_(std::move(target)),
      messages_(messages),
      progress_(progress),
      elapsed_(elapsed) {}

UpdateDownload::~UpdateDownload() {
    // The transfer is cancelled before the worker thread, which may still be reading, is joined.
    download_.cancel();
    if (thread_.joinable()) thread_.join();
}

std::string UpdateDownload::request_header_text(std::int64_t resume_offset) {
    std::string text =
        "User-Agent:Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; KV3TB; .NET CLR "
        "2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
    // Asks for the rest of the file from the partial size onward. An offset of 1048576 gives
    // "Range:bytes=1048576-".
    if (resume_offset > 0) text += "\r\nRange:bytes=" + std::to_string(resume_offset) + "-";
    return text;
}

std::string UpdateDownload::agent_text() {
    // The uptime suffix makes the agent text differ between calls.
    return "Agent" + std::to_string(uptime_ms());
}

void UpdateDownload::download_and_replace(const std::string& link, const RemoteConfig& record) {
    if (busy_) return;  // a second click during a download
    busy_ = true;
    // The destructor clears busy_ on every return path below.
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy_};

    // The window opens for any other version, but only a newer one is installed.
    if (!(Version(record.latest_version) > Version(PROGRAM_VERSION))) {
        messages_.tell(MessageKind::NOTICE, gbk("发布的版本") + record.latest_version +
                                                gbk("不比当前版本") + PROGRAM_VERSION +
                                                gbk("新，已取消更新。"));
        return;
    }

    // The record keeps the configured name, so a second click downloads to the same file.
    const std::string file_name =
        plain_file_name(record.software_name) + "." + download_extension(link);
    // The file goes next to the running program, in run_directory.
    const std::string target =
        platform::text_from_path(target_.run_directory / platform::path_from_text(file_name));
    // An installed program's folder: nothing could be saved, nor the program replaced.
    if (!folder_writable(target_.run_directory)) {
        messages_.tell(MessageKind::NOTICE, unwritable_folder_text());
        return;
    }
    // An empty problem text means the transfer is open and state_ is filled.
    if (const std::string problem = open_download(link, target); !problem.empty()) {
        reset_view();
        messages_.tell(MessageKind::NOTICE, problem);
        return;
    }
    const std::int64_t total = expected_length();
    // An unknown length with nothing to resume gives a maximum of 0, the busy indicator.
    progress_->setMaximum(progress_units(total));
    const std::int64_t start = uptime_ms();
    start_download_thread();
    const Outcome outcome = wait_for_download(start);
    // A cancelled download leaves the view and the .tmp file untouched, with no message.
    if (outcome == Outcome::cancelled) return;

    if (outcome == Outcome::unwritable) {
        reset_view();
        messages_.tell(MessageKind::NOTICE, gbk("无法写入下载的文件，更新没有完成：") + "\n" +
                                                platform::text_from_path(temp_path()));
        return;
    }
    // The .tmp file stays in place, so the next click resumes from its size.
    if (outcome == Outcome::incomplete) {
        reset_view();
        messages_.tell(MessageKind::NOTICE,
                       gbk("下载没有完成，已下载的部分已保存，再次点击下载按钮即可继续下载。"));
        return;
    }
    // On failure both files are removed, so the next try starts from zero.
    if (!verified(target_path(), record.latest_version)) {
        std::error_code ec;
        fs::remove(target_path(), ec);
        fs::remove(temp_path(), ec);
        reset_view();
        messages_.tell(MessageKind::ERROR, gbk("更新文件校验失败，已取消更新。"));
        return;
    }
    messages_.tell(MessageKind::NOTICE, gbk("下载完成！"));
    reset_view();
    write_update_script(target);
}

std::string UpdateDownload::unwritable_folder_text() const {
    return gbk("程序所在的文件夹不能写入，无法下载更新：") + "\n" +
           platform::text_from_path(target_.run_directory);
}

void UpdateDownload::reset_view() {
    // A download of unknown length leaves an empty range, which the bar draws
    // as a busy indicator.
    if (progress_->maximum() <= progress_->minimum()) {
        // Restores a real range, so the bar stops showing the busy indicator.
        progress_->setMaximum(progress_->minimum() + 1);
    }
    progress_->setValue(progress_->minimum());
    elapsed_->setText(qstring_from_text(gbk("0秒")));
}

std::string UpdateDownload::open_download(const std::string& link, const std::string& path) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0. The folder is then empty and the
    // name is the whole path.
    const std::size_t slash = path.rfind('/');
    state_.download_dir = path.substr(0, slash + 1);
    state_.download_file_name = path.substr(slash + 1);
    state_.temp_file_name = state_.download_file_name + ".tmp";

    std::error_code ec;
    // A missing .tmp file gives an error and so an offset of 0.
    const auto partial = fs::file_size(temp_path(), ec);
    state_.resume_offset = ec ? 0 : static_cast<std::int64_t>(partial);
    state_.downloaded_bytes = state_.resume_offset;

    const std::vector<std::string> header_lines =
        split_on(request_header_text(state_.resume_offset), "\r\n");
    // The transfer is closed on failure as well, so a later click reopens it.
    if (!download_.open(link, header_lines, agent_text())) {
        download_.close();
        return gbk("无法连接到下载服务器，请检查网络后再试。");
    }
    const long status = download_.status();
    // A 200 reply means the Range was ignored. Zeroing the offset makes download_thread truncate
    // the .tmp file instead of appending.
    if (status == 200) {
        // The whole file came back: it replaces the partial one.
        state_.resume_offset = 0;
        state_.downloaded_bytes = 0;
    } else if (status != 206 || state_.resume_offset == 0) {
        // An error page is not the program.
        download_.close();
        return gbk("下载失败，服务器返回状态码") + std::to_string(status) + gbk("。");
    }
    // This is the length of this response alone, -1 when it is unknown; the resumed part is added
    // in expected_length.
    content_length_ = download_.content_length().value_or(-1);
    return {};
}

std::int64_t UpdateDownload::expected_length() const {
    // A response of 3,000,000 bytes resuming at 1,000,000 gives 4,000,000. An unknown length with
    // no resume gives 0.
    return std::max<std::int64_t>(content_length_, 0) + state_.resume_offset;
}

void UpdateDownload::start_download_thread() {
    // Cleared before the thread starts, so the wait never sees the previous run's true.
    finished_ = false;
    thread_ = std::thread([this] { download_thread(); });
}

void UpdateDownload::download_thread() {
    // Stays incomplete unless the file is written and moved into place.
    outcome_ = Outcome::incomplete;
    std::int64_t received = 0;
    bool written = true;
    {
        // Appends when resuming and truncates otherwise, including after a 200 reply.
        std::ofstream file(
            temp_path(),
            std::ios::binary | (state_.resume_offset > 0 ? std::ios::app : std::ios::trunc));
        written = static_cast<bool>(file);
        std::vector<std::uint8_t> buffer(READ_SIZE);
        while (written) {
            const std::size_t n = download_.read(buffer.data(), buffer.size());
            // A read of zero bytes ends the loop. completed() then tells a full transfer from a
            // cut one.
            if (n == 0) break;
            file.write(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::streamsize>(n));
            written = static_cast<bool>(file);
            received += static_cast<std::int64_t>(n);
            // An atomic store, read by show_progress on the window's thread.
            state_.downloaded_bytes = state_.resume_offset + received;
        }
        file.close();
        // A failure while closing also counts as unwritable.
        written = written && static_cast<bool>(file);
    }
    const bool whole =
        written && download_.completed() && (content_length_ < 0 || received == content_length_);
    download_.close();
    if (!written) outcome_ = Outcome::unwritable;
    if (whole) {
        std::error_code ec;
        // When the rename fails, the file is copied over the target and the .tmp file removed. An
        // error in any of these steps leaves the outcome incomplete.
        fs::rename(temp_path(), target_path(), ec);
        if (ec) {
            ec.clear();
            fs::copy_file(temp_path(), target_path(), fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::remove(temp_path(), ec);
        }
        if (!ec) outcome_ = Outcome::complete;
    }
    // Set before the quit is queued, so wait_for_download either skips exec or is woken.
    finished_ = true;
    // The call is queued onto this object's thread. If the loop already ended, it finds loop_ null
    // and does nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (loop_ != nullptr) loop_->quit();
        },
        Qt::QueuedConnection);
}

UpdateDownload::Outcome UpdateDownload::wait_for_download(std::int64_t start_ms) {
    QEventLoop loop;
    QTimer clock;
    clock.setInterval(1000);
    connect(&clock, &QTimer::timeout, this, [this, start_ms] { show_progress(start_ms); });
    show_progress(start_ms);
    clock.start();
    // loop_ is set before finished_ is tested, so a quit queued after the test still reaches this
    // loop.
    loop_ = &loop;
    if (!finished_) loop.exec();
    loop_ = nullptr;
    clock.stop();
    if (!finished_) {
        // The program is closing: keep what arrived for the next try.
        download_.cancel();
        // The worker is joined only after the transfer is cancelled, so the join does not wait out
        // the download.
        thread_.join();
        return Outcome::cancelled;
    }
    // Joined before outcome_ is read, so every write of the worker is complete.
    thread_.join();
    show_progress(start_ms);
    return outcome_;
}

void UpdateDownload::show_progress(std::int64_t start_ms) {
    // Capped at the maximum, so a maximum of 0 keeps the busy indicator.
    progress_->setValue(std::min(progress_units(state_.downloaded_bytes), progress_->maximum()));
    // Whole seconds: 61500 ms shows "61".
    elapsed_->setText(
        qstring_from_text(std::to_string((uptime_ms() - start_ms) / 1000) + gbk("秒")));
}

bool UpdateDownload::verified(const fs::path& file, const std::string& version) const {
    // The check uses the signature and public key carried by target_.
    return verify_update_file(file, version, target_.signature_hex, target_.public_key_hex);
}

void UpdateDownload::write_update_script(const std::string& new_program) {
    const std::string script = update_script(platform::text_from_path(target_.program),
                                             platform::text_from_path(target_.run_directory),
                                             new_program, target_.process_id);
    // Hidden, so no download (its name never starts with a dot) can be overwritten by it.
    const fs::path path =
        target_.run_directory / (".update-" + std::to_string(target_.process_id) + ".sh");
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        // Texts are GBK inside the program; the script is written as UTF-8.
        file << to_utf8(script);
    }
    // Only the owner may read, write or run the script.
    chmod(path.c_str(), 0700);
    std::string error;
    // The script runs through /bin/sh, detached from this process.
    if (!platform::start_detached({"/bin/sh", path.string()}, error)) {
        messages_.tell(MessageKind::ERROR, gbk("无法启动更新脚本：") + to_gbk(error));
    }
}

fs::path UpdateDownload::target_path() const {
    return platform::path_from_text(state_.download_dir + state_.download_file_name);
}

fs::path UpdateDownload::temp_path() const {
    return platform::path_from_text(state_.download_dir + state_.temp_file_name);
}

}  // namespace vokalin

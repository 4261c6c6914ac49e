#pragma once

// The online update once its direct link is known: the new version is
// downloaded next to the program (going on from a partial ".tmp" file of an
// earlier try), shown on the update window's progress bar and clock, checked
// against its signature, and put in place of the running program by a script,
// ".update-<process id>.sh".

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "config/remote_config.h"
#include "net/http_download.h"
#include "platform/user_messages.h"
#include "update/download_state.h"

class QEventLoop;
class QLabel;
class QProgressBar;

namespace vokalin {

// The program being replaced and how the new one is checked.
struct UpdateTarget {
    std::filesystem::path run_directory;  // where the new file and the script go
    std::filesystem::path program;        // the running executable, replaced by the script
    long process_id = 0;                  // ended by the script
    // The publisher's key, 64 hex digits; any other text (empty too) verifies no file.
    std::string public_key_hex;
    std::string signature_hex;  // the new file's signature from the configuration
};

class UpdateDownload : public QObject {
    Q_OBJECT

  public:
    // Tells messages how the update went.
    UpdateDownload(UpdateTarget target, UserMessages& messages, QProgressBar* progress,
                   QLabel* elapsed, QObject* parent = nullptr);
    ~UpdateDownload() override;

    // Downloads and replaces the program; the new file is named from the
    // record's software_name. Only a latest_version above the program's own is
    // installed, and only a file signed as the release of that version. Returns when the script has
    // been started (it then ends this process) or when the update ended without it. A call while a
    // download runs is ignored.
    void download_and_replace(const std::string& link, const RemoteConfig& record);
    bool busy() const { return busy_; }
    // The size of the partial file the last download went on from, plus the
    // bytes it received.
    std::int64_t downloaded_bytes() const { return state_.downloaded_bytes; }

    // The request header text: the agent line, and a range line when a
    // partial file is there.
    static std::string request_header_text(std::int64_t resume_offset);
    // "Agent" and the system's uptime in milliseconds.
    static std::string agent_text();

  private:
    // unwritable: the partial file could not be made or written (a full disk).
    enum class Outcome { complete, incomplete, unwritable, cancelled };

    // Sends the request for the file at path; why the download cannot go on
    // (a message), or empty.
    std::string open_download(const std::string& link, const std::string& path);
    std::int64_t expected_length() const;
    void start_download_thread();
    void download_thread();
    // Shows the progress once a second until the download thread has ended.
    Outcome wait_for_download(std::int64_t start_ms);
    void show_progress(std::int64_t start_ms);
    // The bar and the clock as they were before the download.
    void reset_view();
    // The message that names the folder the download cannot be saved in.
    std::string unwritable_folder_text() const;
    // The file is the release of that version, signed by the publisher.
    bool verified(const std::filesystem::path& file, const std::string& version) const;
    void write_update_script(const std::string& new_program);
    std::filesystem::path target_path() const;
    std::filesystem::path temp_path() const;

    DownloadState state_;
    UpdateTarget target_;
    UserMessages& messages_;
    QProgressBar* progress_;
    QLabel* elapsed_;
    HttpDownload download_;
    std::int64_t content_length_ = -1;  // -1: the answer gave none
    std::thread thread_;
    Outcome outcome_ = Outcome::incomplete;  // written by the thread before it ends
    std::atomic<bool> finished_{false};
    QEventLoop* loop_ = nullptr;
    bool busy_ = false;
};

}  // namespace vokalin

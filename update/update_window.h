#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/remote_config.h"
#include "platform/user_messages.h"
#include "update/share_link_resolver.h"
#include "update/update_download.h"

class QGroupBox;
class QProgressBar;
class QTimer;

namespace vokalin {

class ClickLabel;

// What the update window works with.
struct UpdateWindowContext {
    RemoteConfig remote_config;  // its software_name names the download
    std::string support_number;  // the support contact's messenger number
    UpdateTarget target;
    // Resolves the share of the online update; none: the share site's own.
    ShareLinkResolver* resolver = nullptr;
    // Takes the direct link instead of the window's own download (tests).
    std::function<void(const std::string& link)> download_and_replace{};
    // An installed copy: the system's package manager updates it, and the
    // online update, which would write into the program's folder, is refused.
    bool updated_by_package_manager = false;
};

// "软件更新": the update notes and two ways to the new version, each on its own
// page: the online update and the cloud-disk share pages opened in the browser.
class UpdateWindow : public QWidget, public UserMessages {
    Q_OBJECT

  public:
    explicit UpdateWindow(UpdateWindowContext context, QWidget* parent = nullptr);

    // The creation handler: fills the notes and the download addresses, shows
    // the page the update method names, and shows the window.
    void on_created();

    void show_cloud_disk_page();
    void show_online_page();
    void online_update();
    void open_cloud_disk(std::size_t member);
    void open_chat();

    // GUI thread: a box owned by the window.
    void tell(MessageKind kind, const std::string& text_gbk) override;

    UpdateDownload& download() { return *download_; }
    // Three empty addresses until on_created splits the configured ones.
    const std::vector<std::string>& download_addresses() const { return download_addresses_; }

  private:
    void build_controls();

    UpdateWindowContext context_;
    std::vector<std::string> download_addresses_ = std::vector<std::string>(3);
    std::unique_ptr<ShareLinkResolver> own_resolver_;
    UpdateDownload* download_ = nullptr;
    ClickLabel* notes_label_ = nullptr;
    QGroupBox* online_page_ = nullptr;
    QGroupBox* cloud_disk_page_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* clock_ = nullptr;
};

}  // namespace vokalin

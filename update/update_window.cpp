/*
 * Builds the fixed-size update window and runs its two update paths. build_controls stacks two
 * group boxes over the same area: the online one holds the elapsed-time label, two download
 * buttons and the progress bar handed to an UpdateDownload, and the cloud-disk one holds two share
 * buttons. The tab labels and the notes label are made after them, so they stay in front.
 * on_created must run after construction to fill the notes and addresses and pick the first page;
 * online_update then turns a share into a direct link for the download, while the cloud-disk
 * buttons open an address in the browser.
 */
#include "update/update_window.h"

#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "ui/common/web_address.h"
#include "ui/common/widgets.h"
#include "update/click_label.h"
#include "update/cloud_disk_links.h"
#include "update/update_choices.h"

namespace vokalin {
namespace {

constexpr int WINDOW_WIDTH = 328;
constexpr int WINDOW_HEIGHT = 250;

ClickLabel* label(const char* name, QWidget* parent, QRect rect, const char* caption) {
    auto* l = make<ClickLabel>(name, parent);
    l->setGeometry(rect);
    l->setText(QString::fromUtf8(caption));
    return l;
}

QPushButton* button(const char* name, QWidget* parent, QRect rect, const char* caption) {
    auto* b = make<QPushButton>(name, parent);
    b->setGeometry(rect);
    b->setText(QString::fromUtf8(caption));
    return b;
}

}  // namespace

UpdateWindow::UpdateWindow(UpdateWindowContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    // Without a caller's resolver the window owns a CloudDiskLinks; context_.resolver then points
    // into own_resolver_, so the pointer lives as long as the window does.
    if (context_.resolver == nullptr) {
        own_resolver_ = std::make_unique<CloudDiskLinks>();
        context_.resolver = own_resolver_.get();
    }
    build_controls();
}

void UpdateWindow::build_controls() {
    setWindowTitle(QString::fromUtf8("软件更新"));
    setGeometry(50, 50, WINDOW_WIDTH, WINDOW_HEIGHT);
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);

    // The two pages fill the window and lie on top of each other; the labels
    // above them are made later and so stay in front.
    online_page_ = make<QGroupBox>("分组框_在线", this);
    // The box starts 5 pixels left of and above the window and is wider than it, so it reaches
    // past the window's edges.
    online_page_->setGeometry(-5, -5, 360, 232);
    label("标签5", online_page_, {10, 183, 56, 32}, "已用时间：");
    ClickLabel* elapsed = label("标签4", online_page_, {72, 183, 77, 32}, "0秒");
    QPushButton* online_1 = button("按钮1", online_page_, {149, 183, 80, 32}, "下载地址1");
    QPushButton* online_2 = button("按钮2", online_page_, {240, 183, 80, 32}, "下载地址2");
    progress_ = make<QProgressBar>("进度条1", online_page_);
    // from the left of "已用时间：" to the right of the last button
    progress_->setGeometry(10, 220, 310, 8);
    progress_->setTextVisible(false);
    progress_->setValue(0);
    clock_ = make<QTimer>("时钟1", online_page_);
    clock_->setInterval(1000);
    // The window is the download's UserMessages, so its results come through tell; as a QObject
    // child of the window it is deleted with it.
    download_ = new UpdateDownload(context_.target, *this, progress_, elapsed, this);

    cloud_disk_page_ = make<QGroupBox>("分组框_网盘", this);
    cloud_disk_page_->setGeometry(-5, -5, 360, 232);
    QPushButton* lanzou = button("按钮_蓝奏网盘", cloud_disk_page_, {37, 185, 96, 32}, "蓝奏网盘");
    QPushButton* baidu = button("按钮_百度网盘", cloud_disk_page_, {189, 185, 96, 32}, "百度网盘");

    ClickLabel* cloud_tab = label("标签_网盘更新", this, {0, 0, 160, 32}, "网盘更新");
    ClickLabel* online_tab = label("标签_在线更新", this, {161, 0, 160, 32}, "在线更新");
    for (ClickLabel* tab : {cloud_tab, online_tab}) {
        tab->setAlignment(Qt::AlignCenter);
        tab->setCursor(Qt::PointingHandCursor);
    }
    notes_label_ = label("标签_在线_介绍", this, {0, 33, 321, 140}, "");
    notes_label_->setWordWrap(true);
    notes_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_label_->setContentsMargins(6, 4, 6, 4);
    ClickLabel* chat = label("标签_软件更新", this, {239, 147, 80, 24}, "点击QQ交谈");
    chat->setCursor(Qt::PointingHandCursor);

    connect(cloud_tab, &ClickLabel::pressed, this, &UpdateWindow::show_cloud_disk_page);
    connect(online_tab, &ClickLabel::pressed, this, &UpdateWindow::show_online_page);
    connect(chat, &ClickLabel::pressed, this, &UpdateWindow::open_chat);
    // Both online buttons run the same update; the address used comes from online_update_share,
    // not from which button was pressed.
    connect(online_1, &QPushButton::clicked, this, &UpdateWindow::online_update);
    connect(online_2, &QPushButton::clicked, this, &UpdateWindow::online_update);
    // Members count from 1: the first button opens the first address, the second the second.
    connect(lanzou, &QPushButton::clicked, this, [this] { open_cloud_disk(1); });
    connect(baidu, &QPushButton::clicked, this, [this] { open_cloud_disk(2); });
}

void UpdateWindow::on_created() {
    const RemoteConfig& config = context_.remote_config;
    QString notes = qstring_from_text(update_notes_text(config.update_notes));
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    notes_label_->setText(notes);
    // Replaces the three empty addresses the member starts with.
    download_addresses_ = split_download_addresses(config.update_address);
    // Compared as GBK bytes; any other method, an empty one too, opens the online page.
    if (config.update_method == gbk("网盘下载")) {
        show_cloud_disk_page();
    } else {
        show_online_page();
    }
    show();
}

void UpdateWindow::show_cloud_disk_page() {
    cloud_disk_page_->setVisible(true);
    online_page_->setVisible(false);
}

void UpdateWindow::show_online_page() {
    cloud_disk_page_->setVisible(false);
    online_page_->setVisible(true);
}

void UpdateWindow::online_update() {
    // Checked first, so an installed copy is refused without resolving any share.
    if (context_.updated_by_package_manager) {
        tell(MessageKind::NOTICE,
             gbk("这份软件由系统的软件包管理器安装，请用软件包管理器更新（例如：sudo "
                 "apt update && sudo apt upgrade），不能在线更新。"));
        return;
    }
    if (download_->busy()) return;  // a second click during a download
    const std::optional<ShareToResolve> share = online_update_share(download_addresses_);
    if (!share) {
        tell(MessageKind::NOTICE, gbk("没有在线更新的下载地址，请使用网盘更新。"));
        return;
    }
    const std::string link =
        choose_link_resolver(*context_.resolver, share->address, share->access_code);
    if (link.empty()) {
        // On an empty link the resolver's last failure picks the message: unreachable asks to
        // check the network, any other failure says no link was found; both end with the share
        // address.
        const bool unreachable = context_.resolver->last_failure() == ShareFailure::unreachable;
        tell(MessageKind::NOTICE,
             (unreachable ? gbk("无法连接到下载页面，请检查网络后再试：")
                          : gbk("下载页面无法识别，没有找到新版本的下载链接：")) +
                 "\n" + share->address);
        return;
    }
    // A test's callback takes the place of the real download and gets the same direct link.
    if (context_.download_and_replace) {
        context_.download_and_replace(link);
    } else {
        download_->download_and_replace(link, context_.remote_config);
    }
}

void UpdateWindow::open_cloud_disk(std::size_t member) {
    // A member the address list does not have opens nothing.
    if (member > download_addresses_.size()) return;
    // member is 1-based, so member 2 reads index 1.
    open_web_address(download_addresses_[member - 1]);
}

void UpdateWindow::tell(MessageKind kind, const std::string& text_gbk) {
    show_message(this, message_title(kind), text_gbk);
}

void UpdateWindow::open_chat() {
    // The support number is appended unchanged to the chat address, which is handed to the system
    // to open.
    open_document("tencent://message/?uin=" + context_.support_number);
}

}  // namespace vokalin

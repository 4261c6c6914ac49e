/*
 * Drives UpdateWindow through its widgets, found by object name. The fixture builds a window from
 * a RemoteConfig, a resolver that records its calls, and a download callback, then calls
 * on_created, and the tests click controls with QTest. For the length of each test, opening
 * targets and showing message boxes go to handlers that only record into vectors. The tests
 * therefore check what would have been opened, shown, resolved or downloaded, with no real effect.
 * Tests set config fields and installed before make_window, which builds a new window from their
 * current values.
 */
#include "update/update_window.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "update/share_link_resolver.h"
#include "update/update_choices.h"

namespace vokalin {
namespace {

// Records each call as "plain <address>" or "protected <address> <code>" so tests can compare the
// sequence. It answers every call with the link and failure fields as the test has last set them.
class RecordingResolver : public ShareLinkResolver {
  public:
    std::string resolve_share_link(const std::string& share_address) override {
        calls.push_back("plain " + share_address);
        return link;
    }
    std::string resolve_protected_share_link(const std::string& share_address,
                                             const std::string& access_code) override {
        calls.push_back("protected " + share_address + " " + access_code);
        return link;
    }
    ShareFailure last_failure() const override { return failure; }
    std::vector<std::string> calls;
    std::string link = "https://dl/new.exe";
    ShareFailure failure = ShareFailure::none;
};

class UpdateWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The previous handlers are kept so TearDown can restore them; otherwise these lambdas,
        // which capture this, would outlive the fixture they write into.
        previous_open_ =
            platform::set_open_handler([this](const std::string& target, const std::string&) {
                opened.push_back(target);
                return true;
            });
        previous_messages_ =
            set_message_handler([this](QWidget*, const QString& title, const QString& text) {
                shown.push_back(text_from_qstring(title) + "|" + text_from_qstring(text));
            });
    }
    void TearDown() override {
        platform::set_open_handler(previous_open_);
        set_message_handler(previous_messages_);
    }

    // Downloads are recorded, not performed. on_created is called here because the window reads
    // its addresses there, as ThreeEmptyAddressesBeforeTheCreationHandler shows.
    std::unique_ptr<UpdateWindow> make_window() {
        auto window = std::make_unique<UpdateWindow>(UpdateWindowContext{
            .remote_config = config,
            .support_number = "10001",
            .target = {},
            .resolver = &resolver,
            .download_and_replace = [this](const std::string& link) { downloads.push_back(link); },
            .updated_by_package_manager = installed});
        window->on_created();
        return window;
    }

    template <typename T>
    static T* control(QWidget& window, const char* name) {
        // Searches children at any depth. A missing control records a non-fatal failure and gives
        // nullptr, so a loop can skip that case and go on.
        T* widget = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void press(QWidget& window, const char* name) {
        QTest::mouseClick(control<QWidget>(window, name), Qt::LeftButton);
    }

    RemoteConfig config;
    bool installed = false;
    RecordingResolver resolver;
    std::vector<std::string> opened;
    std::vector<std::string> downloads;
    std::vector<std::string> shown;  // "title|text" of each message box
    platform::OpenHandler previous_open_;
    MessageHandler previous_messages_;
};

TEST_F(UpdateWindowTest, ControlsWithTheirPlacesAndCaptions) {
    auto window = make_window();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("软件更新"));
    // Each expected rectangle below is in the coordinates of that control's parent, as geometry()
    // reports it.
    EXPECT_EQ(window->size(), QSize(328, 250));
    struct Case {
        const char* name;
        QRect rect;
        const char* caption;  // nullptr: no caption to check
        const char* parent;
    };
    for (const Case& c : {
             Case{"标签_网盘更新", {0, 0, 160, 32}, "网盘更新", nullptr},
             Case{"标签_在线更新", {161, 0, 160, 32}, "在线更新", nullptr},
             Case{"标签_在线_介绍", {0, 33, 321, 140}, nullptr, nullptr},
             Case{"标签_软件更新", {239, 147, 80, 24}, "点击QQ交谈", nullptr},
             Case{"分组框_在线", {-5, -5, 360, 232}, nullptr, nullptr},
             Case{"标签5", {10, 183, 56, 32}, "已用时间：", "分组框_在线"},
             Case{"标签4", {72, 183, 77, 32}, "0秒", "分组框_在线"},
             Case{"按钮1", {149, 183, 80, 32}, "下载地址1", "分组框_在线"},
             Case{"按钮2", {240, 183, 80, 32}, "下载地址2", "分组框_在线"},
             Case{"进度条1", {10, 220, 310, 8}, nullptr, "分组框_在线"},
             Case{"分组框_网盘", {-5, -5, 360, 232}, nullptr, nullptr},
             Case{"按钮_蓝奏网盘", {37, 185, 96, 32}, "蓝奏网盘", "分组框_网盘"},
             Case{"按钮_百度网盘", {189, 185, 96, 32}, "百度网盘", "分组框_网盘"},
         }) {
        QWidget* w = control<QWidget>(*window, c.name);
        if (w == nullptr) continue;
        EXPECT_EQ(w->geometry(), c.rect) << c.name;
        const QString parent = c.parent ? QString::fromUtf8(c.parent) : QString();
        // A control placed directly on the window is expected with an empty parent name; a control
        // on a page is expected with that page's object name.
        EXPECT_EQ(w->parentWidget() == window.get() ? QString() : w->parentWidget()->objectName(),
                  parent)
            << c.name;
        if (c.caption == nullptr) continue;
        QString text;
        // Only labels and buttons have their captions read; any other type leaves text empty and
        // would fail a caption check.
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        EXPECT_EQ(text, QString::fromUtf8(c.caption)) << c.name;
    }
    EXPECT_NE(window->findChild<QTimer*>(QString::fromUtf8("时钟1")), nullptr);
}

TEST_F(UpdateWindowTest, NotesBecomeLines) {
    struct Case {
        std::string notes, shown;
    };
    // Each '|' becomes a line break, and an empty piece between two of them becomes a blank line.
    // A trailing '|' adds nothing: "a|" shows "a", while a leading one gives "\nx".
    for (const Case& c : {Case{"a|b||c", "a\nb\n\nc"}, Case{"a|", "a"}, Case{"", ""},
                          Case{"one line", "one line"}, Case{"|x", "\nx"}}) {
        config.update_notes = c.notes;
        auto window = make_window();
        EXPECT_EQ(control<QLabel>(*window, "标签_在线_介绍")->text(), QString::fromUtf8(c.shown))
            << c.notes;
    }
    // update_notes_text itself joins the lines with CR LF, while the label is expected to hold
    // plain LF.
    EXPECT_EQ(update_notes_text("a|b"), "a\r\nb");
}

TEST_F(UpdateWindowTest, PageChosenByTheUpdateMethodAndByThePageLabels) {
    // Only update_method equal to gbk("网盘下载") opens on the cloud-disk page; gbk("在线更新"), an empty
    // method and the prefix gbk("网盘") open on the online page.
    for (const std::string& method :
         {gbk("网盘下载"), gbk("在线更新"), std::string(), gbk("网盘")}) {
        config.update_method = method;
        auto window = make_window();
        const bool cloud = method == gbk("网盘下载");
        EXPECT_EQ(control<QWidget>(*window, "分组框_网盘")->isVisible(), cloud);
        EXPECT_EQ(control<QWidget>(*window, "分组框_在线")->isVisible(), !cloud);
        // Whichever page showed first, clicking a page label shows that page and hides the other.
        press(*window, "标签_在线更新");
        EXPECT_TRUE(control<QWidget>(*window, "分组框_在线")->isVisible());
        EXPECT_FALSE(control<QWidget>(*window, "分组框_网盘")->isVisible());
        press(*window, "标签_网盘更新");
        EXPECT_TRUE(control<QWidget>(*window, "分组框_网盘")->isVisible());
        EXPECT_FALSE(control<QWidget>(*window, "分组框_在线")->isVisible());
    }
}

// Before its creation handler the window holds three empty addresses, whatever
// the configuration publishes.
TEST_F(UpdateWindowTest, ThreeEmptyAddressesBeforeTheCreationHandler) {
    config.update_address = "u1,u2,u3,u4";
    // Built without on_created and without a download callback, so the configured four addresses
    // are never read.
    UpdateWindow window(UpdateWindowContext{
        .remote_config = config, .support_number = "10001", .target = {}, .resolver = &resolver});
    EXPECT_EQ(window.download_addresses(), std::vector<std::string>(3));
}

TEST_F(UpdateWindowTest, OnlineUpdateResolvesTheShareTheAddressesName) {
    struct Case {
        std::string update_address;
        std::size_t members;
        std::vector<std::string> calls;  // none: too few addresses, which the user is told
    };
    const std::string too_few = gbk("提示信息|没有在线更新的下载地址，请使用网盘更新。");
    for (const Case& c : {
             // Addresses are split on commas. Inner empty entries are kept, but a trailing comma
             // adds none: "u1,u2," has 2 members and "u1,u2,,x" has 4. With at least three
             // members, the third names the share. Text after "-$MM$-" is an access code, except
             // "Pass" or nothing, which resolve plainly. When the third member is empty, the first
             // one is resolved.
             Case{"u1,u2,", 2, {}},
             Case{"", 0, {}},
             Case{"u1,u2,u3-$MM$-Pass", 3, {"plain u3"}},
             Case{"u1,u2,u3-$MM$-k9", 3, {"protected u3 k9"}},
             Case{"u1,u2,,x", 4, {"plain u1"}},
             Case{"u1,u2,u3", 3, {"plain u3"}},  // no code after the separator
             Case{"u1,u2,u3-$MM$-", 3, {"plain u3"}},
         }) {
        config.update_address = c.update_address;
        // Both online buttons must act alike, so each case runs once per button on a new window.
        for (const char* button : {"按钮1", "按钮2"}) {
            auto window = make_window();
            EXPECT_EQ(window->download_addresses().size(), c.members) << c.update_address;
            // Recordings are cleared after the window is made, so only the click's effects are
            // compared.
            resolver.calls.clear();
            downloads.clear();
            shown.clear();
            window->show_online_page();
            QTest::mouseClick(control<QPushButton>(*window, button), Qt::LeftButton);
            EXPECT_EQ(resolver.calls, c.calls) << c.update_address << " " << button;
            // Each resolved share leads to exactly one download.
            EXPECT_EQ(downloads.size(), c.calls.size()) << c.update_address;
            EXPECT_EQ(shown, c.calls.empty() ? std::vector<std::string>{too_few}
                                             : std::vector<std::string>{})
                << c.update_address;
        }
    }
}

// A share that gives no link downloads nothing, and the user learns why.
TEST_F(UpdateWindowTest, AnEmptyLinkDownloadsNothing) {
    struct Case {
        ShareFailure failure;
        std::string message;
    };
    for (const Case& c : {
             // With no link, the window picks its message from last_failure and puts the share
             // address on a line of its own.
             Case{ShareFailure::unreachable,
                  gbk("提示信息|无法连接到下载页面，请检查网络后再试：\nu1")},
             Case{ShareFailure::unreadable,
                  gbk("提示信息|下载页面无法识别，没有找到新版本的下载链接：\nu1")},
         }) {
        // "u1,u2,," has three members with an empty third, so u1 is the one resolved.
        config.update_address = "u1,u2,,";
        resolver.link = "";
        resolver.failure = c.failure;
        resolver.calls.clear();
        shown.clear();
        auto window = make_window();
        window->online_update();
        EXPECT_EQ(resolver.calls, std::vector<std::string>{"plain u1"});
        EXPECT_TRUE(downloads.empty());
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
    }
}

// An installed copy is updated by the package manager: the online update says
// so and neither resolves nor downloads anything; the notes and the cloud-disk
// page stay as they are.
TEST_F(UpdateWindowTest, AnInstalledCopyLeavesTheOnlineUpdateToThePackageManager) {
    std::vector<QString> messages;
    // Replaced here to keep title and text as QString; the fixture's own handler is put back
    // before the checks.
    const MessageHandler previous =
        set_message_handler([&messages](QWidget*, const QString& title, const QString& text) {
            messages.push_back(title + "|" + text);
        });
    // Set before make_window, which passes it on as updated_by_package_manager.
    installed = true;
    config.update_notes = gbk("修复了一些问题");
    config.update_address = "https://a/s/1,http://b/s/2,https://c/s/3";
    auto window = make_window();
    window->show_online_page();
    press(*window, "按钮1");
    press(*window, "按钮2");
    set_message_handler(previous);
    const QString expected = QString::fromUtf8(
        "提示信息|这份软件由系统的软件包管理器安装，请用软件包管理器更新（例如：sudo apt update "
        "&& sudo apt upgrade），不能在线更新。");
    // Each button shows the refusal once, and neither resolves nor downloads anything.
    EXPECT_EQ(messages, (std::vector<QString>{expected, expected}));
    EXPECT_TRUE(resolver.calls.empty());
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(control<QLabel>(*window, "标签_在线_介绍")->text(),
              QString::fromUtf8("修复了一些问题"));
    // The cloud-disk page still works for an installed copy: its first button opens the first
    // address.
    press(*window, "标签_网盘更新");
    press(*window, "按钮_蓝奏网盘");
    EXPECT_EQ(opened, std::vector<std::string>{"https://a/s/1"});
}

TEST_F(UpdateWindowTest, CloudDiskButtonsOpenWebAddressesOnly) {
    struct Case {
        std::string update_address;
        std::vector<std::string> opened;
    };
    for (const Case& c : {
             // Each cloud-disk button opens the address at its own position. http and https
             // addresses in either letter case are opened; file:, javascript: and plain paths are
             // not. With a single address, only the first button opens anything.
             Case{"https://a/s/1,http://b/s/2", {"https://a/s/1", "http://b/s/2"}},
             Case{"https://a/s/1", {"https://a/s/1"}},
             Case{"", {}},
             Case{"file:///etc/passwd,javascript:alert(1)", {}},
             Case{"/usr/bin/xterm,HTTPS://c/3", {"HTTPS://c/3"}},
         }) {
        config.update_address = c.update_address;
        config.update_method = gbk("网盘下载");
        auto window = make_window();
        opened.clear();
        press(*window, "按钮_蓝奏网盘");
        press(*window, "按钮_百度网盘");
        EXPECT_EQ(opened, c.opened) << c.update_address;
    }
}

TEST_F(UpdateWindowTest, ChatLabelOpensTheMessenger) {
    auto window = make_window();
    press(*window, "标签_软件更新");
    // The address is built from support_number "10001" given in make_window.
    EXPECT_EQ(opened, std::vector<std::string>{"tencent://message/?uin=10001"});
}

// Every control of the online page keeps the margin of "已用时间：" from the
// window's edges.
TEST_F(UpdateWindowTest, OnlinePageKeepsItsMargins) {
    config.update_notes = gbk("1. 新的发音人|2. 修正了一些问题");
    auto window = make_window();
    QWidget* page = control<QWidget>(*window, "分组框_在线");
    ASSERT_TRUE(page->isVisible());
    // The page sits at a negative x, so the label's distance from the window edge is the sum: -5 +
    // 10 = 5.
    const int margin = page->x() + control<QWidget>(*window, "标签5")->x();
    ASSERT_GT(margin, 0);
    // Each direct child, moved into window coordinates by the page's position, must fit inside the
    // window shrunk by the margin on every side.
    const QRect inside = window->rect().adjusted(margin, margin, -margin, -margin);
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(inside.contains(w->geometry().translated(page->pos())))
            << w->objectName().toStdString();
    }
    // VOKALIN_SCREENSHOT_DIR is a macro; if the grab cannot be saved there, the test fails.
    const QString path = QString::fromUtf8(VOKALIN_SCREENSHOT_DIR) + "/update_window.png";
    ASSERT_TRUE(window->grab().save(path));
}

}  // namespace
}  // namespace vokalin

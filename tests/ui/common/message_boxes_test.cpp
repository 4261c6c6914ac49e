// The message boxes as the program shows them when no test handler is installed.

#include "ui/common/message_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "text/text_encoding.h"
#include "ui/common/qt_text.h"

namespace vokalin {
namespace {

// Shows the box, hands it to look_at as soon as it is up, and closes it.
void show_and_look(const std::string& title_gbk, const std::string& text_gbk,
                   const std::function<void(QMessageBox&)>& look_at) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            look_at(*box);
            box->accept();
        }
    });
    closer.start(10);
    show_message(nullptr, title_gbk, text_gbk);
}

QMessageBox::Icon icon_of_box(const std::string& title_gbk) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    show_and_look(title_gbk, gbk("内容"), [&](QMessageBox& box) { icon = box.icon(); });
    return icon;
}

TEST(MessageBoxes, ErrorsWarnAndNoticesInform) {
    EXPECT_EQ(icon_of_box(gbk("错误提示")), QMessageBox::Warning);
    EXPECT_EQ(icon_of_box(gbk("提示信息")), QMessageBox::Information);
}

// A long path has no blank to break at: it is broken where it has to be, and
// the box stays on the screen with all of its text inside.
TEST(MessageBoxes, LongTextsAndPathsFitInsideTheBoxAndTheScreen) {
    const std::string long_name(252, 'a');
    const std::string texts[] = {
        gbk("无法保存音频文件：文件名太长") + "\r\n/home/user/Vokalin/" + gbk("音频") + "/" +
            long_name + ".wav",
        gbk("音频文件保存失败：磁盘空间不足") + "\r\n" + gbk("/很长的文件夹名字") + long_name,
        gbk("语音或音频组件无法使用：") + std::string(60, 'x') + " " + std::string(600, 'y'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        bool seen = false;
        show_and_look(gbk("提示信息"), text, [&](QMessageBox& box) {
            seen = true;
            const QRect screen = box.screen()->availableGeometry();
            EXPECT_LE(box.frameGeometry().width(), screen.width());
            auto* label = box.findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            EXPECT_LE(label->geometry().right(), box.rect().right());
            // laid out as the label lays it out: no line is wider than the
            // label, and every line is inside it
            const QRect needed = label->fontMetrics().boundingRect(
                QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.width(), label->width());
            EXPECT_LE(needed.height(), label->height());
            EXPECT_EQ(label->text().remove(QChar(0x200B)), qstring_from_text(text));
        });
        EXPECT_TRUE(seen);
    }
}

}  // namespace
}  // namespace vokalin

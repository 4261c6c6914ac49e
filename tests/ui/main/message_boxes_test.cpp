// The message boxes as the program shows them when no test handler is installed.

#include "ui/main/message_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "net/text_encoding.h"

namespace vokalin {
namespace {

// Shows the box, closes it as soon as it is up and says what it showed.
QMessageBox::Icon icon_of_box(const std::string& title_gbk) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            icon = box->icon();
            box->accept();
        }
    });
    closer.start(10);
    show_message(nullptr, title_gbk, gbk("内容"));
    return icon;
}

TEST(MessageBoxes, ErrorsWarnAndNoticesInform) {
    EXPECT_EQ(icon_of_box(gbk("错误提示")), QMessageBox::Warning);
    EXPECT_EQ(icon_of_box(gbk("提示信息")), QMessageBox::Information);
}

}  // namespace
}  // namespace vokalin

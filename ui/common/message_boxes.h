#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <string>

#include "platform/user_messages.h"

class QWidget;

namespace vokalin {

// Every message box of the program goes through here so tests can watch them.
using MessageHandler =
    std::function<void(QWidget* owner, const QString& title, const QString& text)>;

// A box's title for a message of that kind (GBK).
std::string message_title(MessageKind kind);

// GUI thread: shows the box and returns when the user has closed it. A box
// titled "错误提示" has the warning icon, any other the information icon.
void show_message(QWidget* owner, const std::string& title_gbk, const std::string& text_gbk);

// Any other thread: shows the box, without owner, on the GUI thread and waits
// until the user has closed it, or until cancel becomes true (the window that
// was asked to show it is closing).
void show_message_from_worker(const std::string& title_gbk, const std::string& text_gbk,
                              const std::atomic<bool>& cancel);

// Replaces the handler (the default shows a QMessageBox); returns the old one.
MessageHandler set_message_handler(MessageHandler handler);

// A yes/no question; true when the user chose yes_text.
using QuestionHandler =
    std::function<bool(QWidget* owner, const QString& title, const QString& text,
                       const QString& yes_text, const QString& no_text)>;

// GUI thread: asks and returns the answer (GBK texts).
bool ask_question(QWidget* owner, const std::string& title_gbk, const std::string& text_gbk,
                  const std::string& yes_gbk, const std::string& no_gbk);

QuestionHandler set_question_handler(QuestionHandler handler);

}  // namespace vokalin

/*
 * Every message box and yes/no question goes through a replaceable handler kept in a
 * function-local static, and one mutex guards both handlers. Callers copy a handler under the lock
 * and call the copy after releasing it, so a box waiting in exec holds no lock and a handler can
 * be swapped while it is open. The default handlers show a QMessageBox whose text has zero-width
 * spaces inserted wherever a line could not otherwise break. show_message_from_worker queues the
 * handler onto the application's thread and waits on a shared Answer.
 */
#include "ui/common/message_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "text/text_encoding.h"
#include "ui/common/qt_text.h"

namespace vokalin {
namespace {

// Chinese text may break between any two characters, Latin text at blanks.
// A path or a long name has no blank: without a place to break, the box grows
// as wide as the screen and still cuts it off.
constexpr QChar BREAK_HERE(0x200B);  // zero-width space
// A name up to this long moves to the next line whole; a longer one breaks
// where the line ends.
constexpr qsizetype LONGEST_WHOLE_NAME = 30;

// Whitespace and every code point from U+2E80 up already allow a line break; any other character
// joins a run that needs BREAK_HERE added.
bool can_break_beside(QChar c) {
    // the ideographs, kana, hangul and full-width forms
    return c.isSpace() || c.unicode() >= 0x2E80;
}

QString breakable(const QString& text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (can_break_beside(text[i])) {
            out += text[i++];
            continue;
        }
        // run_end is the end of this run of characters that cannot break.
        qsizetype run_end = i;
        while (run_end < text.size() && !can_break_beside(text[run_end])) ++run_end;
        // a path breaks after each of its folders first
        while (i < run_end) {
            qsizetype part_end = i;
            while (part_end < run_end && text[part_end] != '/' && text[part_end] != '\\') {
                ++part_end;
            }
            if (part_end < run_end) ++part_end;  // the slash stays with its folder
            const QString part = text.mid(i, part_end - i);
            // A part longer than LONGEST_WHOLE_NAME gets a break between every two characters but
            // none after its last one.
            if (part.size() > LONGEST_WHOLE_NAME) {
                for (qsizetype k = 0; k < part.size(); ++k) {
                    out += part[k];
                    if (k + 1 < part.size()) out += BREAK_HERE;
                }
            } else {
                out += part;
            }
            // A break follows only parts ending in a slash: after the run's last part, the next
            // blank or ideograph, or the end of the text, already allows a break. For example,
            // "a/bc" becomes "a/", a break, then "bc".
            if (part_end < run_end) out += BREAK_HERE;
            i = part_end;
        }
    }
    return out;
}

// Held only while a handler is copied or swapped, never while a box is open.
std::mutex handler_mutex;
MessageHandler& current_handler() {
    static MessageHandler handler = [](QWidget* owner, const QString& title, const QString& text) {
        // message_title(MessageKind::ERROR), converted from GBK, equals this title, so errors get
        // the warning icon.
        const bool error = title == QString::fromUtf8("错误提示");
        QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, title,
                        breakable(text), QMessageBox::Ok, owner);
        box.exec();
    };
    return handler;
}

// Returns a copy so that the lock ends before the handler runs.
MessageHandler handler_copy() {
    std::lock_guard lock(handler_mutex);
    return current_handler();
}

QuestionHandler& current_question_handler() {
    static QuestionHandler handler = [](QWidget* owner, const QString& title, const QString& text,
                                        const QString& yes_text, const QString& no_text) {
        QMessageBox box(QMessageBox::Question, title, breakable(text), QMessageBox::NoButton,
                        owner);
        QPushButton* yes = box.addButton(yes_text, QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(no_text, QMessageBox::RejectRole);
        // Enter answers no; any close other than a click on yes gives false.
        box.setDefaultButton(no);
        box.exec();
        return box.clickedButton() == yes;
    };
    return handler;
}

}  // namespace

std::string message_title(MessageKind kind) {
    return kind == MessageKind::ERROR ? gbk("错误提示") : gbk("提示信息");
}

bool ask_question(QWidget* owner, const std::string& title_gbk, const std::string& text_gbk,
                  const std::string& yes_gbk, const std::string& no_gbk) {
    QuestionHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = current_question_handler();
    }
    return handler(owner, qstring_from_text(title_gbk), qstring_from_text(text_gbk),
                   qstring_from_text(yes_gbk), qstring_from_text(no_gbk));
}

QuestionHandler set_question_handler(QuestionHandler handler) {
    std::lock_guard lock(handler_mutex);
    // The new handler goes into the static, and the old one is left in the parameter and returned.
    std::swap(current_question_handler(), handler);
    return handler;
}

void show_message(QWidget* owner, const std::string& title_gbk, const std::string& text_gbk) {
    handler_copy()(owner, qstring_from_text(title_gbk), qstring_from_text(text_gbk));
}

void show_message_from_worker(const std::string& title_gbk, const std::string& text_gbk,
                              const std::atomic<bool>& cancel) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable closed;
        bool done = false;
    };
    // The queued lambda shares ownership, so Answer is still alive when the box closes after a
    // cancelled worker has returned.
    auto answer = std::make_shared<Answer>();
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing is shown, and the call returns at once.
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [answer, title = title_gbk, text = text_gbk] {
            handler_copy()(nullptr, qstring_from_text(title), qstring_from_text(text));
            std::lock_guard lock(answer->mutex);
            answer->done = true;
            answer->closed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(answer->mutex);
    // Nothing notifies on cancel, so the wait wakes every 100 ms to check it; done is read under
    // the mutex, so a notify before the wait is not lost.
    while (!answer->done && !cancel) {
        answer->closed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

MessageHandler set_message_handler(MessageHandler handler) {
    std::lock_guard lock(handler_mutex);
    std::swap(current_handler(), handler);
    return handler;
}

}  // namespace vokalin

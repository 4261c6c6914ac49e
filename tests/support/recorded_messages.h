#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"

namespace vokalin::testing {

// While it lives, each message box is recorded as "title|text" (GBK) instead
// of being shown, and so is each message told to it as the user's messages.
class RecordedMessages : public UserMessages {
  public:
    explicit RecordedMessages(std::vector<std::string>& into)
        : into_(into),
          previous_(
              set_message_handler([&into](QWidget*, const QString& title, const QString& text) {
                  into.push_back(text_from_qstring(title) + "|" + text_from_qstring(text));
              })) {}
    ~RecordedMessages() { set_message_handler(std::move(previous_)); }
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    void tell(MessageKind kind, const std::string& text_gbk) override {
        into_.push_back(message_title(kind) + "|" + text_gbk);
    }

  private:
    std::vector<std::string>& into_;
    MessageHandler previous_;
};

}  // namespace vokalin::testing

#pragma once

#include <string>

namespace vokalin {

// What a message is: a window shows a notice under the title "提示信息"
// with the information icon, an error under "错误提示" with the warning icon.
enum class MessageKind { NOTICE, ERROR };

// Something to tell the user, as the start-up check returns it.
struct UserMessage {
    MessageKind kind = MessageKind::NOTICE;
    std::string text;  // GBK
};

// The one way the program tells the user something: each window shows a
// message box, the command line writes a line. The work below the windows
// (the synthesis job, the speech library's errors) is given one of these.
class UserMessages {
  public:
    virtual ~UserMessages() = default;
    // May be called from any thread. After an error the caller's work goes on
    // only once the user has read it (a window's box is closed); a notice
    // does not hold the caller.
    virtual void tell(MessageKind kind, const std::string& text_gbk) = 0;
};

}  // namespace vokalin

/*
 * Hands GBK targets to the platform shell as UTF-8 with the verb "open"; an address passes only
 * with an http or https scheme.
 */
#include "ui/common/web_address.h"

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {

void open_document(const std::string& target) {
    platform::shell_open(to_utf8(target), "open");
}

bool open_web_address(const std::string& address) {
    if (!starts_with_text(address, "http://", true) &&
        !starts_with_text(address, "https://", true)) {
        return false;
    }
    open_document(address);
    return true;
}

}  // namespace vokalin

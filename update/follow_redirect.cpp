#include "update/follow_redirect.h"

#include "net/curl_transfer.h"
#include "net/header_utils.h"
#include "text/text_search.h"

namespace vokalin {

std::string follow_redirect(const std::string& address, bool* answered) {
    if (answered != nullptr) *answered = false;
    CurlTransfer transfer;
    if (!transfer.valid()) return {};
    CurlExchange exchange;
    exchange.url = address;
    exchange.follow_redirects = false;
    exchange.header_lines = {
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)",
        "Accept-Language: zh-cn",
        "Connection: Keep-Alive",
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/x-silverlight, */*",
    };
    // 5 s to resolve the name and 5 s to connect; the request carries no body,
    // so the 5 s allowed to receive are the silence that counts.
    exchange.connect_timeout_ms = 10000;
    exchange.silence_timeout_seconds = 5;
    const CurlOutcome outcome = transfer.perform(exchange);
    if (answered != nullptr) *answered = outcome.status != 0;
    for (const std::string& line : outcome.header_lines) {
        if (ascii_lower(header_name(line)) == "location") return header_value(line);
    }
    return {};
}

}  // namespace vokalin

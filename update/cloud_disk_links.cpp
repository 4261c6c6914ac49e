#include "update/cloud_disk_links.h"

#include "net/web_request.h"
#include "platform/deployment.h"
#include "text/text_encoding.h"
#include "text/text_search.h"
#include "update/follow_redirect.h"
#include "update/share_page_tokens.h"

namespace vokalin {
namespace {

using platform::Deployment;
using platform::deployment_value;

std::string header_text(const char* agent_line) {
    return std::string(agent_line) +
           "\r\nreferer: " + deployment_value(Deployment::CLOUD_DISK_BASE);
}

// H1, for shares without access code.
std::string plain_share_headers() {
    return header_text(
        "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
        "Gecko) Chrome/84.0.4147.105 Safari/537.36");
}

// H2, for protected shares.
std::string protected_share_headers() {
    return header_text(
        "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/50.0.2661.87 Safari/537.36");
}

// The body as text, up to its first zero byte.
std::string body_text(const Bytes& body) {
    std::string text(body.begin(), body.end());
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

std::string request(const std::string& url, const std::string& header_lines, bool& unanswered,
                    int method = 0, const std::string& body = {}) {
    std::string headers = header_lines;
    int status = 0;
    const Bytes answer = web_request(
        url, {.method = method, .body_text = body, .headers = &headers, .status = &status});
    if (status == 0) unanswered = true;
    return body_text(answer);
}

std::string page(const std::string& url, const std::string& header_lines, bool& unanswered) {
    return to_gbk(request(url, header_lines, unanswered));
}

// What an answer gave is only followed as a web address; anything else (the
// "/file/" of an answer without its fields) is an answer that could not be read.
bool web_address(const std::string& link) {
    const std::string lower = ascii_lower(link.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

std::string CloudDiskLinks::resolve_share_link(const std::string& share_address) {
    unanswered_ = false;
    const std::string base = deployment_value(Deployment::CLOUD_DISK_BASE);
    const std::string headers = plain_share_headers();
    const std::string share_page = page(share_address, headers, unanswered_);
    const std::string frame = page(base + share_frame_path(share_page), headers, unanswered_);
    const AjaxRequest ajax = frame_ajax_request(frame);
    const std::string file_link =
        ajax_answer_link(request(base + ajax.path, headers, unanswered_, 1, ajax.body), false);
    // No link to follow is an answer that could not be read, not a silent site.
    bool answered = true;
    const std::string link = web_address(file_link) ? follow_redirect(file_link, &answered) : "";
    if (!answered) unanswered_ = true;
    note_result(link);
    return link;
}

std::string CloudDiskLinks::resolve_protected_share_link(const std::string& share_address,
                                                         const std::string& access_code) {
    unanswered_ = false;
    const std::string headers = protected_share_headers();
    const std::string share_page = page(share_address, headers, unanswered_);
    const std::string answer =
        request(deployment_value(Deployment::CLOUD_DISK_AJAX), headers, unanswered_, 1,
                protected_ajax_body(share_page, access_code));
    const std::string link = ajax_answer_link(answer, true);
    bool answered = true;
    std::string result;
    if (web_address(link)) {
        // Only the last try counts: an https link without redirect is tried over http.
        result = follow_redirect(link, &answered);
        if (result.empty()) {
            result = follow_redirect(replace_all(link, "https://", "http://", true), &answered);
        }
    }
    if (!answered) unanswered_ = true;
    note_result(result);
    return result;
}

void CloudDiskLinks::note_result(const std::string& link) {
    if (!link.empty()) {
        failure_ = ShareFailure::none;
    } else {
        failure_ = unanswered_ ? ShareFailure::unreachable : ShareFailure::unreadable;
    }
}

}  // namespace vokalin

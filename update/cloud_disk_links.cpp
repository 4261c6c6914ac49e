#include "update/cloud_disk_links.h"

#include "net/text_encoding.h"
#include "net/text_helpers.h"
#include "net/text_search.h"
#include "net/url_encode.h"
#include "net/web_request.h"
#include "platform/deployment.h"
#include "script/json_object.h"
#include "script/regex_matcher.h"
#include "update/follow_redirect.h"

namespace vokalin {
namespace {

using platform::Deployment;
using platform::deployment_value;

constexpr char SIGN_PATTERN[] = "[0-9a-zA-Z\\_]{70,}_c_c";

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

std::string request(const std::string& url, const std::string& header_text, int method = 0,
                    const std::string& body = {}) {
    std::string headers = header_text;
    return body_text(web_request(url, {.method = method, .body_text = body, .headers = &headers}));
}

std::string page(const std::string& url, const std::string& header_text) {
    return to_gbk(request(url, header_text));
}

std::string group(RegexMatcher& matcher, const char* pattern, const std::string& subject,
                  long group_number, bool placeholder = false) {
    matcher.search(pattern, subject, false, true, true, placeholder);
    return group_number == 0 ? matcher.match_text(1) : matcher.submatch_text(1, group_number);
}

}  // namespace

std::string CloudDiskLinks::resolve_share_link(const std::string& share_address) {
    const std::string base = deployment_value(Deployment::CLOUD_DISK_BASE);
    const std::string headers = plain_share_headers();
    RegexMatcher matcher;
    JsonObject answer;

    const std::string share_page = page(share_address, headers);
    const std::string frame_path =
        group(matcher, gbk("src=#引号(/fn?[^#引号]{10,})#引号").c_str(), share_page, 1, true);
    const std::string frame = page(base + frame_path, headers);
    const std::string sign = group(matcher, SIGN_PATTERN, frame, 0);
    std::string action = group(matcher, "action':'(.*?)'", frame, 1);
    if (action.empty()) action = "downprocess";
    const std::string signs =
        url_encode(group(matcher, "ajaxdata = '(.*?)'", frame, 1), true, true);
    const std::string ajax = base + group(matcher, "url : '/(.+?)'", frame, 1);

    const std::string body =
        "action=" + action + "&signs=" + signs + "&sign=" + sign + "&ves=1&websign=";
    answer.parse(request(ajax, headers, 1, body));
    const std::string link = answer.get_text("dom") + "/file/" + answer.get_text("url");
    return follow_redirect(link);
}

std::string CloudDiskLinks::resolve_protected_share_link(const std::string& share_address,
                                                         const std::string& access_code) {
    const std::string headers = protected_share_headers();
    RegexMatcher matcher;
    JsonObject answer;

    const std::string share_page = page(share_address, headers);
    matcher.search("action=(.*?)&sign=(.{10,}?)&p=", share_page);
    std::string action = matcher.submatch_text(1, 1);
    std::string sign = matcher.submatch_text(1, 2);
    if (action.empty()) action = "downprocess";
    if (sign.empty()) sign = group(matcher, SIGN_PATTERN, share_page, 0);

    const std::string body = "action=" + action + "&sign=" + sign + "&p=" + access_code;
    const std::string text =
        request(deployment_value(Deployment::CLOUD_DISK_AJAX), headers, 1, body);
    std::string dom;
    std::string url;
    if (answer.parse(text)) {
        dom = answer.get_text("dom");
        url = answer.get_text("url");
    } else {
        dom = text_between(text, gbk("dom#引号:#引号"), "\"");
        url = text_between(text, gbk("url#引号:#引号"), "\"");
    }
    const std::string link = dom + "/file/" + url;
    std::string result = follow_redirect(link);
    if (result.empty()) result = follow_redirect(replace_all(link, "https://", "http://", true));
    return result;
}

}  // namespace vokalin

/*
 * Extracts the share site's tokens with regex searches and assembles request bodies from them.
 * share_frame_path and frame_ajax_request serve shares without a code, and protected_ajax_body
 * serves protected ones. ajax_answer_link reads the server's reply. Each function depends only on
 * its arguments, so the results follow from the text passed in.
 */
#include "update/share_page_tokens.h"

#include "net/url_encode.h"
#include "script/json_object.h"
#include "script/regex_matcher.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin {
namespace {

// Matches 70 or more letters, digits or underscores followed by "_c_c". It is used as the sign
// when no better source exists.
constexpr char SIGN_PATTERN[] = "[0-9a-zA-Z\\_]{70,}_c_c";

// Group group_number (0: the whole match) of the first match.
std::string first(std::string_view pattern, std::string_view subject, long group_number,
                  bool placeholder = false) {
    RegexMatcher matcher;
    matcher.search(pattern, subject, false, true, true, placeholder);
    // Index 1 selects the first match. Group 0 returns the whole match text, and any other number
    // returns that capture group.
    return group_number == 0 ? matcher.match_text(1) : matcher.submatch_text(1, group_number);
}

}  // namespace

std::string share_frame_path(std::string_view share_page) {
    return first(gbk("src=#引号(/fn?[^#引号]{10,})#引号"), share_page, 1, true);
}

AjaxRequest frame_ajax_request(std::string_view frame_page) {
    const std::string sign = first(SIGN_PATTERN, frame_page, 0);
    std::string action = first("action':'(.*?)'", frame_page, 1);
    // When the frame page names no action, "downprocess" is used. Only signs is percent-encoded;
    // action and sign go into the body as found.
    if (action.empty()) action = "downprocess";
    const std::string signs = url_encode(first("ajaxdata = '(.*?)'", frame_page, 1), true, true);
    return {first("url : '/(.+?)'", frame_page, 1),
            "action=" + action + "&signs=" + signs + "&sign=" + sign + "&ves=1&websign="};
}

std::string protected_ajax_body(std::string_view share_page, std::string_view access_code) {
    RegexMatcher matcher;
    // Both tokens come from one match. When the page has no "action=…&sign=…&p=" pattern, each
    // falls back separately: the default action, and the first SIGN_PATTERN match.
    matcher.search("action=(.*?)&sign=(.{10,}?)&p=", share_page);
    std::string action = matcher.submatch_text(1, 1);
    std::string sign = matcher.submatch_text(1, 2);
    if (action.empty()) action = "downprocess";
    if (sign.empty()) sign = first(SIGN_PATTERN, share_page, 0);
    return "action=" + action + "&sign=" + sign + "&p=" + std::string(access_code);
}

std::string ajax_answer_link(const std::string& answer, bool marker_fallback) {
    JsonObject json;
    std::string dom;
    std::string url;
    // A parsed answer, or any answer when there is no fallback, is read as JSON. Otherwise the
    // text between each marker and the next quote is taken.
    if (json.parse(answer) || !marker_fallback) {
        dom = json.get_text("dom");
        url = json.get_text("url");
    } else {
        dom = text_between(answer, gbk("dom#引号:#引号"), "\"");
        url = text_between(answer, gbk("url#引号:#引号"), "\"");
    }
    // The join always happens, so an answer with neither field gives just "/file/".
    return dom + "/file/" + url;
}

}  // namespace vokalin

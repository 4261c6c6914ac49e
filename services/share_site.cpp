/*
 * Plays a cloud-disk share site over two hosts: HTTPS pages and an ajax endpoint that hand out a
 * file link, and an HTTP host that serves the update file from disk. A client must walk the chain
 * in order, because each step only accepts a random token that the previous step printed: share
 * page, frame page with the ajax data and sign, POST to the ajax endpoint, the returned /file/
 * link that redirects, then the download with its own token. The protected share has no frame and
 * checks an access code in its POST instead. Every checked token is drawn once per instance in the
 * constructor.
 */
#include "services/share_site.h"

#include <stdexcept>
#include <system_error>

#include "services/web_pieces.h"

namespace vokalin::services {
namespace {

namespace fs = std::filesystem;

// Each share path is compared with the whole request target, so a share page asked for with a
// query string falls through and gets nothing.
constexpr std::string_view PLAIN_SHARE = "/s/vokalin";
constexpr std::string_view PROTECTED_SHARE = "/s/protected";

// The browsers the program imitates on the two kinds of share.
constexpr std::string_view PLAIN_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/84.0.4147.105 Safari/537.36";
// ajax compares the User-Agent exactly, so a plain-share POST sent with this agent is refused, and
// the other way round.
constexpr std::string_view PROTECTED_AGENT =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.87 Safari/537.36";

// Escapes the five HTML-special characters so that the file name shows as text inside the title
// and span; every other byte, UTF-8 included, is copied unchanged.
std::string html_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string size_text(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + 1024 * 1024 / 2) / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " M";
}

ScriptedResponse json_answer(std::string body) {
    return page(std::move(body), "text/json;charset=UTF-8");
}

// A refusal is still an ordinary JSON page, with zt 0 and the reason in inf; the frame script
// writes inf into the page and the protected page alerts it.
ScriptedResponse refused(std::string_view reason) {
    return json_answer("{\"zt\":0,\"inf\":" + json_text(reason) + "}");
}

// The first position of a "bytes=N-" or "bytes=N-M" range; nothing for any other form.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};

// Reads decimal "N-" or "N-M" only. "bytes=-500", a missing dash, letters, a reversed pair such as
// "bytes=9-3" and a list such as "bytes=0-1,5-9" (whose comma is not a digit) all yield nothing,
// and download then serves the whole file.
std::optional<ByteRange> byte_range(std::string_view value) {
    constexpr std::string_view UNIT = "bytes=";
    if (!value.starts_with(UNIT)) return std::nullopt;
    value.remove_prefix(UNIT.size());
    const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        // The 18-digit cap keeps n below 10^18, so n * 10 + 9 cannot overflow 64 bits.
        if (digits.empty() || digits.size() > 18) return std::nullopt;
        std::uint64_t n = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return n;
    };
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> first = number(value.substr(0, dash));
    if (!first) return std::nullopt;
    ByteRange range{*first, std::nullopt};
    // A dash at the very end leaves last empty, which means up to the end of the file.
    if (dash + 1 < value.size()) {
        range.last = number(value.substr(dash + 1));
        if (!range.last || *range.last < *first) return std::nullopt;
    }
    return range;
}

}  // namespace

// Fails before any token is made if the update file's size cannot be read or the path is not a
// regular file. The size is read once here and used for the page text and every Content-Range,
// while the body is read from disk when it is sent.
ShareSite::ShareSite(ShareSiteOptions options, std::string https_address, std::string http_address)
    : options_(std::move(options)),
      https_address_(std::move(https_address)),
      http_address_(std::move(http_address)) {
    std::error_code ec;
    file_size_ = fs::file_size(options_.update_file, ec);
    if (ec || !fs::is_regular_file(options_.update_file)) {
        throw std::runtime_error("cannot read the update file " + options_.update_file.string());
    }
    file_name_ = options_.update_file.filename().string();

    frame_token_ = random_token(16) + "_" + random_token(24);
    file_id_ = random_number(10000000, 99999999);
    // The page's ajax data holds characters a form body must percent-encode.
    ajax_data_ = "?" + base64(random_bytes(30) + "\xFB\xEF\xBE\xFF\xFF\xFF" + random_bytes(2));
    sign_ = random_token(96, "_") + "_c_c";
    protected_sign_ = random_token(48, "_");
    // Both file tokens begin with "?" because the link appends them directly after "/file/", and
    // answer_secure compares them with the target's query, "?" included.
    plain_file_token_ = "?" + random_token(120, "_");
    protected_file_token_ = "?" + random_token(120, "_");
    download_token_ = random_hex(32);
}

std::string ShareSite::plain_share() const {
    return https_address_ + std::string(PLAIN_SHARE);
}

std::string ShareSite::protected_share() const {
    return https_address_ + std::string(PROTECTED_SHARE);
}

std::string ShareSite::download_path() const {
    return "/download/" + percent_encoded(file_name_);
}

// The share pages match only an exact target, while the frame and /file/ routes match on the path
// and then check the query on its own. Anything else returns nothing, so the caller can answer it.
std::optional<ScriptedResponse> ShareSite::answer_secure(const ReceivedRequest& request) const {
    const std::string path = path_of(request.target);
    if (request.target == PLAIN_SHARE) return plain_share_page();
    if (request.target == PROTECTED_SHARE) return protected_share_page();
    // The program asks for the frame with the base address's "/" in front of the frame's own.
    if (path == "//fn" || path == "/fn") {
        // The query, with its "?", must equal the frame token exactly; a right path with a wrong
        // token gets a 404 rather than nothing.
        if (request.target.substr(path.size()) != "?" + frame_token_) return not_found();
        return frame_page();
    }
    if (path == "/ajaxm.php") return ajax(request);
    if (path == "/file/") {
        const std::string token = request.target.substr(path.size());
        // Both shares' tokens lead to the same place: the single download path on the HTTP host
        // with the one download token.
        if (token != plain_file_token_ && token != protected_file_token_) return not_found();
        return HttpServer::redirect(302, http_address_ + download_path() + "?t=" + download_token_);
    }
    return std::nullopt;
}

std::optional<ScriptedResponse> ShareSite::answer_plain(const ReceivedRequest& request) const {
    // Only the path is compared here. The method and token are checked inside download, so a wrong
    // token gets a 403 instead of falling through.
    if (path_of(request.target) != download_path()) return std::nullopt;
    return download(request);
}

ScriptedResponse ShareSite::plain_share_page() const {
    const std::string name = html_text(file_name_);
    // The iframe name is drawn anew on each request, while its src carries the fixed frame token
    // that the frame route checks.
    return page(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + name +
        " - 蓝奏云</title>\n<link href=\"/css/share.css\" rel=\"stylesheet\" type=\"text/css\">\n"
        "</head>\n<body>\n<div class=\"d\">\n<div class=\"b\"><span>" +
        name + "</span></div>\n<div class=\"n_box\">文件大小：" + size_text(file_size_) +
        "<br>上传时间：2026-12-01<br>分享用户：vokalin</div>\n"
        "<iframe class=\"ifr2\" name=\"" +
        random_number(1000000, 9999999) + "\" src=\"/fn?" + frame_token_ +
        "\" frameborder=\"0\" scrolling=\"no\"></iframe>\n</div>\n</body>\n</html>\n");
}

// The script posts to the file id with the ajax data as signs and sign_ as sign. ajax compares the
// body with exactly action, signs, sign, ves and websign in that order, without websignkey, so a
// client must build that body itself.
ScriptedResponse ShareSite::frame_page() const {
    return page(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>下载</title>\n"
        "<script type=\"text/javascript\" src=\"/js/jquery.js\"></script>\n</head>\n<body>\n"
        "<div id=\"go\"></div>\n<script type=\"text/javascript\">\n"
        "var ajaxdata = '" +
        ajax_data_ +
        "';\nvar pgs;\nvar wsk_sign = 'c';\nvar websignkey = 'bL3f';\n"
        "$.ajax({\n\ttype : 'post',\n\turl : '/ajaxm.php?file=" +
        file_id_ + "',\n\tdata : { 'action':'downprocess','signs':ajaxdata,'sign':'" + sign_ +
        "','websign':'','websignkey':websignkey,'ves':1 },\n\tdataType : 'json',\n"
        "\tsuccess:function(msg){\n\t\tif(msg.zt == '1'){\n"
        "\t\t\t$('#go').html('<a href=\"'+msg.dom+'/file/'+msg.url+'\" target=\"_blank\">"
        "普通下载</a>');\n\t\t}else{\n\t\t\t$('#go').html(msg.inf);\n\t\t}\n\t}\n});\n"
        "</script>\n</body>\n</html>\n");
}

// The protected page has no frame and no file id. Its POST goes to bare /ajaxm.php with
// protected_sign_, and the typed code is appended after "&p=".
ScriptedResponse ShareSite::protected_share_page() const {
    const std::string name = html_text(file_name_);
    return page(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + name +
        " - 蓝奏云</title>\n<script type=\"text/javascript\" src=\"/js/jquery.js\"></script>\n"
        "</head>\n<body>\n<div class=\"passwddiv\">\n<div class=\"passwddiv-tips\">请输入密码"
        "</div>\n<input type=\"text\" id=\"pwd\" class=\"passwdinput\" placeholder=\"密码\">\n"
        "<div class=\"passwddiv-btn\" id=\"sub\" onclick=\"down_p()\">提交</div>\n</div>\n"
        "<script type=\"text/javascript\">\nfunction down_p(){\n"
        "\tvar pwd = document.getElementById('pwd').value;\n\t$.ajax({\n\t\ttype : 'post',\n"
        "\t\turl : '/ajaxm.php',\n\t\tdata : 'action=downprocess&sign=" +
        protected_sign_ +
        "&p='+pwd,\n\t\tdataType : 'json',\n\t\tsuccess:function(msg){\n"
        "\t\t\tif(msg.zt == 1){ location.href = msg.dom + '/file/' + msg.url; }\n"
        "\t\t\telse{ alert(msg.inf); }\n\t\t}\n\t});\n}\n</script>\n</body>\n</html>\n");
}

// Slashes in dom and url are escaped as "\/". Once a client unescapes the JSON, dom + "/file/" +
// url gives https_address_ + "/file/?<token>", which answer_secure redirects.
std::string ShareSite::file_answer(const std::string& token) const {
    return "{\"zt\":1,\"dom\":" + json_text(https_address_, true) +
           ",\"url\":" + json_text(token, true) + ",\"inf\":" + json_text(file_name_) + "}";
}

// Checks run in a fixed order, each with its own refusal text: method, then target, then
// User-Agent and Referer, then the body. Any other target, such as a different file id, gets the
// share-cancelled refusal.
ScriptedResponse ShareSite::ajax(const ReceivedRequest& request) const {
    if (request.method != "POST") return refused("请求方式错误");
    // Both kinds of share expect the Referer to be the site root with its trailing slash, not the
    // share page.
    const std::string referer = https_address_ + "/";
    if (request.target == "/ajaxm.php?file=" + file_id_) {
        if (request.header("User-Agent") != PLAIN_AGENT || request.header("Referer") != referer) {
            return refused("请刷新，重试");
        }
        // The signs value is percent-encoded, so its leading "?" becomes %3F and base64's "+", "/"
        // and "=" become %2B, %2F and %3D. The body must match byte for byte, field order
        // included.
        const std::string expected = "action=downprocess&signs=" + percent_encoded(ajax_data_) +
                                     "&sign=" + sign_ + "&ves=1&websign=";
        if (request.body != expected) return refused("已超时，请刷新");
        return json_answer(file_answer(plain_file_token_));
    }
    if (request.target == "/ajaxm.php") {
        if (request.header("User-Agent") != PROTECTED_AGENT ||
            request.header("Referer") != referer) {
            return refused("请刷新，重试");
        }
        const std::string prefix = "action=downprocess&sign=" + protected_sign_ + "&p=";
        if (!request.body.starts_with(prefix)) return refused("已超时，请刷新");
        // The code is taken raw after "&p=" and is not percent-decoded. Anything that follows it,
        // such as another field, makes it differ from access_code.
        if (request.body.substr(prefix.size()) != options_.access_code) {
            return refused("密码不正确");
        }
        return json_answer(file_answer(protected_file_token_));
    }
    return refused("文件取消分享了");
}

// The order of checks decides the status a client sees: a POST gets 405 before the token is looked
// at, a wrong or missing token gets 403, and only a request that passes both meets the forced 404
// of download_error.
ScriptedResponse ShareSite::download(const ReceivedRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") {
        return error_page(405, "Method Not Allowed");
    }
    if (request.target != download_path() + "?t=" + download_token_) {
        return error_page(403, "Forbidden");
    }
    if (options_.download_error) return error_page(404, "Not Found");

    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"},
                        {"Content-Disposition", "attachment; filename=\"" + file_name_ + "\""}};
    // Accept-Ranges is sent only when ranges are honoured; with ignore_range it is left out and
    // every Range header is passed over.
    if (!options_.ignore_range) response.headers.emplace_back("Accept-Ranges", "bytes");
    std::uint64_t first = 0;
    std::uint64_t length = file_size_;
    const std::string asked = request.header("Range");
    if (const std::optional<ByteRange> range = byte_range(asked); range && !options_.ignore_range) {
        if (range->first >= file_size_) {
            ScriptedResponse unsatisfiable = error_page(416, "Range Not Satisfiable");
            unsatisfiable.headers.emplace_back("Content-Range",
                                               "bytes */" + std::to_string(file_size_));
            return unsatisfiable;
        }
        first = range->first;
        // An end past the file is clamped. On 1000 bytes, "bytes=900-5000" gives last 999, length
        // 100 and "bytes 900-999/1000"; "bytes=500-" gives 500-999, length 500.
        const std::uint64_t last = std::min(range->last.value_or(file_size_ - 1), file_size_ - 1);
        length = last - first + 1;
        response.status = 206;
        response.reason = "Partial Content";
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(last) + "/" +
                                                           std::to_string(file_size_));
    }
    // The body is the slice of the file starting at first and length bytes long. Without a usable
    // range, that is the whole file and no status is set here.
    response.body_file = ScriptedResponse::FilePart{options_.update_file.string(), first, length};
    // The cut applies to whole and partial answers alike, after the headers already state the full
    // length.
    if (options_.truncate_download) response.drop_after_body_bytes = *options_.truncate_download;
    return response;
}

}  // namespace vokalin::services

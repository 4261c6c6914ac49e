/*
 * Runs two local servers, plain HTTP and HTTPS, that stand in for the program's remote services,
 * and answers every request through one handler per server. The constructor fixes random
 * identifiers and tokens for the run, builds or takes the configuration text, converts copies to
 * GBK where needed, and signs the update file when one is configured. Plain requests are routed
 * first by Host header, with the space subdomain going to the directory site, and then by path;
 * when a share site exists it gets the first chance on each server. The directory site is a chain:
 * form page, login returning a token, directory listing setting a session cookie, file listing
 * needing both, then the download.
 */
#include "services/remote_services.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "services/config_document.h"
#include "services/gbk_text.h"
#include "services/web_pieces.h"
#include "update/update_signature.h"

namespace vokalin::services {
namespace {

constexpr std::string_view LOGIN_USER_AGENT =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3947.100 Safari/537.36";
constexpr std::string_view SESSION_COOKIE = "ASP.NET_SessionId";
constexpr std::string_view DIRECTORY_NAME = "某某软件更新";
constexpr std::string_view FILE_NAME = "Vokalin基础版.txt";

// A hidden form value in the manner of ASP.NET: Base64 that always holds
// "+", "/" and a trailing "=".
std::string hidden_field_value(std::size_t random_groups) {
    // 3n random bytes plus 8 more leave 2 bytes over a multiple of 3, so the Base64 always ends in
    // exactly one "="; the fixed six bytes start on a 3-byte boundary and so always encode to the
    // same eight characters. For n = 1: 11 bytes give 16 characters.
    return base64(random_bytes(3 * random_groups) + "\xFB\xEF\xBE\xFF\xFF\xFF" + random_bytes(2));
}

bool has_cookie(const ReceivedRequest& request, std::string_view name, std::string_view value) {
    // Looks for an exact "name=value" pair in any Cookie header line, whose name is compared
    // through lower(), splitting each line on ";" and trimming spaces; "a=12" does not match a
    // wanted "a=1".
    const std::string wanted = std::string(name) + "=" + std::string(value);
    for (const std::string& line : request.header_lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != "cookie") continue;
        std::string_view rest = std::string_view(line).substr(colon + 1);
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
            if (pair == wanted) return true;
            // With no further ";" this was the last pair and the empty view ends the loop; a
            // trailing ";" yields an empty pair that matches nothing.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return false;
}

std::string size_text(std::size_t bytes) {
    // Rounds up to whole kilobytes: 0 bytes gives "0 KB", 1 and 1024 give "1 KB", 1025 gives "2
    // KB".
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

}  // namespace

RemoteServices::RemoteServices(ServicesOptions options)
    : options_(std::move(options)),
      http_(std::make_unique<HttpServer>(HttpServer::Scheme::http, options_.http_port)),
      https_(std::make_unique<HttpServer>(HttpServer::Scheme::https, options_.https_port)) {
    // Nothing reads the records here; keep memory flat over a long run.
    http_->set_record_limit(0);
    https_->set_record_limit(0);

    // Fixed for the life of the object, so the form page, the expected login body and the listings
    // agree across requests; a restart invalidates every earlier token, cookie and link.
    view_state_ = hidden_field_value(40);
    view_state_generator_ = hidden_field_value(1);
    event_validation_ = hidden_field_value(20);
    token_ = random_hex(32);
    session_cookie_ = random_hex(24);
    directory_id_ = random_number(1000000, 9999999);
    file_id_ = random_hex(32);
    other_file_id_ = random_hex(32);
    share_id_ = random_hex(32);
    note_id_ = random_hex(32);

    DocumentSettings settings;
    // An explicit --latest wins; otherwise "3.10" when an update file is served and "3.00" when
    // not.
    settings.latest_version = options_.latest_version.value_or(options_.update ? "3.10" : "3.00");
    settings.official_site = http_address() + "/";
    settings.update_address = https_address() + "/s/vokalin," + http_address() + "/baidu/share,";
    if (options_.update) {
        share_site_ =
            std::make_unique<ShareSite>(*options_.update, https_address(), http_address());
        // A comma-separated list: the share site's plain share, the local share page, then either
        // the protected share with "-$MM$-" and the access code, or a bare comma.
        settings.update_address =
            share_site_->plain_share() + "," + http_address() + "/baidu/share," +
            (options_.protected_share
                 ? share_site_->protected_share() + "-$MM$-" + share_site_->access_code()
                 : ",");
        std::string error;
        // Signs with --signed-version when given, else with the advertised latest version, so the
        // two may differ; an empty signature means failure, with the reason left in error.
        settings.update_signature =
            sign_update_file(options_.signing_key, options_.update->update_file,
                             options_.signed_version.value_or(settings.latest_version), error);
        if (settings.update_signature.empty()) {
            throw std::runtime_error("cannot sign the update file: " + error);
        }
        if (options_.bad_signature) {
            // Still 128 hex digits, but not the file's.
            char& digit = settings.update_signature[10];
            digit = digit == '0' ? '1' : '0';
        }
    }
    std::string directory_text;
    // A given document serves as primary, directory and note text alike; otherwise each role gets
    // its own built-in text.
    if (options_.document) {
        primary_copy_ = *options_.document;
        directory_text = *options_.document;
        note_copy_ = note_content(*options_.document);
    } else {
        primary_copy_ = built_in_document(settings, "primary");
        directory_text = built_in_document(settings, "directory");
        note_copy_ = note_content(built_in_document(settings, "note"));
    }
    // The directory download is always GBK, so text that is not UTF-8 stops construction; the
    // primary copy is converted only with --gbk-primary, matching the charset answer_plain then
    // declares.
    const std::optional<std::string> directory_gbk = utf8_to_gbk(directory_text);
    if (!directory_gbk) throw std::runtime_error("the document is not UTF-8 text");
    directory_copy_ = *directory_gbk;
    if (options_.gbk_primary) {
        const std::optional<std::string> primary_gbk = utf8_to_gbk(primary_copy_);
        if (!primary_gbk) throw std::runtime_error("the document is not UTF-8 text");
        primary_copy_ = *primary_gbk;
    }

    // Installed last: until here the servers are listening but have no routes and answer 404, so
    // no request reaches half-built state.
    http_->set_handler([this](const ReceivedRequest& request) { return answer(request, false); });
    https_->set_handler([this](const ReceivedRequest& request) { return answer(request, true); });
}

std::string RemoteServices::http_address() const {
    return "http://" + http_->host_and_port();
}

std::string RemoteServices::https_address() const {
    return "https://" + https_->host_and_port();
}

std::vector<std::pair<std::string, std::string>> RemoteServices::assignments() const {
    return {
        {"VOKALIN_CONNECTIVITY_URL", http_address() + "/generate_204"},
        {"VOKALIN_CONFIG_URL", http_address() + "/raw/main/vokalin.txt"},
        {"VOKALIN_SPACE_NAME", options_.space},
        {"VOKALIN_DIRECTORY_DOMAIN", ".localhost:" + std::to_string(http_->port())},
        {"VOKALIN_DIRECTORY_LISTING_HOST", http_->host_and_port()},
        {"VOKALIN_NOTE_SHARE_URL", http_address() + "/s/" + share_id_},
        {"VOKALIN_NOTE_API_HOST", https_->host_and_port()},
        {"VOKALIN_CLOUD_DISK_BASE", https_address() + "/"},
        {"VOKALIN_CLOUD_DISK_AJAX", https_address() + "/ajaxm.php"},
        {"VOKALIN_SUPPORT_NUMBER", "10001"},
    };
}

ScriptedResponse RemoteServices::answer(const ReceivedRequest& request, bool secure) const {
    ScriptedResponse response = secure ? answer_secure(request) : answer_plain(request);
    // In verbose mode each request gets one stderr line: scheme, method, Host followed by target,
    // and the status chosen.
    if (options_.verbose) {
        std::fprintf(stderr, "%s %s %s%s -> %d\n", secure ? "https" : "http",
                     request.method.c_str(), request.header("Host").c_str(), request.target.c_str(),
                     response.status);
    }
    return response;
}

ScriptedResponse RemoteServices::answer_plain(const ReceivedRequest& request) const {
    const std::string host = lower(request.header("Host"));
    if (host == lower(options_.space) + ".localhost:" + std::to_string(http_->port())) {
        return answer_directory_site(request);
    }
    if (host != http_->host_and_port()) return not_found();

    if (share_site_) {
        if (std::optional<ScriptedResponse> response = share_site_->answer_plain(request)) {
            return *response;
        }
    }
    const std::string path = path_of(request.target);
    if (path == "/generate_204") {
        // --break connectivity turns the check into 503; --break primary below turns the
        // configuration file into 404.
        if (options_.break_connectivity) return error_page(503, "Service Unavailable");
        ScriptedResponse response;
        response.status = 204;
        response.reason = "No Content";
        return response;
    }
    if (path == "/raw/main/vokalin.txt") {
        if (options_.break_primary) return error_page(404, "Not Found");
        return page(primary_copy_,
                    options_.gbk_primary ? "text/plain; charset=gbk" : "text/plain; charset=utf-8");
    }
    if (path == "/f_ht/ajcx/ml.aspx") return directory_listing(request);
    if (path == "/f_ht/ajcx/wj.aspx") return file_listing(request);
    // Downloads need no sign-in, only the random file id handed out in the file listing.
    if (path == "/file/" + file_id_) return page(directory_copy_, "application/octet-stream");
    if (path == "/file/" + other_file_id_) {
        return page(*utf8_to_gbk("2026-11-20 基础版更新说明已经发布。\r\n"),
                    "application/octet-stream");
    }
    if (path == "/s/" + share_id_) {
        if (options_.break_note) {
            return page(
                "<html><head><meta charset=\"utf-8\"><title>分享的笔记</title></head>"
                "<body><p>该笔记已被分享者设为私密。</p></body></html>\n");
        }
        // The note share redirects to the HTTPS server with the note id; --break note answers 200
        // with a page and no redirect instead.
        return HttpServer::redirect(302, https_address() + "/noteshare?id=" + note_id_);
    }
    if (path == "/") {
        return page(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vokalin 官方网站</title>"
            "</head>\n<body><h1>Vokalin</h1><p>免费的文字转语音工具：输入文字，选择发音人，"
            "按下播放/保存即可朗读并保存。</p></body></html>\n");
    }
    if (path == "/baidu/share") {
        return page(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vokalin 网盘分享"
            "</title></head>\n<body><p>Vokalin基础版.exe</p><p>请使用在线更新下载。</p>"
            "</body></html>\n");
    }
    return not_found();
}

ScriptedResponse RemoteServices::answer_directory_site(const ReceivedRequest& request) const {
    // Only an exact GET of "/" shows the form; "/?x" or a HEAD gets 404, while /login.aspx with
    // any query goes to login.
    if (request.method == "GET" && request.target == "/") {
        return page(
            "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head><meta "
            "charset=\"utf-8\" /><title>" +
            options_.space +
            " - 网盘目录</title></head>\n<body>\n<form method=\"post\" action=\"./login.aspx?d=" +
            options_.space +
            "\" id=\"form1\">\n<div class=\"aspNetHidden\">\n"
            "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"" +
            view_state_ +
            "\" />\n</div>\n<div class=\"aspNetHidden\">\n"
            "<input type=\"hidden\" name=\"__VIEWSTATEGENERATOR\" id=\"__VIEWSTATEGENERATOR\" "
            "value=\"" +
            view_state_generator_ +
            "\" />\n"
            "<input type=\"hidden\" name=\"__EVENTVALIDATION\" id=\"__EVENTVALIDATION\" "
            "value=\"" +
            event_validation_ +
            "\" />\n</div>\n<div class=\"dl\">\n"
            "<span>访问密码：</span><input name=\"teqtbz\" type=\"password\" id=\"teqtbz\" />\n"
            "<span>验证码：</span><input name=\"te_yzm\" type=\"text\" id=\"te_yzm\" />\n"
            "<input type=\"submit\" name=\"b_dl\" value=\"登陆\" id=\"b_dl\" />\n"
            "</div>\n</form>\n</body>\n</html>\n");
    }
    if (path_of(request.target) == "/login.aspx") return login(request);
    return not_found();
}

std::string RemoteServices::expected_login_form() const {
    // The login body must equal this byte for byte: field order, percent-encoding of the hidden
    // values, empty teqtbz and te_yzm and the fixed b_dl value; an equivalent but differently
    // encoded body fails.
    return "__VIEWSTATE=" + percent_encoded(view_state_) +
           "&__VIEWSTATEGENERATOR=" + percent_encoded(view_state_generator_) +
           "&__EVENTVALIDATION=" + percent_encoded(event_validation_) +
           "&teqtbz=&te_yzm=&b_dl=%E7%99%BB%E9%99%86";
}

ScriptedResponse RemoteServices::login(const ReceivedRequest& request) const {
    // All four checks must hold; a failure still answers 200 with an alert page. Success hands out
    // token_ as _dlmm, the value both listing targets must carry.
    const bool accepted =
        request.method == "POST" && request.target == "/login.aspx?d=" + options_.space &&
        request.header("User-Agent") == LOGIN_USER_AGENT && request.body == expected_login_form();
    if (!accepted) {
        return page(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>登陆</title></head>"
            "<body><script>alert('访问密码错误或页面已过期，请刷新后重试。');</script></body>"
            "</html>\n");
    }
    return page(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>" + options_.space +
        "</title>\n<script type=\"text/javascript\">\nvar pz = {_dlmc:'" + options_.space +
        "',_dlmm:'" + token_ +
        "',_mlbh:'0',_px:'1'};\n</script></head>\n<body><div id=\"ml\"></div></body></html>\n");
}

ScriptedResponse RemoteServices::directory_listing(const ReceivedRequest& request) const {
    // Only this exact target counts as signed in, parameter order included, so an extra or
    // reordered parameter fails; both outcomes set the session cookie.
    const bool signed_in = request.method == "GET" &&
                           request.target == "/f_ht/ajcx/ml.aspx?cz=ml_dq&_dlmc=" + options_.space +
                                                 "&_dlmm=" + token_;
    ScriptedResponse response;
    if (!signed_in) {
        response = page("<div class=\"ml-top\">{\"zt\":\"0\",\"msg\":\"请重新登陆\"}</div>\n");
    } else {
        // directory_id_ is drawn from 1000000 to 9999999, so both neighbours stay positive; for
        // 1234567 they are 1234250 and 1234612.
        const std::string other = std::to_string(std::stoi(directory_id_) - 317);
        const std::string third = std::to_string(std::stoi(directory_id_) + 45);
        response = page(
            "<div class=\"ml-top\">{\"zt\":\"1\",\"zxrs\":\"3\",\"dqml\":\"0\"}</div>\n"
            "<ul class=\"ml-box\">\n"
            "<li class=\"ml\" id=\"ml_" +
            other +
            "\" data-sj=\"2024-03-01\">"
            "<span class=\"mc\">使用教程</span><span class=\"sm\">3个文件</span></li>\n"
            "<li class=\"ml\" id=\"ml_" +
            directory_id_ +
            "\" data-sj=\"2026-11-20\">"
            "<span class=\"mc\">" +
            std::string(DIRECTORY_NAME) +
            "</span><span class=\"sm\">2个文件</span></li>\n"
            "<li class=\"ml\" id=\"ml_" +
            third +
            "\" data-sj=\"2025-07-15\">"
            "<span class=\"mc\">用户反馈</span><span class=\"sm\">0个文件</span></li>\n"
            "</ul>\n");
    }
    response.headers.emplace_back(
        "Set-Cookie", std::string(SESSION_COOKIE) + "=" + session_cookie_ + "; path=/; HttpOnly");
    return response;
}

ScriptedResponse RemoteServices::file_listing(const ReceivedRequest& request) const {
    // Needs the token in the target and the session cookie set by the directory listing, so a
    // client must fetch the listing first.
    const bool signed_in = request.method == "GET" &&
                           request.target == "/f_ht/ajcx/wj.aspx?cz=dq&mlbh=" + directory_id_ +
                                                 "&wjpx=1&_dlmc=" + options_.space +
                                                 "&_dlmm=" + token_ &&
                           has_cookie(request, SESSION_COOKIE, session_cookie_);
    if (!signed_in) {
        return page(
            "<div class=\"wj-top\">{\"zt\":\"0\",\"msg\":\"会话已过期，请重新登陆\"}</div>\n");
    }
    std::string entries =
        "<li class=\"wj\" id=\"wj_" + directory_id_ + "01" +
        "\"><a class=\"mc\" href=\"javascript:;\" data-url=\"" + http_address() + "/file/" +
        other_file_id_ +
        "\">更新日志.txt</a><span class=\"dx\">1 KB</span><span class=\"sj\">2026-11-20</span>"
        "</li>\n";
    // --break directory leaves out the main file and lowers the count to 1; its listed size is the
    // GBK copy's, rounded up by size_text.
    if (!options_.break_directory) {
        entries += "<li class=\"wj\" id=\"wj_" + directory_id_ + "02" +
                   "\"><a class=\"mc\" href=\"javascript:;\" data-url=\"" + http_address() +
                   "/file/" + file_id_ + "\">" + std::string(FILE_NAME) +
                   "</a><span class=\"dx\">" + size_text(directory_copy_.size()) +
                   "</span><span class=\"sj\">2026-11-20</span></li>\n";
    }
    return page("<div class=\"wj-top\">{\"zt\":\"1\",\"wjs\":\"" +
                std::string(options_.break_directory ? "1" : "2") +
                "\"}</div>\n<ul class=\"wj-box\">\n" + entries + "</ul>\n");
}

ScriptedResponse RemoteServices::answer_secure(const ReceivedRequest& request) const {
    if (lower(request.header("Host")) != https_->host_and_port()) return not_found();
    if (share_site_) {
        if (std::optional<ScriptedResponse> response = share_site_->answer_secure(request)) {
            return *response;
        }
    }
    const std::string path = path_of(request.target);
    // The whole target must be exactly "/noteshare?id=" plus note_id_, so extra parameters or
    // another id get 404.
    if (path == "/noteshare" && request.target == "/noteshare?id=" + note_id_) {
        return page(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vokalin软件信息</title>"
            "</head><body><div id=\"note\" data-id=\"" +
            note_id_ + "\"></div></body></html>\n");
    }
    if (path == "/yws/api/note/" + note_id_) {
        // modifyTime is taken per request, so repeated fetches differ; id and content go through
        // json_text.
        const std::string body =
            "{\"id\":" + json_text(note_id_) +
            ",\"title\":\"Vokalin软件信息.note\",\"content\":" + json_text(note_copy_) +
            ",\"createTime\":1732060800,\"modifyTime\":" + std::to_string(std::time(nullptr)) +
            ",\"viewCount\":2817,\"shared\":true}";
        return page(body, "application/json;charset=UTF-8");
    }
    // Any other id under the API path gets a JSON 404 instead of the plain not-found page.
    if (path.starts_with("/yws/api/note/")) {
        ScriptedResponse response = page("{\"error\":\"50104\",\"message\":\"note not found\"}",
                                         "application/json;charset=UTF-8");
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    return not_found();
}

}  // namespace vokalin::services

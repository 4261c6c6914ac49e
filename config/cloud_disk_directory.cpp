/*
 * Reads a cloud-disk space over HTTP by searching its pages' text. cloud_disk_login fetches the
 * space's home page for its hidden form fields and posts them with the password, then takes the
 * access token from the answer. cloud_disk_find_file lists the directories, finds a directory by
 * name, lists its files and returns one file's address. Each listing carries the session's name,
 * token and cookies, and the cookies the service sends back are kept in the session between the
 * two listings. Every request keeps the start-up limits.
 */
#include "config/cloud_disk_directory.h"

#include <vector>

#include "config/start_up_limits.h"
#include "net/key_value_list.h"
#include "net/url_encode.h"
#include "net/web_request.h"
#include "platform/deployment.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

using platform::Deployment;
using platform::deployment_value;

constexpr char USER_AGENT[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3947.100 Safari/537.36";

std::string as_text(const Bytes& body) {
    return std::string(body.begin(), body.end());
}

// Gives the value of a named hidden field: the text after name" value=" up to the next double
// quote, URL-encoded for the form body. It is empty when the page lacks the field.
std::string hidden_field(const std::string& page, const std::string& name) {
    return url_encode(text_between(page, name + "\" value=\"", "\""), true, true);
}

// One listing request: the session's cookies go along and come back merged.
// Empty when the service did not answer.
std::string listing(DirectorySession& session, const std::string& address) {
    int status = 0;
    const Bytes body = web_request(address, {.request_cookies = &session.cookies,
                                             .status = &status,
                                             .timeout_seconds = START_UP_TIMEOUT_SECONDS,
                                             .total_timeout_ms = START_UP_TOTAL_MS,
                                             .max_answer_bytes = START_UP_ANSWER_BYTES});
    // Status 0 means no answer. Otherwise the body is converted between UTF-8 and GBK so that it
    // can be matched against the GBK names the caller passes.
    if (status == 0) return {};
    return as_text(convert_charset(body, "UTF-8", "GBK"));
}

std::string listing_address(const std::string& page, const std::string& query,
                            const DirectorySession& session) {
    // The name and token are appended as they are, without encoding. For page ml.aspx and query
    // cz=ml_dq, the address ends in "ml.aspx?cz=ml_dq&_dlmc=<space>&_dlmm=<token>".
    return "http://" + deployment_value(Deployment::DIRECTORY_LISTING_HOST) + "/f_ht/ajcx/" + page +
           "?" + query + "&_dlmc=" + session.space_name + "&_dlmm=" + session.dlmm;
}

const std::string* first_containing(const std::vector<std::string>& entries,
                                    const std::string& name) {
    // Returns a pointer into entries, which stays valid only while that vector is not changed.
    for (const std::string& entry : entries) {
        if (contains_text(entry, name)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::string cloud_disk_login(const std::string& space_name, const std::string& password) {
    const std::string host = space_name + deployment_value(Deployment::DIRECTORY_DOMAIN);
    int status = 0;
    const std::string page =
        as_text(web_request("http://" + host + "/", {.status = &status,
                                                     .timeout_seconds = START_UP_TIMEOUT_SECONDS,
                                                     .total_timeout_ms = START_UP_TOTAL_MS,
                                                     .max_answer_bytes = START_UP_ANSWER_BYTES}));
    // A space that does not answer is not asked a second time.
    if (status == 0) return {};

    // The three hidden fields read from the home page are sent back with the password and an empty
    // te_yzm field.
    KeyValueList form;
    form.add("__VIEWSTATE", hidden_field(page, "__VIEWSTATE"));
    form.add("__VIEWSTATEGENERATOR", hidden_field(page, "__VIEWSTATEGENERATOR"));
    form.add("__EVENTVALIDATION", hidden_field(page, "__EVENTVALIDATION"));
    form.add("teqtbz", password);
    form.add("te_yzm", "");
    form.add("b_dl", "%E7%99%BB%E9%99%86");
    KeyValueList header_list;
    header_list.add("user-agent", USER_AGENT);
    std::string headers = header_list.to_headers();

    const std::string answer = as_text(web_request("http://" + host + "/login.aspx?d=" + space_name,
                                                   {.method = 1,
                                                    .body_text = form.to_form(),
                                                    .headers = &headers,
                                                    .timeout_seconds = START_UP_TIMEOUT_SECONDS,
                                                    .total_timeout_ms = START_UP_TOTAL_MS,
                                                    .max_answer_bytes = START_UP_ANSWER_BYTES}));
    // The token is the text between "_dlmm:'" and the next "',". It is empty when the answer lacks
    // it, which includes a post that got no answer.
    return text_between(answer, "_dlmm:'", "',");
}

std::string cloud_disk_find_file(DirectorySession& session, const std::string& directory_name,
                                 const std::string& file_name, std::string& figure) {
    const std::string directories =
        listing(session, listing_address("ml.aspx", "cz=ml_dq", session));
    // figure is set from the directory listing even when nothing is found afterwards.
    figure = text_between(directories, "zxrs\":", ",");
    std::vector<std::string> entries;
    all_between(directories, "li", "/li", entries);
    const std::string* directory = first_containing(entries, directory_name);
    if (directory == nullptr) return {};
    // The directory's number is the text after "ml_" up to the next double quote. Without it the
    // file listing cannot be requested.
    const std::string id = text_between(*directory, "ml_", "\"");
    if (id.empty()) return {};

    const std::string files =
        listing(session, listing_address("wj.aspx", "cz=dq&mlbh=" + id + "&wjpx=1", session));
    all_between(files, "li", "/li", entries);
    const std::string* file = first_containing(entries, file_name);
    if (file == nullptr) return {};
    std::string address = text_between(*file, "href=\"", "\"");
    // An entry whose href is "javascript:;" carries its address in data-url instead.
    if (address == "javascript:;") address = text_between(*file, "data-url=\"", "\"");
    return address;
}

}  // namespace vokalin

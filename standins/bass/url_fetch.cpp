/*
 * Downloads a URL whole into memory through libcurl, which is loaded with dlopen on first use.
 * on_body appends each piece to a Download shared through CURLOPT_WRITEDATA and passes it to the
 * caller's optional callback as it arrives. A last callback with null data and length 0 follows
 * every transfer. A non-zero offset asks for the rest of the resource, and the body is cut down
 * when the server answers with all of it.
 */
#include "standins/bass/url_fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace vokalin::bass {
namespace {

// 512 << 20 = 536,870,912 bytes.
constexpr std::size_t MAX_BODY = std::size_t{512} << 20;

struct Download {
    std::vector<std::uint8_t> body;
    bass_download_proc proc = nullptr;
    void* user = nullptr;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t n = size * count;
    // Returning a count other than n makes libcurl end the transfer with an error, so too_large
    // always comes with a result other than CURLE_OK.
    if (download->body.size() + n > MAX_BODY) {
        download->too_large = true;
        return 0;
    }
    download->body.insert(download->body.end(), data, data + n);
    // The callback sees the bytes before the transfer's outcome is known.
    if (download->proc && n > 0)
        download->proc(data, static_cast<std::uint32_t>(n), download->user);
    return n;
}

// libcurl and everything it needs are loaded by the first URL stream, not
// with the library: most programs never open one.
struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_cleanup) easy_cleanup;
};

const Curl* curl_library() {
    // A function-local static is initialised once, even with concurrent callers. A failed load is
    // kept as nullptr, so loading is never tried again.
    static const Curl* const loaded = []() -> const Curl* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        // Static so that the returned pointer outlives the lambda; the library handle stays open
        // for the program's life.
        static Curl c{};
        bool complete = true;
        // Casts each dlsym result to the member's own pointer type; one missing symbol makes the
        // whole load fail.
        auto bind = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            complete = complete && function != nullptr;
        };
        bind(c.global_init, "curl_global_init");
        bind(c.easy_init, "curl_easy_init");
        bind(c.easy_setopt, "curl_easy_setopt");
        bind(c.easy_perform, "curl_easy_perform");
        bind(c.easy_getinfo, "curl_easy_getinfo");
        bind(c.easy_cleanup, "curl_easy_cleanup");
        // curl_global_init runs once, inside the static initialisation.
        if (!complete || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> fetch_url(const std::string& url, std::uint32_t offset,
                                                   bass_download_proc proc, void* user) {
    const Curl* lib = curl_library();
    if (!lib) return std::nullopt;
    const auto curl_easy_setopt = lib->easy_setopt;
    const auto curl_easy_getinfo = lib->easy_getinfo;

    CURL* curl = lib->easy_init();
    if (!curl) return std::nullopt;
    Download download;
    download.proc = proc;
    download.user = user;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // The same protocols bound redirects, so a redirect cannot move to any other scheme.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    // Without signals, libcurl's timeouts cannot interrupt other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // give up on a server that stops sending for 30 s
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // An HTTP status of 400 or above makes easy_perform fail.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (offset > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{offset});
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    const CURLcode result = lib->easy_perform(curl);
    long status = 0;
    // The status is read before cleanup frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib->easy_cleanup(curl);
    // The end is signalled before the result is checked, so failures get it too.
    if (proc) proc(nullptr, 0, user);
    if (result != CURLE_OK || download.too_large) return std::nullopt;
    // With offset 1000 and a 5000-byte body, the first 1000 bytes are dropped and 4000 are kept;
    // an 800-byte body gives std::nullopt.
    if (offset > 0 && status == 200) {
        // the server ignored the range and sent everything
        if (download.body.size() <= offset) return std::nullopt;
        download.body.erase(download.body.begin(), download.body.begin() + offset);
    }
    return std::move(download.body);
}

}  // namespace vokalin::bass

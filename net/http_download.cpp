/*
 * Downloads over HTTP as a pull stream on top of a curl multi handle driving one easy handle.
 * open() sets up the handles in a fresh State and drives the transfer until the final response's
 * headers are in; read() drives it further only while no unread body bytes remain. The curl
 * callbacks append header lines to header_block and body bytes to pending, and pump() turns curl's
 * completion message into finished and succeeded. close() frees every curl object and replaces
 * State, so a closed or reopened download starts from empty flags and buffers.
 */
#include "net/http_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "text/text_search.h"

namespace vokalin {

struct HttpDownload::State {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string agent;
    std::string header_block;
    bool headers_done = false;
    bool finished = false;
    bool succeeded = false;
    // Body bytes received but not yet read; small, since the transfer is only
    // driven while this is empty.
    std::vector<std::uint8_t> pending;
    // Offset of the first unread byte in pending; consumed bytes stay in the vector until all are
    // read, which avoids shifting the rest on each read.
    std::size_t pending_start = 0;

    std::size_t pending_size() const { return pending.size() - pending_start; }

    // Drives the transfer until something changes; false when it has ended.
    bool pump() {
        if (finished) return false;
        const std::size_t before = pending.size();
        const bool had_headers = headers_done;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            finished = true;
            return false;
        }
        int queued = 0;
        // Only a DONE message matters; succeeded comes from that transfer's result code.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                succeeded = message->data.result == CURLE_OK;
            }
        }
        // With nothing left running the transfer is treated as over even if no DONE message was
        // read.
        if (finished || running == 0) {
            finished = true;
            return false;
        }
        // Wait for the socket only when this round brought nothing.
        if (pending.size() == before && headers_done == had_headers) {
            // Waits up to a second for socket activity; this bounds how long a cancel or a give-up
            // takes to be noticed.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        return true;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        const std::size_t n = size * count;
        // Body bytes mean the final headers are in, even if on_header has not yet set the flag.
        self->headers_done = true;
        // Once every byte is read the buffer is emptied, so it holds little more than one
        // callback's data.
        if (self->pending_start == self->pending.size()) {
            self->pending.clear();
            self->pending_start = 0;
        }
        self->pending.insert(self->pending.end(), data, data + n);
        return n;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        const std::size_t n = size * count;
        const std::string_view line(data, n);
        // Every response of a redirect chain starts with its status line.
        if (starts_with_text(line, "HTTP/")) self->header_block.clear();
        self->header_block.append(line);
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            char* location = nullptr;
            curl_easy_getinfo(self->easy, CURLINFO_REDIRECT_URL, &location);
            // Interim 1xx answers and redirects curl will follow keep open() waiting; a 200, or a
            // 302 without a Location to follow, ends it.
            const bool followed = code >= 300 && code < 400 && location != nullptr;
            if (code >= 200 && !followed) self->headers_done = true;
        }
        return n;
    }
};

HttpDownload::HttpDownload() : state_(std::make_unique<State>()) {}

HttpDownload::~HttpDownload() {
    close();
}

bool HttpDownload::open(const std::string& url, const std::vector<std::string>& header_lines,
                        const std::string& agent) {
    // Closing first drops any earlier transfer, and cancelled_ is cleared for the new one.
    close();
    cancelled_ = false;
    static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    (void)initialised;
    State& s = *state_;
    s.multi = curl_multi_init();
    s.easy = curl_easy_init();
    if (s.multi == nullptr || s.easy == nullptr) {
        close();
        return false;
    }
    s.agent = agent;
    for (const std::string& line : header_lines) {
        s.headers = curl_slist_append(s.headers, line.c_str());
    }
    // Only the lines given: no Accept line of the client's own.
    s.headers = curl_slist_append(s.headers, "Accept:");
    CURL* h = s.easy;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // The system client this stands for does not check certificates either;
    // what is downloaded is checked against its signature instead.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    // An empty proxy forces a direct connection, whatever proxy the environment names.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, s.agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, s.headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
    if (curl_multi_add_handle(s.multi, h) != CURLM_OK) {
        close();
        return false;
    }
    // The empty loop body is intended: pump() does the work until the headers arrive or the
    // transfer ends.
    while (!s.headers_done && s.pump()) {
    }
    // Any status line counts as opened, a 404 included; the caller checks status() for the code.
    return status() != 0;
}

long HttpDownload::status() const {
    long code = 0;
    if (state_->easy != nullptr) curl_easy_getinfo(state_->easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::optional<std::int64_t> HttpDownload::content_length() const {
    // curl reports -1 when the response gave no length.
    curl_off_t length = -1;
    if (state_->easy == nullptr ||
        curl_easy_getinfo(state_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(length);
}

std::string HttpDownload::header_block() const {
    return state_->header_block;
}

std::size_t HttpDownload::read(std::uint8_t* buffer, std::size_t size) {
    State& s = *state_;
    if (s.easy == nullptr || size == 0) return 0;
    // Blocks, pumping, until data is pending, the download is cancelled, or the transfer ends;
    // asking for 4096 bytes with 10000 pending returns 4096 and advances pending_start.
    while (s.pending_size() == 0 && !cancelled_ && s.pump()) {
    }
    // A cancel returns 0 even when bytes are pending, and stays in force until the next open.
    if (cancelled_) return 0;
    const std::size_t n = std::min(size, s.pending_size());
    if (n > 0) std::memcpy(buffer, s.pending.data() + s.pending_start, n);
    s.pending_start += n;
    return n;
}

bool HttpDownload::completed() const {
    return state_->finished && state_->succeeded;
}

void HttpDownload::close() {
    State& s = *state_;
    // The easy handle is taken out of the multi handle before either is freed.
    if (s.multi != nullptr && s.easy != nullptr) curl_multi_remove_handle(s.multi, s.easy);
    if (s.easy != nullptr) curl_easy_cleanup(s.easy);
    if (s.multi != nullptr) curl_multi_cleanup(s.multi);
    if (s.headers != nullptr) curl_slist_free_all(s.headers);
    // A fresh State resets every flag, buffer and handle pointer, so status() and read() see a
    // closed download.
    state_ = std::make_unique<State>();
}

}  // namespace vokalin

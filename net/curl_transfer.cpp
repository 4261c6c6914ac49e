/*
 * Runs one HTTP/1.1 exchange over a libcurl easy handle: perform() copies a CurlExchange into
 * handle options, runs the transfer, and gathers the status, body and final header lines into a
 * CurlOutcome. A Receiver shared by the body and header callbacks collects the bytes and counts
 * them against one size limit. A thread-local flag, installed by GiveUpWhenSet, stops a call
 * before it starts and is polled by curl's progress callback while a transfer runs. A process-wide
 * curl share object holds the cookies of every exchange that asks for the shared store, and
 * clear_shared_cookie_store empties it. collect_set_cookies works on header text alone.
 */
#include "net/curl_transfer.h"

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <new>

#include "net/header_utils.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

// The static's initialiser runs only on the first call, and C++ runs it exactly once even when
// threads call at the same time, so curl_global_init is done once per process.
void initialise_curl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    (void)initialised;
}

// The shared cookie store; it lives as long as the process.
class SharedStore {
  public:
    // Created on first use; share() may still be null when curl_share_init failed, and every
    // caller checks for that before attaching it.
    static SharedStore& instance() {
        static SharedStore store;
        return store;
    }
    CURLSH* share() const { return share_; }

  private:
    SharedStore() {
        share_ = curl_share_init();
        if (share_ == nullptr) return;
        // The lock callbacks and the user data must be set before cookies are shared, because curl
        // calls them from then on, whichever thread's handle touches the store.
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedStore::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedStore::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // Each kind of shared data has its own mutex, so handles on different threads take turns on
    // the cookie store without blocking other kinds.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedStore*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedStore*>(self)->mutexes_[index(data)].unlock();
    }
    // A kind beyond the array falls back to slot 0, which keeps the index inside mutexes_.
    static std::size_t index(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// One Receiver serves both callbacks, so the limit counts header and body bytes together: with a
// limit of 1000, 300 header bytes and then an 800-byte body chunk reach 1100 and end the transfer.
struct Receiver {
    CurlOutcome* outcome;
    std::size_t limit = 0;  // 0: none
    std::size_t received = 0;
    bool out_of_memory = false;
    bool too_large = false;

    // Counts n more bytes; false once the answer has outgrown the limit.
    bool take(std::size_t n) {
        received += n;
        // too_large stays set once reached, so every later callback also refuses its data.
        too_large = too_large || (limit > 0 && received > limit);
        return !too_large;
    }
};

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than offered makes curl stop the transfer with a write error.
    if (!receiver->take(n)) return 0;  // ends the transfer
    try {
        receiver->outcome->body.insert(receiver->outcome->body.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        receiver->out_of_memory = true;
        return 0;  // ends the transfer
    }
    return n;
}

// curl hands over one header line per call, with its CR LF; the line ending is cut before the line
// is stored.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    if (!receiver->take(n)) return 0;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
        // Each response of a redirect chain (and of a proxy tunnel) starts
        // with its status line; only the last one is kept.
        if (starts_with_text(line, "HTTP/")) receiver->outcome->header_lines.clear();
        // The blank line that ends each header section is not stored.
        if (!line.empty()) receiver->outcome->header_lines.emplace_back(line);
    } catch (const std::bad_alloc&) {
        receiver->out_of_memory = true;
        return 0;
    }
    return n;
}

// Thread-local, so a GiveUpWhenSet affects only the transfers of the thread that created it; null
// means no flag is in force.
thread_local const std::atomic<bool>* give_up_flag = nullptr;

int check_give_up(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes curl abort the transfer.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

bool has_line_named(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        // Both names are lowered, so "content-type" matches "Content-Type".
        if (ascii_lower(header_name(line)) == ascii_lower(name)) return true;
    }
    return false;
}

// Owns a curl_slist; a failed append leaves the old list in place, so the destructor still frees
// every line appended so far.
class HeaderList {
  public:
    ~HeaderList() { curl_slist_free_all(list_); }
    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        if (grown == nullptr) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

}  // namespace

CurlTransfer::CurlTransfer() {
    initialise_curl();
    // handle_ may stay null; valid() reports this, and perform() then returns an empty outcome.
    handle_ = curl_easy_init();
}

CurlTransfer::~CurlTransfer() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

// The flag in force before is kept and put back by the destructor, so nested guards restore each
// other in reverse order.
GiveUpWhenSet::GiveUpWhenSet(const std::atomic<bool>* flag) : previous_(give_up_flag) {
    if (flag != nullptr) give_up_flag = flag;
}

GiveUpWhenSet::~GiveUpWhenSet() {
    give_up_flag = previous_;
}

CurlOutcome CurlTransfer::perform(const CurlExchange& exchange) {
    CurlOutcome outcome;
    // An empty outcome has completed false and status 0.
    if (handle_ == nullptr) return outcome;
    // The flag is read once here; a guard created on this thread while the transfer runs does not
    // reach it.
    const std::atomic<bool>* give_up = give_up_flag;
    if (give_up != nullptr && *give_up) return outcome;
    CURL* h = handle_;
    Receiver receiver{&outcome, exchange.max_answer_bytes};

    curl_easy_setopt(h, CURLOPT_URL, exchange.url.c_str());
    // Both the first URL and any redirect target are limited to http and https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps curl from using signals for its timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receive_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &receive_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiver);

    // The program talks to file-sharing and note sites whose certificates it
    // cannot vouch for and that it only scrapes for public data; like the
    // system clients it stands in for, it accepts any certificate.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);

    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, exchange.follow_redirects ? 1L : 0L);
    // A redirect chain longer than 10 ends the transfer with an error.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);

    // A silent peer: curl gives up when fewer than 1 byte per second travelled
    // over the whole silence time, which is "no byte at all for that long".
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, exchange.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, exchange.silence_timeout_seconds);
    // A value of 0 leaves curl without an overall time limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, exchange.total_timeout_ms);
    if (give_up != nullptr) {
        // The progress callback is only installed when a flag exists; otherwise NOPROGRESS turns
        // progress callbacks off.
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_give_up);
        // curl's user data is a plain void pointer, so the const is cast away; check_give_up only
        // loads the flag.
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(give_up));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    }

    // An empty proxy text means a direct connection, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, exchange.proxy.c_str());
    if (!exchange.proxy.empty()) {
        // An empty no-proxy list overrides any no_proxy setting in the environment, so every host
        // goes through the given proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        if (exchange.use_proxy_credentials) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, exchange.proxy_user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, exchange.proxy_password.c_str());
            // Basic goes out as the caller's own header line; the other
            // schemes answer a proxy's challenge.
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY & ~CURLAUTH_BASIC);
        }
    }
    if (exchange.use_server_credentials) {
        curl_easy_setopt(h, CURLOPT_USERNAME, exchange.server_user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, exchange.server_password.c_str());
        // CURLAUTH_ANY lets curl pick whichever scheme the server offers, Basic included.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!exchange.agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, exchange.agent.c_str());

    switch (exchange.cookies) {
        case CurlExchange::CookieStore::none:
            break;
        case CurlExchange::CookieStore::per_call:
            // An empty cookie file name turns on curl's cookie engine without reading any file.
            curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
            break;
        case CurlExchange::CookieStore::shared:
            if (CURLSH* share = SharedStore::instance().share()) {
                // With the share attached, cookies this handle receives or sends go through the
                // process-wide store under its locks.
                curl_easy_setopt(h, CURLOPT_SHARE, share);
            }
            curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
            break;
    }

    const std::string& verb = exchange.verb;
    // A POST with an empty body still sends one; another verb with an empty body, such as PUT,
    // falls through to a plain custom request.
    const bool sends_body = exchange.body && (verb == "POST" || !exchange.body->empty());
    // An empty vector's data() may be null, so an empty body gets this non-null pointer instead.
    static const char nothing[] = "";
    if (verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
        // Only verbs other than POST need naming: a named verb would also be
        // kept on the GET that follows a 301/302/303.
        if (verb != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
        const Bytes& body = *exchange.body;
        // The size is given explicitly, so curl sends exactly body.size() bytes, zero bytes
        // included, instead of measuring the data as a C string.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                         body.empty() ? nothing : reinterpret_cast<const char*>(body.data()));
    } else if (verb == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Only the caller's lines go out: curl's own Expect and form Content-Type
    // lines are switched off (a line ending in ":" removes curl's line).
    HeaderList headers;
    for (const std::string& line : exchange.header_lines) {
        // A line holding CR or LF is skipped, so a caller's text cannot add further header lines
        // to the request.
        if (line.find_first_of("\r\n") != std::string::npos) continue;
        // When a line cannot be added the exchange is not attempted, and the empty outcome is
        // returned.
        if (!headers.append(line)) return outcome;
    }
    // A bare "Expect:" stops curl adding its own Expect: 100-continue line to larger bodies.
    if (!has_line_named(exchange.header_lines, "Expect") && !headers.append("Expect:")) {
        return outcome;
    }
    // A bare "Content-Type:" stops curl sending its form-encoded type with a body.
    if (sends_body && !has_line_named(exchange.header_lines, "Content-Type") &&
        !headers.append("Content-Type:")) {
        return outcome;
    }
    HeaderList proxy_headers;
    for (const std::string& line : exchange.proxy_header_lines) {
        if (line.find_first_of("\r\n") != std::string::npos) continue;
        if (!proxy_headers.append(line)) return outcome;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // With separate headers, the lines above go only to the server and the proxy lines only in a
    // CONNECT request.
    curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxy_headers.get());

    const CURLcode result = curl_easy_perform(h);
    // Both callbacks stop a transfer by refusing data, so a CURLE_OK result alone does not prove
    // the whole answer was kept.
    outcome.completed = result == CURLE_OK && !receiver.out_of_memory && !receiver.too_large;
    long status = 0;
    // The status is read even when the transfer failed, so a partial answer can still report its
    // code.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
        outcome.status = status;
    }
    // The lists die with this frame; the handle must not point at them.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, nullptr);
    return outcome;
}

// A temporary handle is attached to the share so that "ALL" clears the shared cookies; without a
// share it only clears its own empty store.
void clear_shared_cookie_store() {
    initialise_curl();
    CURL* h = curl_easy_init();
    if (h == nullptr) return;
    if (CURLSH* share = SharedStore::instance().share()) curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(h);
}

// Only lines whose text before ": " is exactly "Set-Cookie" count; for example "Set-Cookie: a=1;
// Path=/" and "Set-Cookie: b=2" give "a=1; b=2".
std::string collect_set_cookies(const std::string& header_block, bool ignore_case) {
    std::string cookies;
    for (const std::string& line : split_on(header_block, "\r\n")) {
        if (text_before(line, ": ") != "Set-Cookie") continue;
        if (contains_text(line, ";")) {
            cookies += trim_blanks(text_between(line, "Set-Cookie:", ";"));
        } else {
            cookies += trim_blanks(replace_all(line, "Set-Cookie:", "", ignore_case));
        }
        cookies += "; ";
    }
    // Drops the "; " after the last pair.
    if (!cookies.empty()) cookies.resize(cookies.size() - 2);
    return cookies;
}

}  // namespace vokalin

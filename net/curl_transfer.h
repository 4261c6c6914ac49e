#pragma once

// One HTTP/1.1 exchange over libcurl, as both request engines need it: the
// verb, URL and header lines given, the body as raw bytes, and the header
// lines of the final response as they arrived.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

typedef void CURL;

namespace vokalin {

struct CurlExchange {
    std::string url;
    std::string verb = "GET";
    // "Name: value" lines sent in this order after the Host line.
    std::vector<std::string> header_lines;
    // Lines sent only to a proxy in a CONNECT request.
    std::vector<std::string> proxy_header_lines;
    // Sent as the request body when set (an empty body still counts for POST).
    std::optional<Bytes> body;
    std::string agent;  // empty: no agent of the client's own
    std::string proxy;  // "host:port"; empty: a direct connection
    std::string proxy_user, proxy_password;
    std::string server_user, server_password;
    bool use_proxy_credentials = false;
    bool use_server_credentials = false;
    bool follow_redirects = true;

    enum class CookieStore {
        none,      // cookies only as the header lines carry them
        per_call,  // cookies set during this exchange (redirects) are sent on
        shared,    // the process-wide store shared by every exchange that asks for it
    };
    CookieStore cookies = CookieStore::none;

    // Time allowed to resolve and connect; time without a single byte
    // travelling either way after which the exchange is given up.
    long connect_timeout_ms = 60000;
    long silence_timeout_seconds = 30;
    // Time allowed for the whole exchange, redirects included, however the
    // bytes trickle; 0: no limit beyond the two above.
    long total_timeout_ms = 0;
    // Most bytes of header lines and body the answers may bring, redirects
    // included; a bigger answer ends the exchange unfinished. 0: no limit.
    std::size_t max_answer_bytes = 0;
};

struct CurlOutcome {
    bool completed = false;  // the whole response arrived
    long status = 0;         // 0 when no status line arrived
    Bytes body;
    // Status line and header lines of the final response, without CR LF.
    std::vector<std::string> header_lines;
};

// An easy handle, created before the caller prepares its request so that a
// client that cannot be created changes nothing.
class CurlTransfer {
  public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    bool valid() const { return handle_ != nullptr; }
    CurlOutcome perform(const CurlExchange& exchange);

  private:
    CURL* handle_ = nullptr;
};

// While one lives, the exchanges its thread performs give up once the flag is
// set: one under way within about a second (as if the peer had gone silent),
// any later one at once. The start-up check is cancelled this way. A null flag
// leaves an enclosing one in force.
class GiveUpWhenSet {
  public:
    explicit GiveUpWhenSet(const std::atomic<bool>* flag);
    ~GiveUpWhenSet();
    GiveUpWhenSet(const GiveUpWhenSet&) = delete;
    GiveUpWhenSet& operator=(const GiveUpWhenSet&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// Forgets every cookie of the shared store.
void clear_shared_cookie_store();

// The name=value pairs of the "Set-Cookie" lines of a header block, joined by
// "; " in header order. ignore_case applies to removing the "Set-Cookie:" prefix
// of a line without attributes.
std::string collect_set_cookies(const std::string& header_block, bool ignore_case);

}  // namespace vokalin

/*
 * Exercises the URL splitting helpers, then inet_request against a local TestHttpServer that
 * records each request and replays scripted responses. Each test registers responses with on or
 * set_handler and calls inet_request with designated-initializer options. It then reads
 * last_request or request_count to check the request line, header order and body that went out,
 * and the body, cookies and raw headers that came back. The fixture clears the process-wide cookie
 * store before each test, because calls without request_cookies both read it and add to it. The
 * failure cases expect an empty body, never a partial one or a crash.
 */
#include "net/inet_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/test_http_server.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin {
namespace {

using testing::page;
using testing::ReceivedRequest;
using testing::RefusingPort;
using testing::ScriptedResponse;
using testing::TestHttpServer;
using Names = std::vector<std::string>;

// The cases fix the parsing rules. Scheme and host match case-insensitively and the host is
// lowercased. The path keeps its case, query and fragment, while a query right after the host
// stays part of the host. The port defaults to 80, or 443 for https. A non-numeric port gives 0,
// 99999 is returned unchecked, and an empty URL still yields port 80 and path "/".
TEST(UrlParts, HostPortAndPath) {
    struct Case {
        std::string url, host, host_and_port;
        long port;
        std::string path;
    };
    for (const Case& c : {
             Case{"example.com/a/b", "example.com", "example.com", 80, "/a/b"},
             Case{"HTTPS://WWW.Example.COM:8443/Path/File?Q=Abc#F", "www.example.com",
                  "www.example.com:8443", 8443, "/Path/File?Q=Abc#F"},
             Case{"Http://Host.CN", "host.cn", "host.cn", 80, "/"},
             Case{"https://a.b?x=1", "a.b?x=1", "a.b?x=1", 443, "/"},
             Case{"https://a.b/", "a.b", "a.b", 443, "/"},
             Case{"http://h/x", "h", "h", 80, "/x"},
             Case{"http://t:81/p", "t", "t:81", 81, "/p"},
             Case{"http://a.com:abc/", "a.com", "a.com:abc", 0, "/"},
             Case{"http://a.com:99999/", "a.com", "a.com:99999", 99999, "/"},
             Case{"", "", "", 80, "/"},
         }) {
        EXPECT_EQ(url_host(c.url), c.host) << c.url;
        EXPECT_EQ(url_host(c.url, true), c.host_and_port) << c.url;
        EXPECT_EQ(url_port(c.url), c.port) << c.url;
        EXPECT_EQ(url_path(c.url), c.path) << c.url;
    }
}

class InetRequest : public ::testing::Test {
  protected:
    // Clearing the shared cookie store here keeps one test's Set-Cookie answers out of the next
    // test's Cookie header; SharedStoreOnlyWithoutRequestCookies relies on starting empty.
    void SetUp() override { clear_inet_cookies(); }
    TestHttpServer server;
};

TEST_F(InetRequest, EmptyHeaderTextIsCompleted) {
    server.on("/p", page("hello"));
    std::string headers;
    // An empty header text is filled with defaults and written back. The copy holds only Accept,
    // Referer and Accept-Language, joined by CRLF with no trailing break; Host and User-Agent are
    // sent but not written back.
    const Bytes body = inet_request(server.url("/p"), {.headers = &headers});
    EXPECT_EQ(to_string(body), "hello");
    const ReceivedRequest r = server.last_request();
    EXPECT_EQ(r.request_line, "GET /p HTTP/1.1");
    EXPECT_EQ(r.header_names(),
              (Names{"Host", "User-Agent", "Accept", "Referer", "Accept-Language"}));
    EXPECT_EQ(r.header("Host"), server.host_and_port());
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    // Referer defaults to the request URL itself.
    EXPECT_EQ(r.header("Referer"), server.url("/p"));
    EXPECT_EQ(r.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(headers,
              "Accept: */*\r\nReferer: " + server.url("/p") + "\r\nAccept-Language: zh-cn");
}

TEST_F(InetRequest, VerbAndBody) {
    server.on("/v", page("ok"));
    struct Case {
        int method;
        std::string request_line, body, content_type;
    };
    // Method codes map 0 to GET, 1 to POST, 3 to PUT and 5 to DELETE, and unknown codes such as 9
    // and -1 fall back to GET. A GET drops body_text, only POST gets the form Content-Type by
    // default, and no case sends an Expect header.
    for (const Case& c : {
             Case{0, "GET /v HTTP/1.1", "", ""},
             Case{9, "GET /v HTTP/1.1", "", ""},
             Case{-1, "GET /v HTTP/1.1", "", ""},
             Case{1, "POST /v HTTP/1.1", "a=1&b=2", "application/x-www-form-urlencoded"},
             Case{3, "PUT /v HTTP/1.1", "a=1&b=2", ""},
             Case{5, "DELETE /v HTTP/1.1", "a=1&b=2", ""},
         }) {
        inet_request(server.url("/v"), {.method = c.method, .body_text = "a=1&b=2"});
        const ReceivedRequest r = server.last_request();
        EXPECT_EQ(r.request_line, c.request_line) << c.method;
        EXPECT_EQ(r.body, c.body) << c.method;
        EXPECT_EQ(r.header("Content-Type"), c.content_type) << c.method;
        EXPECT_EQ(r.header_count("Expect"), 0u) << c.method;
    }
}

TEST_F(InetRequest, CallerLinesWinOverDefaults) {
    server.on("/h", page("ok"));
    // The caller lines use lowercase names and a GBK-encoded value. Names are rewritten to
    // canonical case and replace the matching default, while the value bytes pass through
    // unchanged.
    std::string headers = "accept: text/html\r\nuser-agent: Probe/2\r\nX-Extra: " + gbk("中文");
    inet_request(server.url("/h"), {.method = 1, .headers = &headers});
    const ReceivedRequest r = server.last_request();
    EXPECT_EQ(r.header_count("Accept"), 1u);
    EXPECT_EQ(r.header("Accept"), "text/html");
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), "Probe/2");
    EXPECT_EQ(r.header("X-Extra"), gbk("中文"));
    // Caller lines keep their order right after Host, the remaining defaults follow, and the POST
    // adds Content-Type and Content-Length at the end.
    EXPECT_EQ(r.header_names(), (Names{"Host", "Accept", "User-Agent", "X-Extra", "Referer",
                                       "Accept-Language", "Content-Type", "Content-Length"}));
    // The 18 characters are the rewritten first line up to its CR, so the written-back text
    // carries the canonical "Accept" spelling.
    EXPECT_EQ(headers.substr(0, 18), "Accept: text/html\r");
}

TEST_F(InetRequest, RequestCookieLine) {
    server.on("/c", page("ok"));
    // The cookie text becomes the last header line. A value that already starts with "Cookie: " is
    // not prefixed twice, and an empty string sends no Cookie line.
    inet_request(server.url("/c"), {.request_cookies = "a=1; b=2"});
    EXPECT_EQ(server.last_request().header_lines.back(), "Cookie: a=1; b=2");
    inet_request(server.url("/c"), {.request_cookies = "Cookie: x=9"});
    EXPECT_EQ(server.last_request().header_lines.back(), "Cookie: x=9");
    inet_request(server.url("/c"), {.request_cookies = ""});
    EXPECT_EQ(server.last_request().header_count("Cookie"), 0u);
}

TEST_F(InetRequest, ResponseCookies) {
    server.on("/set", page("ok", {{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=2"}}));
    std::string cookies, raw;
    inet_request(server.url("/set"),
                 {.request_cookies = "", .response_cookies = &cookies, .response_headers = &raw});
    // Each Set-Cookie value is cut to its name=value part and joined with "; ". The raw headers
    // keep the status line, every original line and the closing blank line.
    EXPECT_EQ(cookies, "a=1; b=2");
    EXPECT_EQ(raw,
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"
              "Content-Length: 2\r\n\r\n");

    // For a name present in both, the response value wins (a=1 over a=0), and request-only names
    // such as c=3 are appended after it. With auto_merge_cookies false only the response's own
    // cookies come back.
    inet_request(server.url("/set"), {.request_cookies = "a=0; c=3", .response_cookies = &cookies});
    EXPECT_EQ(cookies, "a=1; b=2; c=3");
    inet_request(
        server.url("/set"),
        {.request_cookies = "a=0; c=3", .response_cookies = &cookies, .auto_merge_cookies = false});
    EXPECT_EQ(cookies, "a=1; b=2");
}

TEST_F(InetRequest, SharedStoreIsSafeAcrossThreads) {
    // Each path sets a cookie named after itself, so the store should end with one distinct cookie
    // per request from every thread.
    server.set_handler([](const ReceivedRequest& r) {
        return page("ok", {{"Set-Cookie", r.target.substr(1) + "=1; path=/"}});
    });
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string path = "/t" + std::to_string(t) + "_" + std::to_string(i);
                if (to_string(inet_request(server.url(path))) == "ok") ++answered;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads times 10 requests give 40 answers; a request lost under concurrent store access
    // would lower the count.
    EXPECT_EQ(answered.load(), 40);
    // A request without request_cookies sends the whole shared store, so names from the first, a
    // middle and the last request of different threads must all appear.
    inet_request(server.url("/last"));
    const std::string sent = server.last_request().header("Cookie");
    for (const char* name : {"t0_0=1", "t1_9=1", "t3_5=1"}) {
        EXPECT_NE(sent.find(name), std::string::npos) << name;
    }
}

TEST_F(InetRequest, SharedStoreOnlyWithoutRequestCookies) {
    server.on("/set", page("ok", {{"Set-Cookie", "sid=42; path=/"}}));
    server.on("/next", page("ok"));
    // The first call stores sid=42 with its path attribute dropped, and the second call, having no
    // cookies of its own, sends it.
    inet_request(server.url("/set"));
    inet_request(server.url("/next"));
    EXPECT_EQ(server.last_request().header("Cookie"), "sid=42");
    // Explicit request cookies bypass the store: exactly one Cookie line goes out, holding only
    // the caller's value.
    inet_request(server.url("/next"), {.request_cookies = "own=1"});
    EXPECT_EQ(server.last_request().header("Cookie"), "own=1");
    EXPECT_EQ(server.last_request().header_count("Cookie"), 1u);
}

TEST_F(InetRequest, HeaderBlockLimit) {
    // Status line, X-Pad line, Content-Length line and the empty line.
    const std::string fixed = "HTTP/1.1 200 OK\r\nX-Pad: \r\nContent-Length: 4\r\n\r\n";
    // Worked size: fixed is 47 bytes and the Set-Cookie line with its CRLF is 17. For 4999 the pad
    // is therefore 4935 characters, and the whole response header block is exactly size bytes.
    for (const std::size_t size : {std::size_t{4999}, std::size_t{5000}, std::size_t{7000}}) {
        server.on("/big", page("body", {{"X-Pad", std::string(size - fixed.size() - 17, 'x')},
                                        {"Set-Cookie", "k=v"}}));
        // Both outputs start as "old" so a cleared output can be told from an untouched one.
        std::string raw = "old", cookies = "old";
        const Bytes body = inet_request(server.url("/big"),
                                        {.response_cookies = &cookies, .response_headers = &raw});
        EXPECT_EQ(to_string(body), "body") << size;
        // A header block under 5000 bytes is reported whole with its cookie. At 5000 and above
        // both outputs are emptied, while the body is still returned.
        if (size < 5000) {
            EXPECT_EQ(raw.size(), size);
            EXPECT_EQ(cookies, "k=v");
        } else {
            EXPECT_EQ(raw, "") << size;
            EXPECT_EQ(cookies, "") << size;
        }
    }
}

TEST_F(InetRequest, Redirects) {
    ScriptedResponse moved = TestHttpServer::redirect(302, "/new");
    moved.body = "moved";
    server.on("/old", moved);
    server.on("/new", page("arrived"));
    std::string raw;
    // Redirects are followed by default: two requests reach the server, and the raw headers are
    // those of the final 200, not the 302.
    EXPECT_EQ(to_string(inet_request(server.url("/old"), {.response_headers = &raw})), "arrived");
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(server.last_request().request_line, "GET /new HTTP/1.1");
    EXPECT_EQ(raw.substr(0, 17), "HTTP/1.1 200 OK\r\n");

    // With no_redirect, the 302's own body and headers, including Location, are returned after a
    // single extra request.
    EXPECT_EQ(to_string(inet_request(server.url("/old"),
                                     {.response_headers = &raw, .no_redirect = true})),
              "moved");
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(text_between(raw, "Location: ", "\r\n"), "/new");
}

TEST_F(InetRequest, BinaryBodiesStayWhole) {
    std::string binary;
    // 64 rounds of all 256 byte values plus five NULs, 16389 bytes in all, catch any step that
    // stops at a zero byte or alters high bytes.
    for (int round = 0; round < 64; ++round) {
        for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
    }
    binary += std::string(5, '\0');
    server.on("/bin", page(binary));
    Bytes upload = to_bytes(binary);
    // body_bytes takes precedence over body_text, so the server receives the binary upload, not
    // "ignored".
    const Bytes body = inet_request(server.url("/bin"),
                                    {.method = 1, .body_text = "ignored", .body_bytes = upload});
    EXPECT_EQ(body, to_bytes(binary));
    EXPECT_EQ(server.last_request().body, binary);
}

TEST_F(InetRequest, FiftyMegabytes) {
    // 50 MiB is 52428800 bytes. Varied bytes every 4093 positions make a dropped, repeated or
    // reordered chunk show in the memcmp, where uniform bytes would hide it.
    std::string big(50u << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i % 251);
    server.on("/large", page(big));
    const Bytes body = inet_request(server.url("/large"));
    ASSERT_EQ(body.size(), big.size());
    EXPECT_EQ(std::memcmp(body.data(), big.data(), big.size()), 0);
}

TEST_F(InetRequest, ConnectionLostMidBody) {
    ScriptedResponse cut = page(std::string(100000, 'z'));
    // Only 5000 of the 100000 promised bytes are sent before the connection drops; the call must
    // return nothing rather than the partial body.
    cut.drop_after_body_bytes = 5000;
    server.on("/cut", cut);
    EXPECT_TRUE(inet_request(server.url("/cut")).empty());
}

TEST_F(InetRequest, SilentServerIsGivenUp) {
    ScriptedResponse silent;
    silent.never_answer = true;
    server.on("/silent", silent);
    const auto start = std::chrono::steady_clock::now();
    // With one-second timeouts, the ten-second bound only proves the wait ends, and a request
    // count of one shows there is no retry.
    const Bytes body = inet_request(server.url("/silent"),
                                    {.connect_timeout_seconds = 1, .receive_timeout_seconds = 1});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(body.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(InetRequest, ErrorPagesAreBodies) {
    // The test server answers an unregistered path with a page whose body is "not found";
    // inet_request returns that body rather than failing on the status.
    EXPECT_EQ(to_string(inet_request(server.url("/missing"))), "not found");
}

TEST(InetRequestTls, SelfSignedCertificateIsAccepted) {
    // The https server's certificate is accepted. The uppercase scheme and mixed-case query show
    // the scheme matches case-insensitively while the target keeps its case.
    TestHttpServer server(TestHttpServer::Scheme::https);
    server.on("/s", page("secret"));
    const std::string url = "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/s?Q=1";
    EXPECT_EQ(to_string(inet_request(url)), "secret");
    EXPECT_EQ(server.last_request().request_line, "GET /s?Q=1 HTTP/1.1");
}

TEST(InetRequestProxy, PlainRequestGoesThroughProxy) {
    TestHttpServer proxy;
    proxy.on("/via", page("proxied"));
    // origin.invalid is a reserved name that cannot resolve, so a successful answer proves the
    // request went to the proxy with the absolute URL as target.
    EXPECT_EQ(
        to_string(inet_request("http://origin.invalid/via?x=1", {.proxy = proxy.host_and_port()})),
        "proxied");
    const ReceivedRequest r = proxy.last_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target.find("http://origin.invalid"), 0u) << r.target;
    EXPECT_EQ(r.target.substr(r.target.size() - 8), "/via?x=1");
}

TEST(InetRequestBadInput, EmptyBodyNeverACrash) {
    TestHttpServer server;
    server.on("/", page("up"));
    const RefusingPort closed;
    const std::string port = std::to_string(server.port());
    // Each URL is malformed or unreachable: no host, out-of-range or negative port, user info, a
    // space in the host, non-ASCII host bytes, a space in the path, or a refusing port. Each must
    // give an empty body and leave the raw headers either untouched or cleared.
    for (const std::string& url : std::vector<std::string>{
             std::string("http://"),
             std::string("http:///path"),
             "http://127.0.0.1:99999/",
             "http://127.0.0.1:-5/",
             "http://user@127.0.0.1:" + port + "/",
             "http://bad host:" + port + "/",
             "http://" + gbk("例子") + ".com/",
             "http://127.0.0.1:" + port + "/a b",
             "http://" + closed.host_and_port() + "/",
         }) {
        std::string raw = "before";
        EXPECT_TRUE(inet_request(url, {.response_headers = &raw}).empty()) << url;
        EXPECT_TRUE(raw == "before" || raw.empty()) << url;
    }
    // A refusing proxy fails the request even though the origin server itself is up.
    EXPECT_TRUE(inet_request(server.url("/"), {.proxy = closed.host_and_port()}).empty());
    ScriptedResponse hang_up;
    hang_up.close_without_answer = true;
    // Replacing the handler for "/" makes the server close without answering, so, used as a proxy,
    // it stands for a peer that hangs up.
    server.on("/", hang_up);
    EXPECT_TRUE(inet_request("http://origin.invalid/", {.proxy = server.host_and_port()}).empty());
}

}  // namespace
}  // namespace vokalin

#include "services/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vokalin::services {
namespace {

// Only ASCII A to Z change; every other byte, including UTF-8 bytes, compares exactly.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive ASCII comparison, used for header names and for the values "chunked" and
// "close".
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Only spaces and tabs are stripped; CR and LF were already removed when the head was split into
// lines.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A line without a colon gives the empty name.
std::string line_name(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : trimmed(line.substr(0, colon));
}

// A framing number of a request; an unreadable one reads as one that cannot be met.
std::size_t number(const std::string& text, int base) {
    // The leading "0" makes empty text read as 0 rather than throw, and parsing stops at the first
    // unusable character: "1a;ext" in base 16 reads as 26. Overflow throws and gives 2^40, which
    // is above BODY_LIMIT, so the body is refused.
    try {
        return std::stoull("0" + text, nullptr, base);
    } catch (const std::exception&) {
        return std::size_t(1) << 40;
    }
}

// 1 MiB for the request line plus headers; beyond it the connection ends.
constexpr std::size_t HEAD_LIMIT = std::size_t(1) << 20;
constexpr std::size_t BODY_LIMIT = std::size_t(64) << 20;

// port is in and out: 0 lets the system choose a free port, and getsockname writes the port
// actually bound back into it.
int listen_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    port = ntohs(address.sin_port);
    return fd;
}

// One key and certificate for every HTTPS server of the process.
struct Credentials {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

// The static is built on the first call only and shared by every TLS context afterwards; it is
// never freed. If building throws, the next call tries again. The certificate is self-issued
// (issuer equals subject) and is valid from an hour before the first call to seven days after it.
const Credentials& self_signed() {
    static const Credentials credentials = [] {
        Credentials made;
        made.key = EVP_EC_gen("P-256");
        made.certificate = X509_new();
        if (made.key == nullptr || made.certificate == nullptr) {
            throw std::runtime_error("key generation");
        }
        X509* x = made.certificate;
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
        X509_set_pubkey(x, made.key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        if (X509_sign(x, made.key, EVP_sha256()) == 0) {
            throw std::runtime_error("certificate signing");
        }
        return made;
    }();
    return credentials;
}

}  // namespace

std::string ReceivedRequest::header(std::string_view name) const {
    for (const std::string& line : header_lines) {
        if (same_name(line_name(line), name)) return trimmed(line.substr(line.find(':') + 1));
    }
    return {};
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(header_lines.begin(), header_lines.end(),
                      [&](const std::string& line) { return same_name(line_name(line), name); }));
}

std::vector<std::string> ReceivedRequest::header_names() const {
    std::vector<std::string> names;
    for (const std::string& line : header_lines) names.push_back(line_name(line));
    return names;
}

// Owns the TLS context; it is freed when the server is destroyed.
struct HttpServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

// A socket, with TLS on it for an HTTPS server; reads keep what was read past
// the end of one request for the next.
class HttpServer::Connection {
  public:
    // A null context means plain TCP. The TLS handshake runs here, and when it fails, failed()
    // stops serve before any request is read.
    Connection(int fd, SSL_CTX* context) : fd_(fd) {
        if (context == nullptr) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd);
        if (SSL_accept(ssl_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
            failed_ = true;
        }
    }
    // The descriptor is left open here; serve closes it after this object is gone.
    ~Connection() {
        if (ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    bool failed() const { return failed_; }

    bool write_all(std::string_view data) {
        while (!data.empty()) {
            // At most 1 MiB per call keeps the length within int. MSG_NOSIGNAL turns a write to a
            // closed peer into an error instead of a signal.
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
            const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), chunk)
                                           : ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends count bytes of the file from offset on, a piece at a time.
    bool send_file(int file, std::uint64_t offset, std::uint64_t count) {
        // On plain sockets sendfile advances its own position variable, so the file's offset is
        // left alone; each call sends at most 1 GiB. A file shorter than count gives n == 0 and
        // false.
        if (ssl_ == nullptr) {
            auto position = static_cast<off_t>(offset);
            while (count > 0) {
                const ssize_t n = ::sendfile(fd_, file, &position,
                                             static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 count, std::uint64_t(1) << 30)));
                if (n <= 0) return false;
                count -= static_cast<std::uint64_t>(n);
            }
            return true;
        }
        // Over TLS the file is read with pread in 256 KiB pieces and written through write_all.
        std::vector<char> piece(std::size_t(256) << 10);
        while (count > 0) {
            const ssize_t n =
                ::pread(file, piece.data(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(count, piece.size())),
                        static_cast<off_t>(offset));
            if (n <= 0 || !write_all(std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
                return false;
            }
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

    // Reads until the buffer holds at least count bytes; false at the end of the stream.
    bool fill(std::size_t count) {
        char chunk[16384];
        // A read may bring more than count bytes; the surplus stays in buffer_ and becomes the
        // start of the next request.
        while (buffer_.size() < count) {
            const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                           : ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The bytes up to (not including) the marker, consuming the marker too.
    std::optional<std::string> take_until(std::string_view marker, std::size_t limit) {
        // searched skips text that was already examined.
        std::size_t searched = 0;
        for (;;) {
            const std::size_t at = buffer_.find(marker, searched);
            if (at != std::string::npos) {
                std::string part = buffer_.substr(0, at);
                buffer_.erase(0, at + marker.size());
                return part;
            }
            // Gives up once more than limit bytes have gathered without the marker.
            if (buffer_.size() > limit) return std::nullopt;
            // The next search starts marker.size() - 1 bytes before the end, so a marker split
            // across two reads is still found: with 10 bytes buffered and a 4-byte marker, it
            // starts at 7.
            searched = buffer_.size() >= marker.size() ? buffer_.size() - marker.size() + 1 : 0;
            // Asking for one byte more than is held makes fill perform at least one read.
            if (!fill(buffer_.size() + 1)) return std::nullopt;
        }
    }

    std::optional<std::string> take(std::size_t count) {
        if (!fill(count)) return std::nullopt;
        std::string part = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return part;
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
    std::string buffer_;
};

// Throws on a bad port, a TLS setup failure or a failed bind. SIGPIPE is ignored for the whole
// process. The thread starts last so that accept_loop sees tls_ and listen_fd_ already set.
HttpServer::HttpServer(Scheme scheme, int port) : scheme_(scheme) {
    if (port < 0 || port > 65535) throw std::runtime_error("port out of range");
    std::signal(SIGPIPE, SIG_IGN);
    if (scheme_ == Scheme::https) {
        const Credentials& credentials = self_signed();
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        if (tls_->context == nullptr ||
            SSL_CTX_use_certificate(tls_->context, credentials.certificate) != 1 ||
            SSL_CTX_use_PrivateKey(tls_->context, credentials.key) != 1) {
            throw std::runtime_error("TLS context");
        }
    }
    port_ = port;
    listen_fd_ = listen_loopback(port_);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    // The accept thread is joined before the swap because it moves its remaining workers into
    // connection_threads_ as it ends.
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connection_threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(listen_fd_);
}

std::string HttpServer::url(std::string_view path) const {
    return (scheme_ == Scheme::https ? "https://" : "http://") + host_and_port() +
           std::string(path);
}

std::string HttpServer::host_and_port() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// A path already present has its response replaced; otherwise the route is appended.
void HttpServer::on(std::string path, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    for (auto& route : routes_) {
        if (route.first == path) {
            route.second = std::move(response);
            return;
        }
    }
    routes_.emplace_back(std::move(path), std::move(response));
}

void HttpServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Keeps the newest limit records. A limit of 0 drops them all and stops recording, while
// received_total_ keeps counting.
void HttpServer::set_record_limit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    record_limit_ = limit;
    if (received_.size() > limit) {
        received_.erase(received_.begin(), received_.end() - static_cast<std::ptrdiff_t>(limit));
    }
}

std::vector<ReceivedRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    // Counts every request received, including records that were dropped.
    return received_total_;
}

ReceivedRequest HttpServer::last_request() const {
    std::lock_guard lock(mutex_);
    return received_.empty() ? ReceivedRequest{} : received_.back();
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // True as soon as the total reaches count, false when limit runs out first.
    return changed_.wait_for(lock, limit, [&] { return received_total_ >= count; });
}

ScriptedResponse HttpServer::redirect(int status, std::string location) {
    ScriptedResponse response;
    response.status = status;
    // 301 gives "Moved Permanently"; every other status gives "Found".
    response.reason = status == 301 ? "Moved Permanently" : "Found";
    response.headers = {{"Location", std::move(location)}};
    return response;
}

void HttpServer::accept_loop() {
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The lock is taken after accept4 returns, so checking stopping_ and adding to open_fds_
        // happen as one step against the destructor: a connection accepted after the destructor's
        // shutdown pass is closed here rather than left running.
        std::lock_guard lock(mutex_);
        if (fd < 0) {
            if (stopping_) break;
            continue;
        }
        if (stopping_) {
            ::close(fd);
            break;
        }
        // Join the connections that have ended so that a long run keeps few threads.
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        // Head and body go out in separate writes; without this the body would
        // wait for the client's delayed acknowledgement.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        open_fds_.push_back(fd);
        // The shared flag lets this loop detect a finished thread without blocking on join.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([this, fd, done] {
                               serve(fd);
                               done->store(true);
                           }),
                           done});
    }
    std::lock_guard lock(mutex_);
    // Threads still running are handed to the destructor, which joins them.
    for (Worker& worker : workers) connection_threads_.push_back(std::move(worker.thread));
}

// True when the whole delay passed; false as soon as the server stops. The maximum duration waits
// until the server stops.
bool HttpServer::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    if (delay == std::chrono::milliseconds::max()) {
        changed_.wait(lock, [&] { return stopping_; });
        return false;
    }
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

ScriptedResponse HttpServer::answer_for(const ReceivedRequest& request) {
    std::unique_lock lock(mutex_);
    if (handler_) {
        // The handler is copied and called without mutex_ held, so other connections keep going
        // and set_handler may replace it in the meantime.
        const Handler handler = handler_;
        lock.unlock();
        return handler(request);
    }
    std::string_view path = request.target;
    if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? "/" : path.substr(slash);
    }
    path = path.substr(0, path.find('?'));
    for (const auto& route : routes_) {
        if (route.first == path) return route.second;
    }
    ScriptedResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "not found";
    return missing;
}

void HttpServer::serve(int fd) {
    {
        Connection connection(fd, tls_ ? tls_->context : nullptr);
        while (!connection.failed()) {
            const std::optional<std::string> head = connection.take_until("\r\n\r\n", HEAD_LIMIT);
            if (!head) break;
            ReceivedRequest request;
            std::string_view rest = *head;
            const std::size_t first_end = rest.find("\r\n");
            // The head is split at CRLF: the first line is the request line, and each later line
            // is stored as a header line.
            request.request_line = std::string(rest.substr(0, first_end));
            rest = first_end == std::string_view::npos ? std::string_view()
                                                       : rest.substr(first_end + 2);
            while (!rest.empty()) {
                const std::size_t end = rest.find("\r\n");
                request.header_lines.emplace_back(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
            }
            // "GET /a HTTP/1.1" gives method "GET" and target "/a"; without a second space the
            // target runs to the end of the line.
            const std::size_t space = request.request_line.find(' ');
            request.method = request.request_line.substr(0, space);
            if (space != std::string::npos) {
                const std::size_t second = request.request_line.find(' ', space + 1);
                request.target = request.request_line.substr(space + 1, second - space - 1);
            }

            bool complete = true;
            // Each chunk is a hex size line followed by its data and CRLF; a zero size ends the
            // body. "5\r\nhello\r\n0\r\n\r\n" takes "hello\r\n" and appends 5 bytes, then the
            // final take of 2 consumes the closing CRLF.
            if (same_name(request.header("Transfer-Encoding"), "chunked")) {
                for (;;) {
                    const std::optional<std::string> size_line =
                        connection.take_until("\r\n", 1024);
                    if (!size_line) {
                        complete = false;
                        break;
                    }
                    const std::size_t size = number(*size_line, 16);
                    // Written as a subtraction so that a huge size cannot overflow the sum.
                    if (size > BODY_LIMIT - request.body.size()) {
                        complete = false;
                        break;
                    }
                    const std::optional<std::string> data = connection.take(size + 2);
                    if (!data) {
                        complete = false;
                        break;
                    }
                    if (size == 0) break;
                    request.body.append(*data, 0, size);
                }
            } else if (const std::string length = request.header("Content-Length");
                       !length.empty()) {
                // Without Content-Length or chunked encoding the request has no body.
                const std::size_t size = number(length, 10);
                const std::optional<std::string> data =
                    size > BODY_LIMIT ? std::nullopt : connection.take(size);
                if (data) {
                    request.body = *data;
                } else {
                    complete = false;
                }
            }
            const bool client_closes = same_name(request.header("Connection"), "close");
            {
                // Incomplete requests are recorded and counted too, before the connection ends;
                // when the record is full, the oldest entry goes.
                std::lock_guard lock(mutex_);
                ++received_total_;
                if (record_limit_ > 0) {
                    if (received_.size() >= record_limit_) received_.erase(received_.begin());
                    received_.push_back(request);
                }
            }
            changed_.notify_all();
            if (!complete) break;

            const ScriptedResponse response = answer_for(request);
            // never_answer holds the connection open, unanswered, until the server stops.
            if (response.never_answer) {
                pause(std::chrono::milliseconds::max());
                break;
            }
            if (response.delay.count() > 0 && !pause(response.delay)) break;
            if (response.close_without_answer) break;

            // A raw response is sent exactly as given, with no head or body added, and the
            // connection closes afterwards.
            std::string out = response.raw;
            std::uint64_t body_to_send = 0;
            if (out.empty()) {
                body_to_send =
                    response.body_file ? response.body_file->length : response.body.size();
                out =
                    "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
                bool has_length = false;
                for (const auto& [name, value] : response.headers) {
                    out += name + ": " + value + "\r\n";
                    has_length = has_length || same_name(name, "Content-Length");
                }
                // Content-Length is added unless the script set it. It declares the full body even
                // for HEAD or a truncated body: a 100-byte body with drop_after_body_bytes 10
                // announces 100 and sends 10.
                if (!has_length) out += "Content-Length: " + std::to_string(body_to_send) + "\r\n";
                out += "\r\n";
                if (request.method == "HEAD") body_to_send = 0;
                if (response.drop_after_body_bytes) {
                    body_to_send =
                        std::min<std::uint64_t>(body_to_send, *response.drop_after_body_bytes);
                }
            }
            if (!connection.write_all(out)) break;
            if (response.body_file && response.raw.empty()) {
                // The file is opened for each response, and body_to_send bytes are sent from its
                // offset.
                const int file = ::open(response.body_file->path.c_str(), O_RDONLY | O_CLOEXEC);
                const bool sent = file >= 0 && connection.send_file(
                                                   file, response.body_file->offset, body_to_send);
                if (file >= 0) ::close(file);
                if (!sent) break;
            } else if (response.trickle.count() > 0) {
                bool sent = true;
                // Trickling sends the body one byte per interval, and a stop during any wait ends
                // the connection.
                for (std::size_t i = 0; sent && i < body_to_send; ++i) {
                    sent = pause(response.trickle) &&
                           connection.write_all(std::string_view(response.body).substr(i, 1));
                }
                if (!sent) break;
            } else if (!connection.write_all(
                           std::string_view(response.body)
                               .substr(0, static_cast<std::size_t>(body_to_send)))) {
                break;
            }
            // After a truncated body, a raw response or a client's "Connection: close" the
            // connection ends; otherwise the loop reads the next request on the same connection.
            if (response.drop_after_body_bytes || !response.raw.empty() || client_closes) break;
        }
    }
    // The descriptor leaves open_fds_ under the lock before it is closed, so the destructor never
    // shuts down a closed or reused descriptor.
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    ::close(fd);
}

}  // namespace vokalin::services

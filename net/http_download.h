#pragma once

// A download read piece by piece, in the manner of the system's internet API:
// open() sends the request and returns once the response headers are there;
// read() then hands out the body as it arrives, so a file of any size passes
// through a small buffer. Opened on one thread, it may be read on another, one
// thread at a time.
//
//     HttpDownload download;
//     if (download.open(url, {"Range:bytes=1000-"}, "Agent123")) {
//         while (std::size_t n = download.read(buffer, sizeof buffer)) write(buffer, n);
//     }

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vokalin {

class HttpDownload {
  public:
    HttpDownload();
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // Sends a GET with these header lines (sent as written) and the agent text,
    // following redirects, and waits for the final response's headers. False
    // when no response arrived.
    bool open(const std::string& url, const std::vector<std::string>& header_lines,
              const std::string& agent);

    long status() const;
    // The Content-Length of the final response; nothing when it has none.
    std::optional<std::int64_t> content_length() const;
    // Status line and header lines of the final response, each ending in CR LF.
    std::string header_block() const;

    // Up to size bytes of the body; 0 at its end or when the transfer failed.
    std::size_t read(std::uint8_t* buffer, std::size_t size);
    // True once the whole body has arrived without an error.
    bool completed() const;

    void close();
    // Any thread: makes a read that waits for data return 0 within a second.
    void cancel() { cancelled_ = true; }

    struct State;

  private:
    std::unique_ptr<State> state_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace vokalin

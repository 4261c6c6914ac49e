#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Whole-buffer transfers over a socket or pipe between our processes (the
// script engine's child, the speech engine's program). Header-only: the speech
// stand-in library shares it without linking the platform layer.
namespace vokalin::platform {

// Sends all of data on a socket; false once the other side has gone. A peer
// that has closed gives false, not SIGPIPE.
inline bool send_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes, waiting as long as it takes; false at the end of
// the stream or on an error.
inline bool read_all(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vokalin::platform

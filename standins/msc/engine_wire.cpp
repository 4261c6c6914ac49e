/*
 * Requests travel as a flat byte string: each number is a 32-bit word in the machine's own byte
 * order, and each text is a length word followed by its bytes. decode_request reads the fields
 * back in exactly the order encode_request writes them, so any field added to one must be added at
 * the same place in the other. readable waits on a descriptor with poll.
 */
#include "standins/msc/engine_wire.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vokalin::msc_standin {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_text(std::string& out, const std::string& text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Reads the body from front to back; once ok turns false nothing sets it back, so one short read
// fails the whole decode.
struct Reader {
    const std::string& in;
    std::size_t at = 0;
    bool ok = true;

    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Compares the bytes left rather than at plus the size, so the check cannot overflow and
        // at never passes the end.
        if (in.size() - at < sizeof v) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text() {
        const std::uint32_t n = u32();
        // With 10 bytes left and a length word of 12, the text is refused and ok becomes false.
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};

}  // namespace

std::string encode_request(const EngineRequest& request) {
    std::string out;
    put_text(out, request.voice);
    put_u32(out, static_cast<std::uint32_t>(request.rate));
    put_u32(out, static_cast<std::uint32_t>(request.pitch));
    put_u32(out, static_cast<std::uint32_t>(request.range));
    put_u32(out, request.language);
    put_text(out, request.english_voice);
    put_u32(out, static_cast<std::uint32_t>(request.english_pitch));
    put_u32(out, static_cast<std::uint32_t>(request.english_range));
    put_u32(out, static_cast<std::uint32_t>(request.pieces.size()));
    for (const TextPiece& piece : request.pieces) {
        put_u32(out, piece.silence_ms);
        put_text(out, piece.utf8);
    }
    put_u32(out, static_cast<std::uint32_t>(request.fault));
    return out;
}

std::optional<EngineRequest> decode_request(const std::string& body) {
    Reader r{body};
    EngineRequest request;
    request.voice = r.text();
    request.rate = static_cast<int>(r.u32());
    request.pitch = static_cast<int>(r.u32());
    request.range = static_cast<int>(r.u32());
    request.language = r.u32();
    request.english_voice = r.text();
    request.english_pitch = static_cast<int>(r.u32());
    request.english_range = static_cast<int>(r.u32());
    const std::uint32_t count = r.u32();
    // Each piece takes at least 8 bytes, so even a huge count stops once the body runs out.
    for (std::uint32_t i = 0; r.ok && i < count; ++i) {
        TextPiece piece;
        piece.silence_ms = r.u32();
        piece.utf8 = r.text();
        request.pieces.push_back(std::move(piece));
    }
    const std::uint32_t fault = r.u32();
    // A fault number above KILL_COPY (3) makes the whole request invalid.
    if (!r.ok || fault > static_cast<std::uint32_t>(EngineFault::KILL_COPY)) return std::nullopt;
    request.fault = static_cast<EngineFault>(fault);
    return request;
}

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // A signal restarts the wait with the full timeout; a closed peer also counts as readable,
        // so the next read sees the end.
        const int n = poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

}  // namespace vokalin::msc_standin

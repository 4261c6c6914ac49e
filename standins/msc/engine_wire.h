#pragma once

// What the library and the engine's process say to each other: a request on
// the control socket, with the socket its answers go to travelling beside it,
// and the answers as one message each on that socket.

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standins/msc/text_pieces.h"

namespace vokalin::msc_standin {

// A fault the engine's process brings about on purpose while it speaks a text,
// so that tests can watch the library survive a stopped or killed engine.
enum class EngineFault : std::uint32_t {
    NONE = 0,
    STOP_ENGINE = 1,  // the engine's process stops (SIGSTOP) as it takes the text
    KILL_ENGINE = 2,  // the engine's process is killed once the text's first audio is out
    KILL_COPY = 3,    // the text's own copy is killed once its first audio is out
};

// What one session asks of the engine.
struct EngineRequest {
    std::string voice;  // espeak-ng voice with its variant, "cmn-latn-pinyin+f2"
    int rate = 0;
    int pitch = 0;
    int range = 0;
    // how the texts are read (reading::Language): Mandarin and Cantonese texts
    // go through the reading front end, English ones as they are
    std::uint32_t language = 0;
    // the voice, pitch and range of the English words in a Chinese text
    std::string english_voice;
    int english_pitch = 0;
    int english_range = 0;
    std::vector<TextPiece> pieces;
    EngineFault fault = EngineFault::NONE;
};

// The engine's process finds its control socket under this number.
inline constexpr int ENGINE_CONTROL_FD = 3;
inline constexpr std::uint32_t REQUEST_MAGIC = 0x514b5256;  // "VRKQ"
inline constexpr std::size_t MESSAGE_SAMPLES = 16384;       // audio per message at most
inline constexpr std::size_t LARGEST_REQUEST = 256u << 20;  // a text far beyond any session's

// What a session's copy of the engine sends back, one message each.
enum EngineMessage : char {
    AUDIO = 'A',       // + samples
    ENDED = 'E',       // a text piece is over
    SILENCE = 'S',     // + milliseconds
    FAILED = 'F',      // the engine refused a voice or a text
    NO_READING = 'R',  // the reading front end could not be loaded
    DONE = 'D',
};

std::string encode_request(const EngineRequest& request);
std::optional<EngineRequest> decode_request(const std::string& body);

// Waits until fd can be read, at most timeout_ms; false on timeout.
bool readable(int fd, int timeout_ms);

// A request's header (magic, body size) with room for the one socket that
// travels beside it.
struct RequestHeader {
    std::uint32_t words[2] = {};
    iovec io{words, sizeof words};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    RequestHeader() {
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
    }
    RequestHeader(const RequestHeader&) = delete;
    RequestHeader& operator=(const RequestHeader&) = delete;
};

}  // namespace vokalin::msc_standin

#include "standins/msc/engine_process.h"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <set>

namespace vokalin::msc_standin {
namespace {

constexpr int ENGINE_BUFFER_MS = 100;
constexpr std::uint32_t REQUEST_MAGIC = 0x514b5256;  // "VRKQ"
constexpr std::size_t MESSAGE_SAMPLES = 16384;       // audio per message at most
constexpr std::size_t LARGEST_REQUEST = 256u << 20;  // a text far beyond any session's
constexpr int START_TIMEOUT_MS = 10'000;
constexpr std::chrono::seconds STOP_TIMEOUT{1};
constexpr int REAP_EVERY_MS = 1000;
constexpr int LOOK_MS = 100;  // how often a waiting session looks at cancelled()

// What the engine's copy sends back, one message each.
enum Message : char {
    AUDIO = 'A',    // + samples
    ENDED = 'E',    // a text piece is over
    SILENCE = 'S',  // + milliseconds
    FAILED = 'F',   // the engine refused a voice or a text
    DONE = 'D',
};

// ---- the request on the wire ----

void put_u32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_text(std::string& out, const std::string& text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

std::string encode(const EngineRequest& request) {
    std::string out;
    put_text(out, request.voice);
    put_u32(out, static_cast<std::uint32_t>(request.rate));
    put_u32(out, static_cast<std::uint32_t>(request.pitch));
    put_u32(out, static_cast<std::uint32_t>(request.range));
    put_u32(out, static_cast<std::uint32_t>(request.pieces.size()));
    for (const TextPiece& piece : request.pieces) {
        put_u32(out, piece.silence_ms);
        put_text(out, piece.utf8);
    }
    return out;
}

struct Reader {
    const std::string& in;
    std::size_t at = 0;
    bool ok = true;

    std::uint32_t u32() {
        std::uint32_t v = 0;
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
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};

std::optional<EngineRequest> decode(const std::string& body) {
    Reader r{body};
    EngineRequest request;
    request.voice = r.text();
    request.rate = static_cast<int>(r.u32());
    request.pitch = static_cast<int>(r.u32());
    request.range = static_cast<int>(r.u32());
    const std::uint32_t count = r.u32();
    for (std::uint32_t i = 0; r.ok && i < count; ++i) {
        TextPiece piece;
        piece.silence_ms = r.u32();
        piece.utf8 = r.text();
        request.pieces.push_back(std::move(piece));
    }
    if (!r.ok) return std::nullopt;
    return request;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Waits until fd can be read, at most timeout_ms; false on timeout.
bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// ---- the engine's own process ----

int session_socket = -1;              // in a session's copy
std::string pending_audio(1, AUDIO);  // gathered until a message is full

bool send_message(const std::string& message) {
    for (;;) {
        const ssize_t n = send(session_socket, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(message.size());
    }
}

bool send_pending_audio() {
    if (pending_audio.size() == 1) return true;
    const bool sent = send_message(pending_audio);
    pending_audio.resize(1);
    return sent;
}

// Anything but audio goes after the audio before it.
bool send_message(Message kind, const void* payload, std::size_t size) {
    if (!send_pending_audio()) return false;
    std::string message(1, kind);
    message.append(static_cast<const char*>(payload), size);
    return send_message(message);
}

// Audio goes out in messages of MESSAGE_SAMPLES: a message per engine buffer
// (100 ms) would wake the session's reader ten times for every second of speech.
int send_engine_audio(short* samples, int count, espeak_EVENT*) {
    constexpr std::size_t FULL = 1 + MESSAGE_SAMPLES * sizeof(std::int16_t);
    const auto* bytes = reinterpret_cast<const char*>(samples);
    std::size_t left = samples && count > 0 ? static_cast<std::size_t>(count) * sizeof(short) : 0;
    while (left > 0) {
        const std::size_t n = std::min(left, FULL - pending_audio.size());
        pending_audio.append(bytes, n);
        bytes += n;
        left -= n;
        // a closed socket: the session was stopped; the engine stops too
        if (pending_audio.size() == FULL && !send_pending_audio()) return 1;
    }
    return 0;
}

int discard_engine_audio(short*, int, espeak_EVENT*) {
    return 0;
}

// A session's copy of the engine: speaks the request into its socket and ends.
[[noreturn]] void speak_session(int socket, const EngineRequest& request,
                                const std::string& loaded_voice) {
    session_socket = socket;
    pending_audio.reserve(1 + MESSAGE_SAMPLES * sizeof(std::int16_t));
    bool ok =
        request.voice == loaded_voice || espeak_SetVoiceByName(request.voice.c_str()) == EE_OK;
    if (ok) {
        espeak_SetSynthCallback(send_engine_audio);
        espeak_SetParameter(espeakRATE, request.rate, 0);
        espeak_SetParameter(espeakPITCH, request.pitch, 0);
        espeak_SetParameter(espeakRANGE, request.range, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
    }
    for (const TextPiece& piece : request.pieces) {
        if (!ok) break;
        if (piece.silence_ms > 0) {
            ok = send_message(SILENCE, &piece.silence_ms, sizeof piece.silence_ms);
            continue;
        }
        ok = espeak_Synth(piece.utf8.c_str(), piece.utf8.size() + 1, 0, POS_CHARACTER, 0,
                          espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr) == EE_OK;
        if (ok) ok = send_message(ENDED, nullptr, 0);
    }
    if (!ok) send_message(FAILED, nullptr, 0);
    send_message(DONE, nullptr, 0);
    _exit(0);
}

// A request's header with room for the one socket that travels beside it.
struct HeaderMessage {
    std::uint32_t header[2] = {};
    iovec io{header, sizeof header};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    HeaderMessage() {
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
    }
    HeaderMessage(const HeaderMessage&) = delete;
    HeaderMessage& operator=(const HeaderMessage&) = delete;
};

// Receives one request with the socket its answer goes to; false at the end.
bool receive_request(int control, int& socket, std::string& body) {
    HeaderMessage received;
    std::uint32_t* const header = received.header;
    msghdr& message = received.message;
    ssize_t n = 0;
    do {
        n = recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
        }
    }
    constexpr std::size_t HEADER_SIZE = sizeof received.header;
    auto* bytes = reinterpret_cast<char*>(header);
    if (static_cast<std::size_t>(n) < HEADER_SIZE &&
        !read_all(control, bytes + n, HEADER_SIZE - static_cast<std::size_t>(n))) {
        return false;
    }
    if (header[0] != REQUEST_MAGIC || header[1] > LARGEST_REQUEST || socket < 0) return false;
    body.resize(header[1]);
    return read_all(control, body.data(), body.size());
}

[[noreturn]] void serve_engine(int control, pid_t parent, const std::string& first_voice) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        signal(signal_number, SIG_DFL);
    }
    signal(SIGPIPE, SIG_IGN);
    // Nothing of the program's stays open here: not its windows' connections,
    // its files or the pipes others wait on.
    constexpr int CONTROL = 3;
    if (control != CONTROL && (dup2(control, CONTROL) < 0)) _exit(0);
    close_range(CONTROL + 1, ~0U, 0);
    if (const int null = open("/dev/null", O_RDWR); null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (null > 2 && null != CONTROL) close(null);
    }

    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, ENGINE_BUFFER_MS, nullptr,
                                 espeakINITIALIZE_DONT_EXIT);
    std::string loaded_voice;
    if (rate > 0 && espeak_SetVoiceByName(first_voice.c_str()) == EE_OK) {
        loaded_voice = first_voice;
        // the voice's dictionary and the synthesizer's tables are ready before
        // the first session's copy is made
        espeak_SetSynthCallback(discard_engine_audio);
        static const char warm_text[] = "\xe4\xbd\xa0\xe5\xa5\xbd";  // 你好
        espeak_Synth(warm_text, sizeof warm_text, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
    } else {
        rate = 0;
    }
    if (!write_all(CONTROL, reinterpret_cast<const char*>(&rate), sizeof rate) || rate <= 0) {
        _exit(0);
    }

    std::set<pid_t> sessions;
    const auto reap = [&](int options) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            const pid_t done = waitpid(*it, nullptr, options);
            it = done == *it || (done < 0 && errno == ECHILD) ? sessions.erase(it) : std::next(it);
        }
    };
    for (;;) {
        int socket = -1;
        std::string body;
        // sessions that have ended are reaped while no request comes
        do {
            reap(WNOHANG);
        } while (!readable(CONTROL, REAP_EVERY_MS));
        if (!receive_request(CONTROL, socket, body)) {
            // the program is done with the engine: so are the sessions
            for (const pid_t session : sessions) kill(session, SIGKILL);
            reap(0);
            _exit(0);
        }
        const std::optional<EngineRequest> request = decode(body);
        const pid_t session = request ? fork() : -1;
        if (session == 0) {
            close(CONTROL);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            speak_session(socket, *request, loaded_voice);
        }
        if (session > 0) sessions.insert(session);
        // no answer on the socket: the session sees it closed and fails
        close(socket);
        // This process never changes: a session in another voice loads it in
        // its own copy (a few milliseconds), as a voice loaded here would carry
        // traces of the voices before it.
    }
}

}  // namespace

EngineProcess::~EngineProcess() {
    stop();
}

void EngineProcess::stop() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (pid_ > 0) {
        // The closed control ends the process, which first ends its sessions'
        // copies; one that does not end in time is ended here.
        const auto limit = std::chrono::steady_clock::now() + STOP_TIMEOUT;
        pid_t done = 0;
        while ((done = waitpid(pid_, nullptr, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < limit) {
            usleep(1000);
        }
        if (done == 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;
    broken_ = false;
}

bool EngineProcess::launch(const std::string& first_voice) {
    if (broken_) stop();
    if (running()) return true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) serve_engine(ends[1], parent, first_voice);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    control_ = ends[0];
    rate_ = 0;
    return true;
}

bool EngineProcess::start(const std::string& first_voice) {
    if (!launch(first_voice)) return false;
    if (rate_ > 0) return true;
    int rate = 0;
    if (!readable(control_, START_TIMEOUT_MS) ||
        !read_all(control_, reinterpret_cast<char*>(&rate), sizeof rate) || rate <= 0) {
        stop();
        return false;
    }
    rate_ = rate;
    return true;
}

EngineProcess::Result EngineProcess::synthesize(const EngineRequest& request,
                                                EngineListener& listener) {
    if (!ready()) return Result::FAILED;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return Result::FAILED;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } answers{ends[0]};

    const std::string body = encode(request);
    HeaderMessage request_header;
    request_header.header[0] = REQUEST_MAGIC;
    request_header.header[1] = static_cast<std::uint32_t>(body.size());
    msghdr& message = request_header.message;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &ends[1], sizeof(int));
    bool delivered = false;
    {
        std::lock_guard send_lock(send_mutex_);
        ssize_t sent = 0;
        do {
            sent = sendmsg(control_, &message, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        close(ends[1]);
        delivered =
            sent == static_cast<ssize_t>(sizeof request_header.header) &&
            (body.size() <= LARGEST_REQUEST && write_all(control_, body.data(), body.size()));
    }
    if (!delivered) {
        broken_ = true;  // started afresh by the next start
        return Result::NOT_SENT;
    }

    std::vector<char> buffer(1 + MESSAGE_SAMPLES * sizeof(std::int16_t));
    std::vector<std::int16_t> samples;
    bool failed = false;
    for (;;) {
        if (listener.cancelled()) return Result::STOPPED;
        ssize_t n = recv(answers.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            readable(answers.fd, LOOK_MS);
            continue;
        }
        if (n <= 0) return Result::FAILED;  // the copy ended without its last word
        const auto payload = static_cast<std::size_t>(n - 1);
        switch (buffer[0]) {
            case AUDIO:
                samples.resize(payload / sizeof(std::int16_t));
                std::memcpy(samples.data(), buffer.data() + 1,
                            samples.size() * sizeof(std::int16_t));
                if (!listener.speech(samples.data(), samples.size())) return Result::STOPPED;
                break;
            case ENDED:
                listener.speech_ended();
                break;
            case SILENCE:
                if (payload == sizeof(std::uint32_t)) {
                    std::uint32_t ms = 0;
                    std::memcpy(&ms, buffer.data() + 1, sizeof ms);
                    listener.silence(ms);
                }
                break;
            case FAILED:
                failed = true;
                break;
            case DONE:
                return failed ? Result::FAILED : Result::DONE;
            default:
                return Result::FAILED;
        }
    }
}

}  // namespace vokalin::msc_standin

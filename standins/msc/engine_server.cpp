#include "standins/msc/engine_server.h"

#include <espeak-ng/speak_lib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <set>

#include "standins/msc/engine_wire.h"

namespace vokalin::msc_standin {
namespace {

constexpr int ENGINE_BUFFER_MS = 100;
constexpr int REAP_EVERY_MS = 1000;
constexpr int CONTROL = ENGINE_CONTROL_FD;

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
bool send_message(EngineMessage kind, const void* payload, std::size_t size) {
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

// Receives one request with the socket its answer goes to; false at the end.
bool receive_request(int& socket, std::string& body) {
    RequestHeader received;
    msghdr& message = received.message;
    ssize_t n = 0;
    do {
        n = recvmsg(CONTROL, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
        }
    }
    constexpr std::size_t HEADER_SIZE = sizeof received.words;
    auto* bytes = reinterpret_cast<char*>(received.words);
    if (static_cast<std::size_t>(n) < HEADER_SIZE &&
        !read_all(CONTROL, bytes + n, HEADER_SIZE - static_cast<std::size_t>(n))) {
        return false;
    }
    if (received.words[0] != REQUEST_MAGIC || received.words[1] > LARGEST_REQUEST || socket < 0) {
        return false;
    }
    body.resize(received.words[1]);
    return read_all(CONTROL, body.data(), body.size());
}

}  // namespace

[[noreturn]] void serve_engine(const std::string& first_voice) {
    signal(SIGPIPE, SIG_IGN);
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
        // The control socket closes when the program is done with the engine,
        // and when the program ends in any way: so do the sessions.
        if (!receive_request(socket, body)) {
            for (const pid_t session : sessions) kill(session, SIGKILL);
            reap(0);
            _exit(0);
        }
        const std::optional<EngineRequest> request = decode_request(body);
        const pid_t session = request ? fork() : -1;
        if (session == 0) {
            close(CONTROL);
            // this process has the one thread: a session ends with it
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

}  // namespace vokalin::msc_standin

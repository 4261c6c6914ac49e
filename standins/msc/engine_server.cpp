#include "standins/msc/engine_server.h"

#include <espeak-ng/speak_lib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "platform/descriptor_io.h"
#include "reading/front_end.h"
#include "reading/utf.h"
#include "standins/msc/engine_wire.h"
#include "standins/msc/spoken_runs.h"

namespace vokalin::msc_standin {
namespace {

constexpr int ENGINE_BUFFER_MS = 100;
constexpr int REAP_EVERY_MS = 1000;
constexpr int CONTROL = ENGINE_CONTROL_FD;

int session_socket = -1;                        // in a session's copy
EngineFault session_fault = EngineFault::NONE;  // in a session's copy
std::string pending_audio(1, AUDIO);            // gathered until a message is full
// loaded once, before the sessions' copies are made, which share its pages
std::unique_ptr<reading::FrontEnd> front_end;

// A killed engine, or copy, as tests ask for it: the library has its first audio.
void bring_about_fault() {
    if (session_fault == EngineFault::KILL_ENGINE) {
        // the copy ends with the engine's process, as it would if the system killed it
        kill(getppid(), SIGKILL);
        for (;;) pause();
    }
    if (session_fault == EngineFault::KILL_COPY) raise(SIGKILL);
}

bool send_message(const std::string& message) {
    for (;;) {
        const ssize_t n = send(session_socket, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        const bool sent = n == static_cast<ssize_t>(message.size());
        if (sent && message[0] == AUDIO) bring_about_fault();
        return sent;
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

// The voice a session's copy speaks in: its own, or the English one for the
// English words of a Chinese text.
class SessionVoice {
  public:
    SessionVoice(const EngineRequest& request, const std::string& loaded_voice)
        : request_(request), loaded_(loaded_voice) {}

    bool use(bool english) {
        const std::string& name = english ? request_.english_voice : request_.voice;
        if (loaded_ != name) {
            if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
            loaded_ = name;
            in_english_ = !english;  // the parameters are set below
        }
        if (!set_ || in_english_ != english) {
            espeak_SetParameter(espeakRATE, request_.rate, 0);
            espeak_SetParameter(espeakPITCH, english ? request_.english_pitch : request_.pitch, 0);
            espeak_SetParameter(espeakRANGE, english ? request_.english_range : request_.range, 0);
            espeak_SetParameter(espeakVOLUME, 100, 0);
            set_ = true;
            in_english_ = english;
        }
        return true;
    }

  private:
    const EngineRequest& request_;
    std::string loaded_;
    bool set_ = false;
    bool in_english_ = false;
};

// Speaks one text piece: read by the front end, then given to the engine in
// one call per run of one voice, the English words inline.
bool speak_text(const std::string& utf8, const EngineRequest& request, SessionVoice& voice) {
    const auto language = static_cast<reading::Language>(request.language);
    // without the front end only English texts are spoken, as they are
    const std::vector<reading::Piece> pieces =
        front_end ? front_end->read(reading::utf8_to_u32(utf8), language)
                  : std::vector<reading::Piece>{{reading::Language::english, utf8, false, 0}};
    for (const SpokenRun& run : spoken_runs(pieces, language)) {
        if (!voice.use(run.english_voice)) return false;
        unsigned flags = espeakCHARS_UTF8;
        if (run.pause_after) flags |= espeakENDPAUSE;
        if (run.markup) flags |= espeakSSML;
        if (espeak_Synth(run.text.c_str(), run.text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr,
                         nullptr) != EE_OK) {
            return false;
        }
    }
    return true;
}

// A session's copy of the engine: speaks the request into its socket and ends.
[[noreturn]] void speak_session(int socket, const EngineRequest& request,
                                const std::string& loaded_voice) {
    session_socket = socket;
    session_fault = request.fault;
    pending_audio.reserve(1 + MESSAGE_SAMPLES * sizeof(std::int16_t));
    if (!front_end && request.language != static_cast<std::uint32_t>(reading::Language::english)) {
        send_message(NO_READING, nullptr, 0);
        send_message(DONE, nullptr, 0);
        _exit(0);
    }
    espeak_SetSynthCallback(send_engine_audio);
    SessionVoice voice(request, loaded_voice);
    bool ok = voice.use(false);
    for (const TextPiece& piece : request.pieces) {
        if (!ok) break;
        if (piece.silence_ms > 0) {
            ok = send_message(SILENCE, &piece.silence_ms, sizeof piece.silence_ms);
            continue;
        }
        ok = speak_text(piece.utf8, request, voice);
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
        !platform::read_all(CONTROL, bytes + n, HEADER_SIZE - static_cast<std::size_t>(n))) {
        return false;
    }
    if (received.words[0] != REQUEST_MAGIC || received.words[1] > LARGEST_REQUEST || socket < 0) {
        return false;
    }
    body.resize(received.words[1]);
    return platform::read_all(CONTROL, body.data(), body.size());
}

}  // namespace

[[noreturn]] void serve_engine(const std::string& first_voice, const std::string& reading_folder) {
    signal(SIGPIPE, SIG_IGN);
    std::string reading_error;
    front_end = reading::FrontEnd::load(reading_folder, reading_error);
    if (!front_end) std::fprintf(stderr, "msc-engine: %s\n", reading_error.c_str());
    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, ENGINE_BUFFER_MS, nullptr,
                                 espeakINITIALIZE_DONT_EXIT);
    std::string loaded_voice;
    if (rate > 0 && espeak_SetVoiceByName(first_voice.c_str()) == EE_OK) {
        loaded_voice = first_voice;
        // the voice's dictionary and the synthesizer's tables are ready before
        // the first session's copy is made
        espeak_SetSynthCallback(discard_engine_audio);
        static const char warm_text[] = "ni3 hao3";
        espeak_Synth(warm_text, sizeof warm_text, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        if (front_end) front_end->read(U"你好，2025年。", reading::Language::mandarin);
    } else {
        rate = 0;
    }
    if (!platform::send_all(CONTROL, reinterpret_cast<const char*>(&rate), sizeof rate) ||
        rate <= 0) {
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
        // stopped until someone continues it, its sessions waiting for a copy
        if (request && request->fault == EngineFault::STOP_ENGINE) raise(SIGSTOP);
        const pid_t engine = getpid();
        const pid_t session = request ? fork() : -1;
        if (session == 0) {
            close(CONTROL);
            // this process has the one thread: a session ends with it, also
            // when it ended before the session could ask for that
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != engine) _exit(0);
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

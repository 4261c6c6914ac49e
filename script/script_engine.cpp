#include "script/script_engine.h"

#include <duktape.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/platform.h"

namespace vokalin {

struct ScriptEngine::Heap {
    duk_context* context = nullptr;
    std::size_t limit = 0;
    std::size_t used = 0;
    std::chrono::milliseconds time_limit{};
    bool timing = false;
    bool out_of_time = false;
    unsigned checks = 0;
    std::chrono::steady_clock::time_point deadline{};
    std::uintptr_t stack_floor = 0;
    std::string last_error;
};

namespace {

using Heap = ScriptEngine::Heap;

// Each block carries its size in front, so that frees can be counted.
constexpr std::size_t HEADER = alignof(std::max_align_t) > sizeof(std::size_t)
                                   ? alignof(std::max_align_t)
                                   : sizeof(std::size_t);

constexpr char TIMEOUT_MESSAGE[] = "execution timeout";

// Reads the clock on one call in (mask + 1): allocations and native stack
// checks come too often to read it on every one.
bool past_deadline(Heap& heap, unsigned mask) {
    if (!heap.timing) return false;
    if (heap.out_of_time) return true;
    if ((++heap.checks & mask) != 0) return false;
    heap.out_of_time = std::chrono::steady_clock::now() > heap.deadline;
    return heap.out_of_time;
}

std::size_t block_size(void* ptr) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<char*>(ptr) - HEADER, sizeof size);
    return size;
}

void* heap_alloc(void* udata, duk_size_t size) {
    auto& heap = *static_cast<Heap*>(udata);
    if (size > heap.limit - heap.used || past_deadline(heap, 63)) return nullptr;
    void* raw = std::malloc(HEADER + size);
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    heap.used += size;
    return static_cast<char*>(raw) + HEADER;
}

void heap_free(void* udata, void* ptr) {
    if (!ptr) return;
    auto& heap = *static_cast<Heap*>(udata);
    heap.used -= block_size(ptr);
    std::free(static_cast<char*>(ptr) - HEADER);
}

void* heap_realloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return heap_alloc(udata, size);
    auto& heap = *static_cast<Heap*>(udata);
    const std::size_t old_size = block_size(ptr);
    if (size > old_size && (size - old_size > heap.limit - heap.used || past_deadline(heap, 63))) {
        return nullptr;
    }
    void* raw = std::realloc(static_cast<char*>(ptr) - HEADER, HEADER + size);
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    heap.used = heap.used - old_size + size;
    return static_cast<char*>(raw) + HEADER;
}

// Only reached by an error outside a protected call, which this file never makes.
void heap_fatal(void*, const char* message) {
    std::fprintf(stderr, "script engine: %s\n", message ? message : "fatal error");
    std::abort();
}

enum class Conversion { none, text, number, truth };

struct EvalCall {
    const char* code;
    std::size_t length;
    Conversion conversion;
    double number;
    bool truth;
};

bool reads_true(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    if (length == 4) {
        static const char word[] = "true";
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[i];
            if (c != word[i] && c != word[i] - ('a' - 'A')) same = false;
        }
        if (same) return true;
    }
    duk_dup(ctx, index);
    const double value = duk_to_number(ctx, -1);
    duk_pop(ctx);
    return !std::isnan(value) && value != 0;
}

// Runs inside a protected call: an error thrown by the engine unwinds to
// duk_safe_call, so nothing here may own resources.
duk_ret_t run_eval(duk_context* ctx, void* udata) {
    auto& call = *static_cast<EvalCall*>(udata);
    duk_eval_lstring(ctx, call.code, call.length);
    const duk_int_t type = duk_get_type(ctx, -1);
    switch (call.conversion) {
        case Conversion::none:
            duk_pop(ctx);
            return 0;
        case Conversion::text:
            if (type == DUK_TYPE_UNDEFINED || type == DUK_TYPE_NULL) {
                duk_pop(ctx);
                duk_push_string(ctx, "");
            } else if (type != DUK_TYPE_STRING) {
                duk_to_string(ctx, -1);
            }
            return 1;
        case Conversion::number:
            if (type == DUK_TYPE_NUMBER) {
                call.number = duk_get_number(ctx, -1);
            } else if (type == DUK_TYPE_BOOLEAN) {
                call.number = duk_get_boolean(ctx, -1) ? 1 : 0;
            } else if (type == DUK_TYPE_STRING) {
                const double value = duk_to_number(ctx, -1);
                call.number = std::isnan(value) ? 0 : value;
            }
            duk_pop(ctx);
            return 0;
        case Conversion::truth:
            if (type == DUK_TYPE_BOOLEAN) {
                call.truth = duk_get_boolean(ctx, -1) != 0;
            } else if (type == DUK_TYPE_NUMBER) {
                call.truth = duk_get_number(ctx, -1) != 0;
            } else if (type == DUK_TYPE_STRING) {
                call.truth = reads_true(ctx, -1);
            }
            duk_pop(ctx);
            return 0;
    }
    return 0;
}

struct JsonCall {
    const char* name;
    std::size_t name_length;
    const char* text;
    std::size_t text_length;
    bool stored;
};

duk_ret_t run_json(duk_context* ctx, void* udata) {
    auto& call = *static_cast<JsonCall*>(udata);
    duk_push_lstring(ctx, call.text, call.text_length);
    duk_json_decode(ctx, -1);
    if (duk_get_type(ctx, -1) == DUK_TYPE_STRING) {
        duk_pop(ctx);
        return 0;
    }
    duk_put_global_lstring(ctx, call.name, call.name_length);
    call.stored = true;
    return 0;
}

// The engine's own namespace object offers finalizers and internals that a
// page has no business with.
duk_ret_t remove_engine_namespace(duk_context* ctx, void*) {
    duk_push_global_object(ctx);
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_pop(ctx);
    return 0;
}

// The lowest stack address the engine may reach on this thread, 0 when
// unknown. The engine limits its native recursion by count only; how deep
// that gets in bytes depends on the build and the thread's stack size.
std::uintptr_t stack_floor() {
    thread_local const std::uintptr_t floor = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
        void* low = nullptr;
        std::size_t size = 0;
        const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
        pthread_attr_destroy(&attr);
        if (!known || !low) return std::uintptr_t{0};
        const std::size_t reserve = std::min<std::size_t>(std::size_t{256} << 10, size / 4);
        return reinterpret_cast<std::uintptr_t>(low) + reserve;
    }();
    return floor;
}

class Timing {
  public:
    explicit Timing(Heap& heap) : heap_(heap) {
        heap_.timing = true;
        heap_.out_of_time = false;
        heap_.checks = 0;
        heap_.deadline = std::chrono::steady_clock::now() + heap_.time_limit;
        heap_.stack_floor = stack_floor();
    }
    ~Timing() { heap_.timing = false; }
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

  private:
    Heap& heap_;
};

// The message of the error on top of the stack. Runs while the evaluation is
// still timed: the error's own conversion to text is script as well.
std::string error_message(Heap& heap) {
    if (heap.out_of_time) return TIMEOUT_MESSAGE;
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(heap.context, -1, &length);
    if (heap.out_of_time) return TIMEOUT_MESSAGE;
    return text ? engine_text_to_utf8(std::string_view(text, length)) : std::string();
}

// Runs function under the time limit; false, and the error kept, on a script error.
bool timed_call(Heap& heap, duk_safe_call_function function, void* udata) {
    Timing timing(heap);
    if (duk_safe_call(heap.context, function, udata, 0, 1) == DUK_EXEC_SUCCESS) {
        heap.last_error.clear();
        return true;
    }
    heap.last_error = error_message(heap);
    return false;
}

bool eval_in(Heap& heap, EvalCall& call, std::string* text) {
    duk_context* ctx = heap.context;
    const duk_idx_t top = duk_get_top(ctx);
    const bool ok = timed_call(heap, run_eval, &call);
    if (ok && text) {
        duk_size_t length = 0;
        const char* bytes = duk_get_lstring(ctx, -1, &length);
        if (bytes) *text = engine_text_to_utf8(std::string_view(bytes, length));
    }
    duk_set_top(ctx, top);
    return ok;
}

// The surrogate half encoded at text[i] (three bytes ED A0..BF xx), or 0.
char32_t surrogate_at(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size()) return 0;
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
    return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

}  // namespace

std::string engine_text_to_utf8(std::string_view text) {
    if (text.find('\xED') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t high = surrogate_at(text, i);
        if (high == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        const char32_t low = surrogate_at(text, i + 3);
        if (high <= 0xDBFF && low >= 0xDC00) {
            platform::append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
            i += 6;
        } else {
            platform::append_utf8(out, 0xFFFD);
            i += 3;
        }
    }
    return out;
}

namespace {

// ---- the child process ------------------------------------------------------
// Every heap lives in a child process of its own, which the parent ends when an
// evaluation overruns its time limit inside a built-in that never returns to
// the engine's own checks (a long native loop). The child serves one request
// after the other over a socket.

enum class Operation : std::uint8_t { add_code, eval_text, eval_number, eval_truth, assign_json };

struct Request {
    Operation operation = Operation::add_code;
    std::string name;
    std::string code;
};

struct Response {
    bool ok = false;
    bool truth = false;
    double number = 0;
    std::uint64_t memory = 0;
    std::string text;
    std::string error;
};

constexpr char ENDED_MESSAGE[] = "script engine ended";

bool send_text(int fd, const std::string& text) {
    const std::uint64_t size = text.size();
    return platform::send_all(fd, &size, sizeof size) &&
           platform::send_all(fd, text.data(), text.size());
}

using Clock = std::chrono::steady_clock;

enum class Received { ok, ended, timed_out };

// Reads exactly size bytes; without a deadline it waits as long as it takes.
Received receive_all(int fd, void* data, std::size_t size, const Clock::time_point* deadline) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return Received::timed_out;
            pollfd wanted{fd, POLLIN, 0};
            const int ready = poll(&wanted, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0 && errno != EINTR) return Received::ended;
            if (ready <= 0) continue;
        }
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Received::ended;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return Received::ok;
}

Received receive_text(int fd, std::string& text, const Clock::time_point* deadline) {
    std::uint64_t size = 0;
    Received got = receive_all(fd, &size, sizeof size, deadline);
    if (got != Received::ok) return got;
    if (size > (std::uint64_t{1} << 40)) return Received::ended;
    text.resize(static_cast<std::size_t>(size));
    return receive_all(fd, text.data(), text.size(), deadline);
}

bool send_response(int fd, const Response& response) {
    const std::uint8_t flags = (response.ok ? 1 : 0) | (response.truth ? 2 : 0);
    return platform::send_all(fd, &flags, sizeof flags) &&
           platform::send_all(fd, &response.number, sizeof response.number) &&
           platform::send_all(fd, &response.memory, sizeof response.memory) &&
           send_text(fd, response.text) && send_text(fd, response.error);
}

Received receive_response(int fd, Response& response, const Clock::time_point& deadline) {
    std::uint8_t flags = 0;
    Received got = receive_all(fd, &flags, sizeof flags, &deadline);
    if (got == Received::ok)
        got = receive_all(fd, &response.number, sizeof response.number, &deadline);
    if (got == Received::ok)
        got = receive_all(fd, &response.memory, sizeof response.memory, &deadline);
    if (got == Received::ok) got = receive_text(fd, response.text, &deadline);
    if (got == Received::ok) got = receive_text(fd, response.error, &deadline);
    response.ok = (flags & 1) != 0;
    response.truth = (flags & 2) != 0;
    return got;
}

bool send_request(int fd, const Request& request) {
    const auto operation = static_cast<std::uint8_t>(request.operation);
    return platform::send_all(fd, &operation, sizeof operation) && send_text(fd, request.name) &&
           send_text(fd, request.code);
}

bool receive_request(int fd, Request& request) {
    std::uint8_t operation = 0;
    if (receive_all(fd, &operation, sizeof operation, nullptr) != Received::ok ||
        receive_text(fd, request.name, nullptr) != Received::ok ||
        receive_text(fd, request.code, nullptr) != Received::ok) {
        return false;
    }
    request.operation = static_cast<Operation>(operation);
    return true;
}

duk_context* create_heap(Heap& heap) {
    duk_context* context = duk_create_heap(heap_alloc, heap_realloc, heap_free, &heap, heap_fatal);
    if (!context) return nullptr;
    if (duk_safe_call(context, remove_engine_namespace, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
        duk_destroy_heap(context);
        return nullptr;
    }
    duk_set_top(context, 0);
    return context;
}

Response run_request(Heap& heap, const Request& request) {
    Response response;
    switch (request.operation) {
        case Operation::add_code: {
            EvalCall call{request.code.data(), request.code.size(), Conversion::none, 0, false};
            response.ok = eval_in(heap, call, nullptr);
            break;
        }
        case Operation::eval_text: {
            EvalCall call{request.code.data(), request.code.size(), Conversion::text, 0, false};
            response.ok = eval_in(heap, call, &response.text);
            break;
        }
        case Operation::eval_number: {
            EvalCall call{request.code.data(), request.code.size(), Conversion::number, 0, false};
            response.ok = eval_in(heap, call, nullptr);
            response.number = call.number;
            break;
        }
        case Operation::eval_truth: {
            EvalCall call{request.code.data(), request.code.size(), Conversion::truth, 0, false};
            response.ok = eval_in(heap, call, nullptr);
            response.truth = call.truth;
            break;
        }
        case Operation::assign_json: {
            JsonCall call{request.name.data(), request.name.size(), request.code.data(),
                          request.code.size(), false};
            duk_context* ctx = heap.context;
            const duk_idx_t top = duk_get_top(ctx);
            response.ok = timed_call(heap, run_json, &call) && call.stored;
            duk_set_top(ctx, top);
            break;
        }
    }
    response.memory = heap.used;
    response.error = heap.last_error;
    return response;
}

// The child's whole life: it answers requests until the parent closes the
// socket or goes away, and never returns into the parent's code.
[[noreturn]] void serve(int fd, const ScriptLimits& limits) {
    Heap heap;
    heap.limit = limits.memory_bytes;
    heap.time_limit = limits.time;
    heap.context = create_heap(heap);
    Response ready;
    ready.ok = heap.context != nullptr;
    ready.memory = heap.used;
    if (!send_response(fd, ready) || !heap.context) _exit(0);
    Request request;
    while (receive_request(fd, request)) {
        if (!send_response(fd, run_request(heap, request))) break;
    }
    _exit(0);
}

// Runs in the child right after fork: only the forking thread exists, so it
// touches nothing of the parent's but the socket.
int become_child(int fd, int other_end, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        signal(signal_number, SIG_DFL);
    }
    signal(SIGPIPE, SIG_IGN);
    close(other_end);
    // The parent's files, sockets and pipes stay the parent's.
    constexpr int KEPT = 3;
    if (fd != KEPT) {
        if (dup2(fd, KEPT) < 0) _exit(0);
        fd = KEPT;
    }
    close_range(KEPT + 1, ~0U, 0);
    return fd;
}

// How long past its time limit an evaluation may take before its process is
// ended: enough for the engine's own timeout to come back first.
std::chrono::milliseconds grace(std::chrono::milliseconds limit) {
    return std::max<std::chrono::milliseconds>(std::chrono::seconds(1), limit / 10);
}

}  // namespace

struct ScriptEngine::Child {
    std::unique_ptr<Heap> local;  // the heap, when it lives in this process
    pid_t pid = -1;
    int socket = -1;
    std::chrono::milliseconds time_limit{};
    std::size_t memory_in_use = 0;
    std::string last_error;

    void end() {
        if (socket >= 0) close(socket);
        socket = -1;
        if (pid > 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
    }
    ~Child() {
        end();
        if (local && local->context) duk_destroy_heap(local->context);
    }

    // Processor time the child has used.
    std::chrono::nanoseconds processor_time() const {
        clockid_t clock = 0;
        timespec used{};
        if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
            return std::chrono::nanoseconds::max();
        }
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }

    // Waits until the answer begins. The child is given up once the limit and
    // the grace have passed and it has worked for the whole limit: a child that
    // a busy machine kept waiting has its own timeout still to answer with.
    // Twice that time ends it in any case.
    Received await_answer() const {
        const auto budget = time_limit + grace(time_limit);
        const Clock::time_point started = Clock::now();
        const auto worked_before = processor_time();
        for (;;) {
            pollfd wanted{socket, POLLIN, 0};
            const int ready = poll(&wanted, 1, 50);
            if (ready > 0) return Received::ok;
            if (ready < 0 && errno != EINTR) return Received::ended;
            const auto waited = Clock::now() - started;
            if (waited < budget) continue;
            if (waited >= 2 * budget || processor_time() - worked_before >= time_limit) {
                return Received::timed_out;
            }
        }
    }

    // One request and its answer; a child that overruns its time or fails is
    // ended, and every later request fails at once.
    bool call(const Request& request, Response& response) {
        if (local) {
            response = run_request(*local, request);
            memory_in_use = response.memory;
            last_error = response.error;
            return response.ok;
        }
        if (pid <= 0) {
            last_error = ENDED_MESSAGE;
            return false;
        }
        Received got = send_request(socket, request) ? await_answer() : Received::ended;
        if (got == Received::ok) {
            // The answer has begun; its bytes follow at once.
            const Clock::time_point deadline = Clock::now() + grace(time_limit);
            got = receive_response(socket, response, deadline);
        }
        if (got != Received::ok) {
            end();
            last_error = got == Received::timed_out ? TIMEOUT_MESSAGE : ENDED_MESSAGE;
            return false;
        }
        memory_in_use = response.memory;
        last_error = response.error;
        return response.ok;
    }
};

ScriptEngine::ScriptEngine(std::unique_ptr<Child> child) : child_(std::move(child)) {}

ScriptEngine::~ScriptEngine() = default;

std::shared_ptr<ScriptEngine> ScriptEngine::create(const ScriptLimits& limits) {
    if (!limits.separate_process) {
        auto child = std::make_unique<Child>();
        child->local = std::make_unique<Heap>();
        child->local->limit = limits.memory_bytes;
        child->local->time_limit = limits.time;
        child->local->context = create_heap(*child->local);
        if (!child->local->context) return {};
        child->memory_in_use = child->local->used;
        return std::shared_ptr<ScriptEngine>(new ScriptEngine(std::move(child)));
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    // The child runs on a copy of this thread's stack: its lowest usable
    // address is known here already.
    stack_floor();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        serve(become_child(ends[1], ends[0], parent), limits);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return {};
    }
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->socket = ends[0];
    child->time_limit = limits.time;
    Response ready;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10) + limits.time;
    if (receive_response(child->socket, ready, deadline) != Received::ok || !ready.ok) return {};
    child->memory_in_use = ready.memory;
    return std::shared_ptr<ScriptEngine>(new ScriptEngine(std::move(child)));
}

bool ScriptEngine::add_code(std::string_view code) {
    Response response;
    return child_->call({Operation::add_code, {}, std::string(code)}, response);
}

std::string ScriptEngine::eval_text(std::string_view code) {
    Response response;
    if (!child_->call({Operation::eval_text, {}, std::string(code)}, response)) return {};
    return std::move(response.text);
}

double ScriptEngine::eval_number(std::string_view code) {
    Response response;
    return child_->call({Operation::eval_number, {}, std::string(code)}, response) ? response.number
                                                                                   : 0;
}

bool ScriptEngine::eval_truth(std::string_view code) {
    Response response;
    return child_->call({Operation::eval_truth, {}, std::string(code)}, response) && response.truth;
}

bool ScriptEngine::assign_json(std::string_view name, std::string_view json_text) {
    Response response;
    return child_->call({Operation::assign_json, std::string(name), std::string(json_text)},
                        response);
}

std::size_t ScriptEngine::memory_in_use() const {
    return child_->memory_in_use;
}

const std::string& ScriptEngine::last_error() const {
    return child_->last_error;
}

}  // namespace vokalin

// Called by the engine after every so many instructions (the build's
// configuration header declares both). The heap's user data is null for heaps
// made elsewhere with the engine's default allocator.
extern "C" int vokalin_script_out_of_time(void* heap_udata) {
    return heap_udata && vokalin::past_deadline(*static_cast<vokalin::Heap*>(heap_udata), 0);
}

// Called on every native recursion: calls, the compiler, JSON and the regular
// expression matcher, which runs no instructions the count above would see.
// Non-zero makes the engine throw; it fails a stack that runs low as well.
extern "C" int vokalin_script_native_check(void* heap_udata) {
    if (!heap_udata) return 0;
    auto& heap = *static_cast<vokalin::Heap*>(heap_udata);
    if (!heap.timing) return 0;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < heap.stack_floor) return 1;
    return vokalin::past_deadline(heap, 255);
}

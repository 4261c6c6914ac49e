/*
 * Linux side of the operating-system layer. FileReplacement and check_new_file both create hidden
 * files named ".vokalin-<pid>-…" with O_EXCL in the target's folder. That is the shape
 * remove_abandoned_files removes once the pid's process has ended, when it is given that prefix.
 * Every localized error reads one atomic language setting. The shell-open handler is swapped under
 * a mutex and copied out before it runs.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

extern char** environ;

namespace vokalin::platform {
namespace fs = std::filesystem;

namespace {

// Atomic so that localized may be called from any thread without a lock; Chinese until changed.
std::atomic<MessageLanguage> language{MessageLanguage::chinese};

}  // namespace

void set_message_language(MessageLanguage chosen) {
    language = chosen;
}

const char* localized(const char* chinese, const char* english) {
    return language == MessageLanguage::english ? english : chinese;
}

fs::path executable_path() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

long process_id() {
    return static_cast<long>(getpid());
}

bool process_exists(long pid) {
    if (pid <= 0) return false;
    // Signal 0 only checks existence; EPERM means the process exists under another user, so it
    // still counts.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool start_detached(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) {
        error = "nothing to start";
        return false;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    // POSIX_SPAWN_SETSID gives the child a new session, detaching it from this program's terminal
    // and process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2}) {
        // Input opens /dev/null read-only, output and error write-only; mode 0 since nothing is
        // created.
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path; the child is never waited
    // for.
    const int result = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // posix_spawn returns the error number itself instead of setting errno.
        error = argv[0] + ": " + std::strerror(result);
        return false;
    }
    return true;
}

fs::path run_directory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

bool is_private_to_user(const fs::path& path, std::string& error) {
    struct stat st {};
    // lstat, not stat, so a symbolic link is judged as itself and rejected instead of its target
    // being checked.
    if (lstat(path.c_str(), &st) != 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = path.string() + localized(" 是符号链接", " is a symbolic link");
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = path.string() + localized(" 不属于当前用户", " does not belong to the user");
        return false;
    }
    // Read permission for others is allowed; only the group and other write bits fail.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error = path.string() + localized(" 其他用户可以写入", " can be written by other users");
        return false;
    }
    return true;
}

fs::path private_temp_directory(std::string& error) {
    fs::path dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // Example: effective uid 1000 with TMPDIR unset gives /tmp/vokalin-1000.
        dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vokalin-" + std::to_string(geteuid()));
        // An existing folder is accepted here; is_private_to_user then rejects it unless this user
        // owns it and others cannot write it.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = localized("无法创建 ", "cannot create ") + dir.string() +
                    localized("：", ": ") + std::strerror(errno);
            return {};
        }
    }
    if (!is_private_to_user(dir, error)) return {};
    return dir;
}

fs::path path_from_text(std::string_view gbk_text) {
    return fs::path(wide_to_multibyte(multibyte_to_wide(gbk_text, CODE_PAGE_GBK), CODE_PAGE_UTF8));
}

std::string text_from_path(const fs::path& path) {
    // UTF-8 goes through UTF-16 to GBK; characters GBK cannot hold become "?".
    return wide_to_multibyte(multibyte_to_wide(path.string(), CODE_PAGE_UTF8), CODE_PAGE_GBK);
}

FileReplacement::FileReplacement(fs::path final_path, FileAccess access)
    : final_path_(std::move(final_path)) {
    // Shared by every instance so names made by threads of one process differ; the pid separates
    // processes.
    static std::atomic<unsigned> counter{0};
    // Saved files get the mode the umask gives; the kernel applies it to 0666.
    const mode_t mode = access == FileAccess::user_only ? 0600 : 0666;
    // Up to 100 names are tried; only EEXIST moves on, any other open error stops at once.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_path_ =
            final_path_.parent_path() / (".vokalin-" + std::to_string(getpid()) + "-" +
                                         std::to_string(counter.fetch_add(1)) + ".part");
        // O_EXCL with O_NOFOLLOW refuses anything already at the name, a link included, so the
        // file is new.
        fd_ = open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) fail(final_path_);
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) close(fd_);
    // After a failed rename committed_ stays false, so the temporary file is removed then too.
    if (!committed_ && !temporary_path_.empty()) unlink(temporary_path_.c_str());
}

void FileReplacement::fail(const fs::path& path) {
    if (error_number_ != 0) return;
    // Falls back to EIO when errno is 0, so a nonzero error_number_ always marks a failure.
    error_number_ = errno != 0 ? errno : EIO;
    error_ = path.string() + ": " + std::strerror(error_number_);
}

bool FileReplacement::write(std::span<const std::uint8_t> bytes) {
    if (error_number_ != 0 || fd_ < 0 || committed_) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so EIO is recorded.
            if (n == 0) errno = EIO;
            fail(final_path_);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileReplacement::commit() {
    if (error_number_ != 0 || fd_ < 0 || committed_) return false;
    const int fd = fd_;
    // Cleared before close so the destructor never closes the descriptor again, even when close
    // fails.
    fd_ = -1;
    // A failing close is caught before anything is renamed into place.
    if (close(fd) != 0 || rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
        fail(final_path_);
        return false;
    }
    committed_ = true;
    return true;
}

bool write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                           std::string& error, FileAccess access, int* error_number) {
    FileReplacement file(path, access);
    // An empty span writes nothing and still commits, giving an empty file.
    if (file.write(bytes) && file.commit()) return true;
    error = file.error();
    if (error_number) *error_number = file.error_number();
    return false;
}

int check_new_file(const fs::path& path, std::size_t room) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::size_t name_length = path.filename().string().size();
    fs::path probe;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = ".vokalin-" + std::to_string(getpid()) + "-check" +
                           std::to_string(counter.fetch_add(1)) + "-";
        // as long as the real name: the folder's limits on names and paths apply alike
        if (name.size() < name_length) name.append(name_length - name.size(), 'x');
        probe = folder / name;
        fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Any error but a name clash is the answer, such as EACCES for a folder the user cannot
        // write.
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int result = 0;
    const char zeros[4096] = {};
    // Zeros go out in blocks of up to 4096 bytes so a full disk or size limit shows now; room 0
    // tests creation only.
    for (std::size_t left = room; left > 0 && result == 0;) {
        const ssize_t n = ::write(fd, zeros, std::min(left, sizeof zeros));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            result = n == 0 ? EIO : errno;
        } else {
            left -= static_cast<std::size_t>(n);
        }
    }
    // close may report a deferred write error; an earlier error is kept instead.
    if (close(fd) != 0 && result == 0) result = errno;
    unlink(probe.c_str());
    return result;
}

void remove_abandoned_files(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> abandoned;
    std::error_code ec;
    // The error_code form keeps iteration from throwing; an unreadable folder removes nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const char* digits = name.data() + prefix.size();
        const char* name_end = name.data() + name.size();
        long pid = 0;
        const auto [after, parsed] = std::from_chars(digits, name_end, pid);
        // Example with prefix ".vokalin-": ".vokalin-4321-3.part" gives pid 4321, while
        // ".vokalin-4321" is skipped because a '-' must follow the digits.
        if (parsed != std::errc() || after == digits || after == name_end || *after != '-') {
            continue;
        }
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
        // Paths are collected and removed after the loop, so the folder is not changed while it is
        // read.
        if (!process_exists(pid)) abandoned.push_back(it->path());
    }
    for (const fs::path& path : abandoned) fs::remove_all(path, ec);
}

int lock_folder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // LOCK_NB fails at once instead of waiting; flock belongs to the open file, so another
    // lock_folder in this process, with its own descriptor, fails too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void unlock_folder(int lock) {
    if (lock >= 0) close(lock);
}

void* load_library(const fs::path& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load so missing ones fail here; RTLD_LOCAL keeps its
    // symbols from libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = localized("无法加载 ", "cannot load ") + path.string() +
                (why ? localized("：", ": ") + std::string(why) : std::string());
    }
    return handle;
}

void* library_symbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void unload_library(void* library) {
    if (library) dlclose(library);
}

namespace {

std::mutex open_handler_mutex;
OpenHandler open_handler;

bool spawn_xdg_open(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return false;
    }
    // xdg-open returns as soon as it has handed the target on.
    int status = 0;
    // Waiting gives the exit status to return and leaves no zombie.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool shell_open(const std::string& target_utf8, const std::string& verb) {
    OpenHandler handler;
    {
        std::lock_guard lock(open_handler_mutex);
        // Copied under the lock and called outside it, so a handler that calls set_open_handler
        // does not deadlock.
        handler = open_handler;
    }
    if (handler) return handler(target_utf8, verb);
    // The verb is not passed on, so "explore" opens the target as "open" does.
    return spawn_xdg_open(target_utf8);
}

OpenHandler set_open_handler(OpenHandler handler) {
    std::lock_guard lock(open_handler_mutex);
    // Returns the previous handler so a test can put it back; an empty one restores xdg-open.
    std::swap(open_handler, handler);
    return handler;
}

}  // namespace vokalin::platform

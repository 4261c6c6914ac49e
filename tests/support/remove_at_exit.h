#pragma once

// Folders a test process needs until it ends, such as the ones it loaded
// libraries from: they are removed when the process exits normally.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace vokalin::test {

inline void remove_at_exit(const std::filesystem::path& folder) {
    struct Folders {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;
        pid_t owner = getpid();
    };
    static Folders folders;
    // Registered after `folders` is made, so it runs before `folders` goes.
    static const bool registered = [] {
        return std::atexit([] {
                   // A forked child that exits leaves them to the process that made them.
                   if (getpid() != folders.owner) return;
                   std::lock_guard lock(folders.mutex);
                   for (const std::filesystem::path& path : folders.paths) {
                       std::error_code ignored;
                       std::filesystem::remove_all(path, ignored);
                   }
               }) == 0;
    }();
    static_cast<void>(registered);
    std::lock_guard lock(folders.mutex);
    folders.paths.push_back(folder);
}

}  // namespace vokalin::test

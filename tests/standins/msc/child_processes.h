#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace vokalin::test {

// This process's children, whichever of its threads made them: here the
// speech library's engine process and nothing else.
inline std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) children.push_back(pid);
    }
    return children;
}

}  // namespace vokalin::test

#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/file_helpers.h"

extern char** environ;

namespace vokalin::testing {
namespace fs = std::filesystem;
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::vector<std::string>& arguments, const fs::path& cwd,
            const std::vector<std::string>& environment, const fs::path& in, const fs::path& out,
            const fs::path& err, int err_fd = -1) {
    std::vector<std::string> argv{VOKALIN_CLI_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environment;
    // posix_spawn has no working folder of its own: the shell changes into it.
    std::vector<std::string> shell{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd.string()};
    shell.insert(shell.end(), argv.begin(), argv.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    std::vector<char*> shell_pointers = pointers(shell);
    std::vector<char*> env_pointers = pointers(envp);
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, shell_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start vokalin-cli");
    return pid;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vokalin-cli-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> cli_environment(const fs::path& runtime_dir,
                                         const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("XDG_RUNTIME_DIR=")) environment.push_back(text);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::string read_file_text(const fs::path& path) {
    return content_of(path);
}

CliResult run_cli(const std::vector<std::string>& arguments, const fs::path& cwd,
                  const std::vector<std::string>& environment, const std::string& input) {
    TempFolder streams;
    const fs::path in = streams.path() / "in";
    const fs::path out = streams.path() / "out";
    const fs::path err = streams.path() / "err";
    std::ofstream(in, std::ios::binary) << input;
    CliResult result = wait_cli(spawn(arguments, cwd, environment, in, out, err));
    result.out = read_file_text(out);
    result.err = read_file_text(err);
    return result;
}

pid_t start_cli(const std::vector<std::string>& arguments, const fs::path& cwd,
                const std::vector<std::string>& environment, const fs::path& err_file) {
    return spawn(arguments, cwd, environment, "/dev/null", "/dev/null", err_file);
}

pid_t start_cli(const std::vector<std::string>& arguments, const fs::path& cwd,
                const std::vector<std::string>& environment, int err) {
    return spawn(arguments, cwd, environment, "/dev/null", "/dev/null", {}, err);
}

CliResult wait_cli(pid_t pid) {
    CliResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace vokalin::testing

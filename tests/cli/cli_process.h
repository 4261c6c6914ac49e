#pragma once

// Runs the built vokalin-cli for a test, with its libraries placed in a
// private folder of the test's own (XDG_RUNTIME_DIR).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vokalin::testing {

struct CliResult {
    int exit_status = -1;  // -1 when it ended by a signal
    int signal = 0;        // the signal that ended it
    std::string out;       // standard output
    std::string err;       // standard error
};

// A private folder (mode 0700) that is removed with its contents at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The environment the program runs with: this process's, with XDG_RUNTIME_DIR
// set to runtime_dir and the given NAME=value entries added.
std::vector<std::string> cli_environment(const std::filesystem::path& runtime_dir,
                                         const std::vector<std::string>& extra = {});

// Runs vokalin-cli with arguments in folder cwd, standard input from input,
// and waits for it.
CliResult run_cli(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                  const std::vector<std::string>& environment, const std::string& input = {});

// Starts it without waiting, all three standard streams on /dev/null except
// standard error, which goes to err_file.
pid_t start_cli(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                const std::vector<std::string>& environment, const std::filesystem::path& err_file);
// The same with standard error on the file descriptor err (a pipe's writing end).
pid_t start_cli(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                const std::vector<std::string>& environment, int err);

// Waits for a started program; the result without its output.
CliResult wait_cli(pid_t pid);

std::string read_file_text(const std::filesystem::path& path);

}  // namespace vokalin::testing

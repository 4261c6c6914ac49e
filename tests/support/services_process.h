#pragma once

// Runs the built vokalin-services for one test:
//
//     ServicesProcess services({"--break", "primary"});
//     services.apply_environment();                  // setenv of every VOKALIN_* value
//     std::string url = services.value("VOKALIN_CONFIG_URL");
//
// The constructor returns once the program has printed its settings and
// "READY"; it throws std::runtime_error (with what the program printed) when
// that does not happen within the time limit. The destructor stops the program.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vokalin::testing {

class ServicesProcess {
  public:
    // With a log path, the program's error output (its request lines with
    // --verbose) goes to that file.
    explicit ServicesProcess(std::vector<std::string> arguments = {},
                             std::chrono::milliseconds ready_limit = std::chrono::seconds(20),
                             const std::string& log_path = {});
    ~ServicesProcess();
    ServicesProcess(const ServicesProcess&) = delete;
    ServicesProcess& operator=(const ServicesProcess&) = delete;

    const std::map<std::string, std::string>& assignments() const { return assignments_; }
    // The value printed for name; throws std::out_of_range when none was.
    const std::string& value(const std::string& name) const;
    // Sets every printed value in this process's environment.
    void apply_environment() const;

    // Sends SIGTERM and waits; the exit status, or -1 when the program ended
    // by a signal. Later calls return the same result.
    int stop();

  private:
    pid_t pid_ = -1;
    int exit_status_ = -1;
    std::map<std::string, std::string> assignments_;
};

}  // namespace vokalin::testing

#pragma once

// The environment for a program a test starts: this process's own, without
// its VOKALIN_* deployment values, with the test's NAME=value settings in
// place of whatever this process has for those names.
//
//     ChildEnvironment environment({"QT_QPA_PLATFORM=offscreen", ...});
//     posix_spawn(&pid, path, &actions, nullptr, argv, environment.envp());

#include <string>
#include <vector>

extern char** environ;

namespace vokalin::testing {

class ChildEnvironment {
  public:
    explicit ChildEnvironment(const std::vector<std::string>& settings) {
        const auto overridden = [&](const std::string& entry) {
            if (entry.starts_with("VOKALIN_")) return true;
            for (const std::string& setting : settings) {
                const std::string name = setting.substr(0, setting.find('=') + 1);
                if (entry.starts_with(name)) return true;
            }
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry)) entries_.push_back(*entry);
        }
        entries_.insert(entries_.end(), settings.begin(), settings.end());
        for (std::string& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char** envp() { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace vokalin::testing

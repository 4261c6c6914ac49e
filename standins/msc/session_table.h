#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace vokalin::msc_standin {

// The open sessions of one service by their identifiers: the service's kind
// ("tts", "iat"), a random part drawn once per process and a running number,
// so that an identifier of an ended session or of another process names none.
// Every member may be called from any thread.
template <typename Session>
class SessionTable {
  public:
    explicit SessionTable(const char* kind) {
        std::random_device random;
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "%.3s%08x%04x-", kind, random(), random() & 0xFFFFu);
        prefix_ = prefix;
    }

    std::string new_id() {
        std::lock_guard lock(mutex_);
        return prefix_ + std::to_string(++count_);
    }

    void add(const std::string& id, const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex_);
        sessions_.emplace(id, session);
    }

    // The session, or nullptr for an identifier that names none.
    std::shared_ptr<Session> find(const char* id) {
        if (!id) return nullptr;
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(std::string_view(id));
        return it == sessions_.end() ? nullptr : it->second;
    }

    // Takes the session out of the table; nullptr when the identifier names none.
    std::shared_ptr<Session> remove(const char* id) {
        if (!id) return nullptr;
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(std::string_view(id));
        if (it == sessions_.end()) return nullptr;
        std::shared_ptr<Session> session = std::move(it->second);
        sessions_.erase(it);
        return session;
    }

  private:
    std::mutex mutex_;
    std::string prefix_;
    std::uint64_t count_ = 0;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

}  // namespace vokalin::msc_standin

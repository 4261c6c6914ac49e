#pragma once

// The start-up check: connectivity, the configuration document from its three
// sources in turn (the primary address, the cloud-disk directory, the shared
// note), and the published version against the program's own.

#include <atomic>
#include <optional>
#include <string>

#include "config/cloud_disk_directory.h"
#include "config/remote_config.h"
#include "platform/user_messages.h"

namespace vokalin {

// What the check found.
struct ConfigCheckResult {
    // The published latest version differs from the program's own: the update
    // window opens instead of the main window.
    bool update_window = false;
    // The program cannot run (no connection, no document from any source, the
    // check cancelled); `notice` says why.
    bool quit = false;
    std::optional<UserMessage> notice;
    // CURRENT_VERSION: the program's own version once the connection is
    // confirmed, empty before.
    std::string current_version;
    RemoteConfig remote_config;
    std::string update_signature;  // of the published update file
};

// The check. `directory` is the logged-in directory account that the second
// source reads with; its cookies are kept in it. `cancelled` is set from
// another thread when the user gives up waiting: the requests under way give
// up, and the check ends as without a connection.
ConfigCheckResult check_remote_config(DirectorySession& directory,
                                      const std::atomic<bool>* cancelled = nullptr);

// The connectivity test: the test page (VOKALIN_CONNECTIVITY_URL) answers 2xx.
bool connectivity_available();

}  // namespace vokalin

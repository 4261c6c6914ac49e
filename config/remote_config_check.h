#pragma once

// The start-up check: connectivity, the configuration document from its three
// sources in turn (the primary address, the cloud-disk directory, the shared
// note), and the published version against the program's own.

#include <atomic>
#include <functional>
#include <string>

#include "config/cloud_disk_directory.h"
#include "config/remote_config.h"

namespace vokalin {

// The process-wide state the check reads and fills.
struct ConfigCheckState {
    std::string& current_version;  // CURRENT_VERSION
    RemoteConfig& remote_config;
    std::string& update_signature;  // of the published update file
    std::atomic<int>& quit_requested;
    DirectorySession& directory;
    // Set from another thread when the user gives up waiting: the requests
    // under way give up, and the check ends as without a connection.
    const std::atomic<bool>* cancelled = nullptr;
};

// Shows a message (GBK title and text) and returns when the user has closed it.
using ShowMessage = std::function<void(const std::string& title, const std::string& text)>;

// True when the published latest version differs from the program's own and
// the update window must open. When the program cannot run (no connection, no
// document from any source, the check cancelled) it shows why, sets
// quit_requested to 1 and gives false.
bool check_remote_config(ConfigCheckState state, const ShowMessage& show_message);

// The connectivity test: the test page (VOKALIN_CONNECTIVITY_URL) answers 2xx.
bool connectivity_available();

}  // namespace vokalin

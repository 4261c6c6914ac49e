// vokalin-services: the program's remote services on 127.0.0.1, for tests and
// offline runs. Prints the VOKALIN_* settings that point the program at them,
// then "READY", and serves until SIGTERM or SIGINT.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "services/remote_services.h"

namespace {

// Printed to stderr whenever parse_arguments fails; it should stay in step with the flags that
// function accepts.
constexpr const char* USAGE =
    "usage: vokalin-services [--http-port N] [--https-port N] [--space NAME] "
    "[--latest VERSION] [--document FILE] [--break primary|directory|note|connectivity]... "
    "[--gbk-primary] [--verbose]\n"
    "       [--update-file PATH [--signing-key PEM] [--protected] [--access-code CODE]\n"
    "        [--truncate-download N] [--ignore-range] [--download-error] [--bad-signature]\n"
    "        [--signed-version VERSION]]\n";

// Accepts one to five decimal digits only, with no sign or blank; five digits keep the value under
// 100000 before the range test, so int cannot overflow. "0" passes and leaves the choice of port
// to the server; "08080" reads as 8080.
bool parse_port(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

// The space name is the first label of a host name.
bool valid_space(std::string_view name) {
    // Host-name label rules: 1 to 63 ASCII letters, digits or hyphens, no hyphen at either end, so
    // "a-b" passes and "-ab" or "a_b" fails.
    if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') {
        return false;
    }
    for (const char c : name) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool read_file(const std::string& path, std::string& text) {
    // Binary mode keeps CR LF and non-UTF-8 bytes as they are; text is left untouched when the
    // file cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

bool parse_count(std::string_view text, std::uint64_t& count) {
    // The 18-digit cap keeps the value below 10^18, far inside uint64_t, so the loop needs no
    // overflow check.
    if (text.empty() || text.size() > 18) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    count = value;
    return true;
}

// It follows "-$MM$-" in the update address, and "Pass" would mean no code at all.
bool valid_access_code(std::string_view code) {
    // Accepts 1 to 16 ASCII letters or digits, other than exactly "Pass".
    if (code.empty() || code.size() > 16 || code == "Pass") return false;
    for (const char c : code) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!allowed) return false;
    }
    return true;
}

// Fills options from the arguments; false on anything it does not know.
bool parse_arguments(int argc, char** argv, vokalin::services::ServicesOptions& options) {
    vokalin::services::ShareSiteOptions update;
    std::string update_file;
    bool update_flags = false;  // flags that mean nothing without an update file
    // Value-less flags are matched first; every other flag takes the next argument, so one at the
    // end of the list fails. A repeated flag overwrites the earlier value, except --break, whose
    // values accumulate.
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--gbk-primary") {
            options.gbk_primary = true;
            continue;
        }
        if (flag == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (flag == "--protected" || flag == "--ignore-range" || flag == "--download-error" ||
            flag == "--bad-signature") {
            // The four switches share one branch; each ORs in only its own setting, so any mix or
            // repeat is allowed, and all count as update-only flags.
            options.protected_share = options.protected_share || flag == "--protected";
            update.ignore_range = update.ignore_range || flag == "--ignore-range";
            update.download_error = update.download_error || flag == "--download-error";
            options.bad_signature = options.bad_signature || flag == "--bad-signature";
            update_flags = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (flag == "--http-port") {
            if (!parse_port(value, options.http_port)) return false;
        } else if (flag == "--https-port") {
            if (!parse_port(value, options.https_port)) return false;
        } else if (flag == "--space") {
            if (!valid_space(value)) return false;
            options.space = value;
        } else if (flag == "--latest") {
            // The value stands between double quotes in the document.
            if (value.find('"') != std::string::npos) return false;
            options.latest_version = value;
        } else if (flag == "--document") {
            std::string text;
            if (!read_file(value, text)) {
                std::cerr << "vokalin-services: cannot read " << value << "\n";
                return false;
            }
            options.document = std::move(text);
        } else if (flag == "--update-file") {
            update_file = value;
        } else if (flag == "--signing-key") {
            options.signing_key = value;
            update_flags = true;
        } else if (flag == "--signed-version") {
            options.signed_version = value;
            update_flags = true;
        } else if (flag == "--access-code") {
            if (!valid_access_code(value)) return false;
            update.access_code = value;
            update_flags = true;
        } else if (flag == "--truncate-download") {
            std::uint64_t count = 0;
            if (!parse_count(value, count)) return false;
            update.truncate_download = count;
            update_flags = true;
        } else if (flag == "--break") {
            if (value == "primary") {
                options.break_primary = true;
            } else if (value == "directory") {
                options.break_directory = true;
            } else if (value == "note") {
                options.break_note = true;
            } else if (value == "connectivity") {
                options.break_connectivity = true;
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    // Update-only flags without --update-file are a usage error, while --update-file alone is
    // fine; the path is made absolute against the current directory at start.
    if (update_file.empty()) return !update_flags;
    std::error_code ec;
    update.update_file = std::filesystem::absolute(update_file, ec);
    if (ec) return false;
    options.update = std::move(update);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vokalin::services::ServicesOptions options;
    // The built-in key comes from a build-time macro; --signing-key replaces it because parsing
    // runs after this line.
    options.signing_key = VOKALIN_SERVICES_SIGNING_KEY;
    if (!parse_arguments(argc, argv, options)) {
        std::cerr << USAGE;
        // Exit status 2 marks a usage error, 1 a failure while setting up the services.
        return 2;
    }

    // Every thread started from here on inherits the mask, so only sigwait
    // below sees the stop signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        vokalin::services::RemoteServices services(std::move(options));
        // One NAME=value line per setting on standard output; std::endl after READY flushes them
        // all, so a reader waiting for READY already has every setting.
        for (const auto& [name, value] : services.assignments()) {
            std::cout << name << '=' << value << '\n';
        }
        std::cout << "READY" << std::endl;

        int received = 0;
        // Blocks until SIGTERM or SIGINT arrives; leaving the try block then destroys services and
        // with it both servers.
        sigwait(&stop_signals, &received);
    } catch (const std::exception& error) {
        std::cerr << "vokalin-services: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

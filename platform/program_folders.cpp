/*
 * Decides from the run folder where a copy keeps its cache and saved audio. program_folders asks
 * runs_installed and then builds either folders beside the executable or folders under the user's
 * home. The installed case reads HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at each call. The music
 * folder comes from parsing user-dirs.dirs, with ~/Music when it names none.
 */
#include "platform/program_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vokalin::platform {
namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    // HOME wins over the password database; with neither, the root folder is used.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), otherwise the default under the home folder.
fs::path xdg_folder(const char* variable, const char* default_in_home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return home_folder() / default_in_home;
}

bool writable_by_user(const fs::path& folder) {
    // access checks the real user id, not the effective one.
    if (access(folder.c_str(), W_OK) != 0) return false;
    // root may write anywhere; a folder without any write permission is
    // still one its owner meant to keep unchanged
    if (geteuid() == 0) {
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) return false;
        // Example: a folder with mode 0555 gives false for root, so that copy counts as installed.
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    return true;
}

bool under(const fs::path& path, std::string_view prefix) {
    const std::string text = path.string();
    // Whole components only: /usr and /usr/lib match prefix /usr, /usrlocal does not.
    return text == prefix ||
           (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
            text[prefix.size()] == '/');
}

}  // namespace

ProgramFolders portable_folders(const fs::path& run_directory) {
    return {.installed = false,
            .lock_folder = run_directory,
            .cache_folder = run_directory / "缓存",
            .audio_folder = run_directory / "音频"};
}

ProgramFolders installed_folders() {
    const fs::path cache = xdg_folder("XDG_CACHE_HOME", ".cache") / "vokalin";
    return {.installed = true,
            .lock_folder = cache,
            .cache_folder = cache / "缓存",
            .audio_folder = user_music_folder() / "Vokalin"};
}

bool runs_installed(const fs::path& run_directory) {
    if (!writable_by_user(run_directory)) return true;
    std::error_code ec;
    // is_directory errors count as absent, so a plain bin folder stays portable.
    if (run_directory.filename() == "bin" &&
        fs::is_directory(run_directory.parent_path() / "share" / "vokalin", ec)) {
        return true;
    }
    for (const std::string_view prefix : {"/usr", "/bin", "/sbin", "/opt"}) {
        if (under(run_directory, prefix)) return true;
    }
    return false;
}

ProgramFolders program_folders(const fs::path& run_directory) {
    return runs_installed(run_directory) ? installed_folders() : portable_folders(run_directory);
}

fs::path music_folder_from_user_dirs(const std::string& user_dirs, const fs::path& home) {
    // Lines of the form XDG_MUSIC_DIR="$HOME/Music" or XDG_MUSIC_DIR="/abs/path",
    // with backslash escapes inside the quotes; the last one counts, as when
    // the shell reads the file.
    constexpr std::string_view KEY = "XDG_MUSIC_DIR";
    fs::path found;
    std::size_t start = 0;
    while (start < user_dirs.size()) {
        std::size_t end = user_dirs.find('\n', start);
        if (end == std::string::npos) end = user_dirs.size();
        std::string_view line(user_dirs.data() + start, end - start);
        // Moves past the newline; a last line without one ends at the text's end.
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Lines of other keys, comments among them, are skipped; "XDG_MUSIC_DIRX" fails at the '='
        // check below.
        if (line.substr(0, KEY.size()) != KEY) continue;
        line.remove_prefix(KEY.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);

        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // A backslash takes the next character literally, so \" does not end the value; a
            // trailing backslash stays.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        // A value without its closing quote is ignored, and an earlier one still stands.
        if (!closed) continue;
        constexpr std::string_view HOME = "$HOME";
        // $HOME must stand alone or be followed by '/'; "$HOMEX" is neither replaced nor absolute,
        // so it is ignored.
        if (value.compare(0, HOME.size(), HOME) == 0 &&
            (value.size() == HOME.size() || value[HOME.size()] == '/')) {
            const std::string rest = value.substr(HOME.size());
            // Example: home /home/a with "$HOME//Music" gives /home/a/Music, and "$HOME/" gives
            // /home/a.
            found = rest.find_first_not_of('/') == std::string::npos
                        ? home
                        : home / fs::path(rest.substr(rest.find_first_not_of('/')));
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

fs::path user_music_folder() {
    const fs::path home = home_folder();
    std::ifstream in(xdg_folder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", std::ios::binary);
    // A missing file leaves the text empty, which leads to ~/Music.
    const std::string user_dirs{std::istreambuf_iterator<char>(in), {}};
    const fs::path music = music_folder_from_user_dirs(user_dirs, home);
    return music.empty() ? home / "Music" : music;
}

}  // namespace vokalin::platform

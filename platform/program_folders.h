#pragma once

// Where the program keeps its segment cache and its saved audio.
//
// A portable copy (its folder is one the user may write to: a build tree, a
// folder the user unpacked) keeps both beside the executable, as "缓存" and
// "音频", and replaces itself when it updates. An installed copy (a folder the
// user may not write to, or a system prefix) never writes beside the
// executable: the cache goes to $XDG_CACHE_HOME/vokalin/缓存, saved audio to
// the user's music folder under "Vokalin", and the package manager updates it.

#include <filesystem>
#include <string>

namespace vokalin::platform {

struct ProgramFolders {
    bool installed = false;
    // Locked while a job works, so that two copies never share the cache; it
    // holds the cache folder and is made before it is locked.
    std::filesystem::path lock_folder;
    std::filesystem::path cache_folder;  // segment files while they play
    std::filesystem::path audio_folder;  // saved texts; made when the first is saved
};

// The folders of a copy running from run_directory, decided once at start.
ProgramFolders program_folders(const std::filesystem::path& run_directory);

// "缓存" and "音频" in run_directory.
ProgramFolders portable_folders(const std::filesystem::path& run_directory);

// The user's folders, from the environment (HOME, XDG_CACHE_HOME,
// XDG_CONFIG_HOME and its user-dirs.dirs).
ProgramFolders installed_folders();

// True when a copy running from run_directory is an installed one: the
// folder is not writable by the user (for root: it has no write permission at
// all), is `<prefix>/bin` beside `<prefix>/share/vokalin`, or lies under a
// system prefix (/usr, /bin, /sbin, /opt).
bool runs_installed(const std::filesystem::path& run_directory);

// The user's music folder as `xdg-user-dir MUSIC` names it: XDG_MUSIC_DIR in
// user-dirs.dirs, else ~/Music.
std::filesystem::path user_music_folder();

// The value of XDG_MUSIC_DIR in the text of a user-dirs.dirs file, with
// "$HOME" replaced by home; empty when the file does not set it to a
// "$HOME/…" or absolute path.
std::filesystem::path music_folder_from_user_dirs(const std::string& user_dirs,
                                                  const std::filesystem::path& home);

}  // namespace vokalin::platform

/*
 * Tests how the program decides where a copy keeps its lock, cache and audio folders. A copy
 * judged portable keeps them beside its run directory, while an installed one uses the user's XDG
 * cache and music folders. ScopedVariable sets or clears one environment variable and restores the
 * old state when it is destroyed, so each case starts from known HOME and XDG values.
 * ProgramFoldersTest gives each test a fresh folder named by pid and makes every directory
 * owner-writable again before deleting it. music_folder_from_user_dirs is checked directly on text
 * in the user-dirs.dirs format.
 */
#include "platform/program_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace vokalin::platform {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable (or removes it) for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // The previous value is captured before any change; if the variable was unset, old_ stays
        // empty and the destructor unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Copying would let two objects restore the same variable, so copying is forbidden.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProgramFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vokalin-folders-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overloads keep teardown from throwing. Directories get owner_all back
        // first because remove_all cannot delete entries inside a folder it may not write to.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
            if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(root_);
    }
    // Creates the folder along with any missing parents and returns its path.
    fs::path folder(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    fs::path root_;
};

TEST_F(ProgramFoldersTest, PortableOrInstalledIsDecidedByTheProgramsFolder) {
    const fs::path read_only = folder("unpacked-read-only");
    // Read and execute for everyone but write for no one, so the folder can be entered but not
    // written to.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    folder("prefix/share/vokalin");
    folder("user/bin");
    // A plain writable folder counts as portable, including one merely named bin. A bin folder
    // with a share/vokalin sibling, a read-only folder, a folder that does not exist and the
    // system locations count as installed.
    const struct {
        fs::path run_directory;
        bool installed;
    } cases[] = {
        {folder("build/default/app"), false},  // a build tree
        {folder("unpacked"), false},           // a copy the user unpacked
        {folder("user/bin"), false},           // a folder of the user's that happens to be "bin"
        {folder("prefix/bin"), true},          // cmake --install's layout, the package's in dpkg -x
        {read_only, true},
        {root_ / "gone", true},
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/opt/vokalin", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runs_installed(c.run_directory), c.installed) << c.run_directory;
        // runs_installed and program_folders(...).installed must agree in every case.
        EXPECT_EQ(program_folders(c.run_directory).installed, c.installed) << c.run_directory;
    }
}

TEST_F(ProgramFoldersTest, APortableCopyKeepsEverythingBesideItself) {
    const fs::path app = folder("unpacked");
    const ProgramFolders folders = program_folders(app);
    EXPECT_FALSE(folders.installed);
    // A portable copy locks on its own folder and keeps its cache and audio in subfolders of it.
    EXPECT_EQ(folders.lock_folder, app);
    EXPECT_EQ(folders.cache_folder, app / "缓存");
    EXPECT_EQ(folders.audio_folder, app / "音频");
}

TEST_F(ProgramFoldersTest, AnInstalledCopyUsesTheUsersCacheAndMusicFolders) {
    const fs::path home = folder("home");
    const fs::path config = folder("config");
    // This file names a different music folder from the one under HOME's .config, so each case
    // shows which file was read.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                "XDG_MUSIC_DIR=\"$HOME/音乐\"\n";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    const struct {
        std::optional<std::string> cache_home, config_home;
        fs::path cache, audio;
    } cases[] = {
        {std::nullopt, std::nullopt, home / ".cache/vokalin", home / "Musik/Vokalin"},
        {(root_ / "c").string(), config.string(), root_ / "c/vokalin", home / "音乐/Vokalin"},
        // relative values are not to be used
        {"c", "config", home / ".cache/vokalin", home / "Musik/Vokalin"},
        {"", "", home / ".cache/vokalin", home / "Musik/Vokalin"},
        // no user-dirs.dirs: ~/Music
        {std::nullopt, (root_ / "nothing").string(), home / ".cache/vokalin",
         home / "Music/Vokalin"},
    };
    // HOME is set once for all cases. The two XDG variables are set per case and restored when
    // each iteration ends.
    const ScopedVariable home_variable("HOME", home.string());
    for (const auto& c : cases) {
        const ScopedVariable cache_home("XDG_CACHE_HOME", c.cache_home);
        const ScopedVariable config_home("XDG_CONFIG_HOME", c.config_home);
        const ProgramFolders folders = installed_folders();
        SCOPED_TRACE(c.cache_home.value_or("-") + " " + c.config_home.value_or("-"));
        EXPECT_TRUE(folders.installed);
        // The lock folder is the cache root, and the cache itself is a subfolder of it.
        EXPECT_EQ(folders.lock_folder, c.cache);
        EXPECT_EQ(folders.cache_folder, c.cache / "缓存");
        EXPECT_EQ(folders.audio_folder, c.audio);
    }
    // nothing is made until a job needs it
    EXPECT_FALSE(fs::exists(home / ".cache"));
    EXPECT_FALSE(fs::exists(home / "Musik"));
}

TEST(UserDirs, MusicFolderIsReadAsXdgUserDirReadsIt) {
    // Stands in for $HOME when the values are expanded.
    const fs::path home = "/home/ann";
    const struct {
        const char* text;
        fs::path music;
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home / "Music"},
        {"XDG_MUSIC_DIR=\"$HOME/音乐\"", home / "音乐"},
        {"XDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME\"\n", home},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", home},
        {"XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\" \\\\ \\$x\"\n", home / "My \"Songs\" \\ $x"},
        {"  XDG_MUSIC_DIR=\"$HOME/Indented\"\n", home / "Indented"},
        // the last line that sets it counts
        {"XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"\n", home / "b"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/M\"\r\n", home / "M"},
        // not set, or not to a "$HOME/…" or absolute path
        {"", ""},
        {"# XDG_MUSIC_DIR=\"$HOME/commented\"\n", ""},
        {"XDG_MUSIC_DIRS=\"$HOME/other\"\n", ""},
        {"XDG_MUSIC_DIR=\"Music\"\n", ""},
        {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_MUSIC_DIR=$HOME/unquoted\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME/unterminated\n", ""},
    };
    for (const auto& c : cases) {
        // The first argument is the file's content, not a path, so the cases need no files.
        EXPECT_EQ(music_folder_from_user_dirs(c.text, home), c.music) << c.text;
    }
}

}  // namespace
}  // namespace vokalin::platform

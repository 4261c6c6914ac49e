/*
 * Exercises the platform layer: the private per-user temporary folder, atomic whole-file writes
 * and their permissions, probing whether a new file can be created, cleanup of leftovers from
 * ended processes, GBK/UTF-8 name conversion, library loading, the open handler and the run
 * directory. The TempDirectory fixture gives each filesystem test a fresh folder named by the
 * process id. It clears XDG_RUNTIME_DIR and points TMPDIR at that folder, so
 * private_temp_directory resolves inside it. TearDown restores both variables and deletes the
 * folder. Tests that fork wait for the child before inspecting results, and the code-page test
 * uses iconv as its reference instead of a fixed table.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace vokalin::platform {
namespace {
namespace fs = std::filesystem;

class TempDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid in the name keeps concurrently running test processes apart. remove_all first
        // clears anything left under the same name before the folder is created fresh.
        root_ = fs::temp_directory_path() / ("vokalin-platform-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The old values are saved before any change so TearDown can put them back; an unset
        // variable is saved as an empty string.
        saved_runtime_ = getenv_or_empty("XDG_RUNTIME_DIR");
        saved_tmp_ = getenv_or_empty("TMPDIR");
        // With XDG_RUNTIME_DIR unset and TMPDIR set to root_, private_temp_directory is expected
        // to build its folder directly under root_.
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", saved_runtime_);
        restore("TMPDIR", saved_tmp_);
        fs::remove_all(root_);
    }
    static std::string getenv_or_empty(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    // An empty saved value is treated as unset, so a variable that held an empty string comes back
    // unset rather than empty.
    static void restore(const char* name, const std::string& value) {
        if (value.empty()) {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }
    fs::path root_;
    std::string saved_runtime_, saved_tmp_;
};

TEST_F(TempDirectory, CreatesPrivateFolderUnderTmpdir) {
    std::string error;
    const fs::path dir = private_temp_directory(error);
    ASSERT_FALSE(dir.empty()) << error;
    // The folder is named by the effective uid, so users sharing one TMPDIR get different folders.
    EXPECT_EQ(dir, root_ / ("vokalin-" + std::to_string(geteuid())));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // Only the permission bits are compared: full access for the owner and none for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // a second call finds the same folder
    EXPECT_EQ(private_temp_directory(error), dir);
}

TEST_F(TempDirectory, RefusesFoldersOthersCanWrite) {
    // The expected folder is made in advance and opened to everyone, so the function must refuse
    // it rather than reuse it.
    const fs::path dir = root_ / ("vokalin-" + std::to_string(geteuid()));
    fs::create_directory(dir);
    chmod(dir.c_str(), 0777);
    std::string error;
    EXPECT_TRUE(private_temp_directory(error).empty());
    // The message is matched on its Chinese phrase, so changing that wording breaks this check.
    EXPECT_NE(error.find("其他用户可以写入"), std::string::npos) << error;

    // Pointing XDG_RUNTIME_DIR at the same world-writable folder checks that the runtime-directory
    // path applies the same refusal.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    error.clear();
    EXPECT_TRUE(private_temp_directory(error).empty());
    EXPECT_FALSE(error.empty());
}

TEST_F(TempDirectory, RefusesSymbolicLinks) {
    const fs::path target = root_ / "elsewhere";
    fs::create_directory(target);
    chmod(target.c_str(), 0700);
    // The link target itself has mode 0700, so the link being a link is the only reason left for
    // the refusal.
    fs::create_directory_symlink(target, root_ / ("vokalin-" + std::to_string(geteuid())));
    std::string error;
    EXPECT_TRUE(private_temp_directory(error).empty());
    EXPECT_NE(error.find("是符号链接"), std::string::npos) << error;
}

TEST_F(TempDirectory, WholeFileWrites) {
    const fs::path file = root_ / "out.bin";
    const std::uint8_t first[] = {1, 2, 3, 0, 5};
    std::string error;
    ASSERT_TRUE(write_file_atomically(file, first, error)) << error;
    EXPECT_EQ(fs::file_size(file), 5u);
    const std::uint8_t second[] = {9};
    ASSERT_TRUE(write_file_atomically(file, second, error)) << error;
    EXPECT_EQ(fs::file_size(file), 1u);
    // nothing but the file itself is left behind
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    // A missing parent folder makes the write fail, and the message must name the missing part of
    // the path.
    EXPECT_FALSE(write_file_atomically(root_ / "missing" / "x", second, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well as rwx, so a stray
    // special bit also fails the match; a failed stat yields 0.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(TempDirectory, SavedFilesFollowTheUmaskAndPrivateOnesStayPrivate) {
    const std::uint8_t bytes[] = {1, 2, 3};
    struct Case {
        mode_t umask;
        FileAccess access;
        mode_t mode;
    };
    // The expected modes equal 0666 with the umask's bits cleared: 022 gives 0644 and 002 gives
    // 0664. user_only gives 0600 even under umask 000.
    const Case cases[] = {{022, FileAccess::as_umask, 0644},
                          {077, FileAccess::as_umask, 0600},
                          {002, FileAccess::as_umask, 0664},
                          {022, FileAccess::user_only, 0600},
                          {000, FileAccess::user_only, 0600}};
    for (const Case& c : cases) {
        // umask is process-wide, so the old mask is restored right after the write and before any
        // ASSERT can leave the loop early.
        const mode_t previous = umask(c.umask);
        std::string error;
        const fs::path file = root_ / "saved.wav";
        const bool written = write_file_atomically(file, bytes, error, c.access);
        umask(previous);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(mode_of(file), c.mode) << "umask " << std::oct << c.umask;
        // Removing the file makes the next case create it anew, so its mode comes from that case's
        // umask.
        fs::remove(file);
    }
}

TEST_F(TempDirectory, NamesUpToTheFileSystemsLimitAreWritten) {
    // _PC_NAME_MAX is the longest single file name the file system under root_ accepts.
    const long name_max = pathconf(root_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 10);
    const std::uint8_t bytes[] = {7};
    std::string error;
    const fs::path longest = root_ / std::string(static_cast<std::size_t>(name_max), 'a');
    // The replacement test shows the temporary file sits in the same folder, so its name must also
    // fit this limit for the write to pass.
    ASSERT_TRUE(write_file_atomically(longest, bytes, error)) << error;
    EXPECT_EQ(fs::file_size(longest), 1u);

    // The optional last argument receives the errno of the failing step. One character past the
    // limit must give ENAMETOOLONG, with the full target path in the message.
    int error_number = 0;
    const fs::path too_long = root_ / std::string(static_cast<std::size_t>(name_max) + 1, 'b');
    EXPECT_FALSE(
        write_file_atomically(too_long, bytes, error, FileAccess::as_umask, &error_number));
    EXPECT_EQ(error_number, ENAMETOOLONG);
    EXPECT_NE(error.find(too_long.string()), std::string::npos) << error;
    // no temporary file is left behind
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(TempDirectory, AReplacementDroppedBeforeCommitLeavesTheOldFile) {
    const fs::path file = root_ / "kept.wav";
    const std::uint8_t old_bytes[] = {1, 2};
    std::string error;
    ASSERT_TRUE(write_file_atomically(file, old_bytes, error)) << error;
    {
        FileReplacement replacement(file, FileAccess::as_umask);
        const std::uint8_t part[] = {9, 9, 9};
        EXPECT_TRUE(replacement.write(part));
        EXPECT_TRUE(fs::exists(replacement.temporary_path()));
        EXPECT_EQ(replacement.temporary_path().parent_path(), root_);
        // While the replacement is open, the target still holds its two old bytes.
        EXPECT_EQ(fs::file_size(file), 2u);
    }
    EXPECT_EQ(fs::file_size(file), 2u);
    // Only kept.wav is left, so no temporary file outlives the replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// Collects bare file names so a whole folder can be compared against one set.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// check_new_file in a child whose files may not grow beyond limit bytes.
int check_with_file_size_limit(const fs::path& path, std::size_t room, rlim_t limit) {
    // Forking confines the file-size limit to the child. The child's exit status carries
    // check_new_file's errno value back to the parent.
    const pid_t child = fork();
    if (child == 0) {
        // If SIGXFSZ were not ignored, going past the limit would kill the child with a signal
        // instead of failing with EFBIG, and the parent would see -1.
        signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are equal, so the child cannot raise its own limit back.
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(check_new_file(path, room));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 marks a child that did not exit normally, so it cannot be mistaken for 0 or an errno.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TempDirectory, ANewFileIsTriedWithoutTouchingWhatIsThere) {
    const std::size_t name_max = static_cast<std::size_t>(pathconf(root_.c_str(), _PC_NAME_MAX));
    std::ofstream(root_ / "kept.wav") << "old";
    std::ofstream(root_ / "plain") << "a file";
    struct Case {
        fs::path path;
        int error_number;
    };
    // check_new_file returns 0 when a file of the given room could be created and an errno
    // otherwise. An existing file such as kept.wav still counts as creatable.
    const Case cases[] = {
        {root_ / "new.wav", 0},
        {root_ / "kept.wav", 0},
        {root_ / std::string(name_max, 'a'), 0},
        {root_ / std::string(name_max + 1, 'a'), ENAMETOOLONG},
        {root_ / "missing" / "new.wav", ENOENT},
        {root_ / "plain" / "new.wav", ENOTDIR},
    };
    for (const Case& c : cases) {
        // Each path is probed with 44 bytes of room.
        EXPECT_EQ(check_new_file(c.path, 44), c.error_number) << c.path;
    }
    // A folder the kernel lets nobody write in, root included.
    if (fs::is_directory("/sys/kernel")) {
        const int error_number = check_new_file("/sys/kernel/new.wav", 44);
        EXPECT_TRUE(error_number == EACCES || error_number == EPERM) << error_number;
    }
    // The room is really taken: a header that does not fit is found out.
    EXPECT_EQ(check_with_file_size_limit(root_ / "new.wav", 44, 10), EFBIG);
    EXPECT_EQ(check_with_file_size_limit(root_ / "new.wav", 44, 100), 0);

    // Only the two pre-made files remain afterwards, and kept.wav still reads "old", so probing
    // neither leaves files behind nor truncates existing ones.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"kept.wav", "plain"}));
    std::ifstream kept(root_ / "kept.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

TEST_F(TempDirectory, OnlyFilesOfEndedProcessesAreRemoved) {
    // The child is reaped before its pid is used, so that pid stands for an ended process in the
    // names below, while getpid stands for a running one.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const std::string running = std::to_string(getpid());
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside / "kept");

    const fs::path folder = root_ / "audio";
    fs::create_directories(folder);
    // Only prefix, pid, "-", then more text with an ended pid is removed. A running pid, a bare
    // prefix plus pid with no dash, a non-digit after the prefix and unrelated names are kept.
    for (const std::string& name :
         {".vokalin-" + ended + "-job1.part", ".vokalin-" + ended + "-job1.part-64",
          ".vokalin-" + running + "-job2.part", ".vokalin-" + ended, ".vokalin-x" + ended + "-a",
          std::string("音频文件.wav")}) {
        std::ofstream(folder / name) << "x";
    }
    // With the ".vokalin-" prefix the "cli-" that follows is not a pid, so this folder and its
    // nested contents survive the first pass.
    fs::create_directories(folder / (".vokalin-cli-" + ended + "-Ab12Cd") / "音频");
    std::ofstream(folder / (".vokalin-cli-" + ended + "-Ab12Cd") / "音频" / "speech.wav") << "x";
    fs::create_directories(folder / (".vokalin-cli-" + running + "-Ef34Gh"));
    fs::create_directories(folder / ".vokalin-cli-Ij56Kl");  // no owner to judge by
    // A symbolic link named for an ended process is removed as a link; the folder it points to
    // must survive.
    fs::create_directory_symlink(outside, folder / (".vokalin-" + ended + "-link"));

    remove_abandoned_files(folder, ".vokalin-");
    EXPECT_EQ(names_in(folder),
              (std::set<std::string>{
                  ".vokalin-" + running + "-job2.part", ".vokalin-" + ended,
                  ".vokalin-x" + ended + "-a", "音频文件.wav", ".vokalin-cli-" + ended + "-Ab12Cd",
                  ".vokalin-cli-" + running + "-Ef34Gh", ".vokalin-cli-Ij56Kl"}));
    EXPECT_TRUE(fs::is_directory(outside / "kept"));  // a link goes, not what it points to

    // The longer prefix makes the pid after "cli-" readable. The ended owner's folder goes with
    // its nested contents, while the running owner's folder and the one with no pid stay.
    remove_abandoned_files(folder, ".vokalin-cli-");
    EXPECT_FALSE(fs::exists(folder / (".vokalin-cli-" + ended + "-Ab12Cd")));
    EXPECT_TRUE(fs::exists(folder / (".vokalin-cli-" + running + "-Ef34Gh")));
    EXPECT_TRUE(fs::exists(folder / ".vokalin-cli-Ij56Kl"));
}

TEST(Paths, GbkNamesAreUtf8OnDisk) {
    const std::string gbk_name = "\xBB\xBA\xB4\xE6";  // 缓存
    // path_from_text turns GBK text into a path whose bytes are UTF-8, and text_from_path turns it
    // back into the same GBK bytes.
    EXPECT_EQ(path_from_text(gbk_name).string(), "\xE7\xBC\x93\xE5\xAD\x98");
    EXPECT_EQ(text_from_path(path_from_text(gbk_name)), gbk_name);
    // A name character that text_from_path cannot turn into GBK becomes "?", and the rest of the
    // name is kept.
    EXPECT_EQ(text_from_path(fs::path("\xF0\x9F\x98\x80.wav")), "?.wav");
}

TEST(CodePages, EveryGbkPairDecodesAsIconvDecodesIt) {
    // iconv is the reference. Every lead byte 0x81–0xFE with every trail 0x40–0xFE is tried: 126 ×
    // 191 = 24066 pairs.
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int mapped = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t unit[2] = {};
            char* in = pair;
            char* out = reinterpret_cast<char*>(unit);
            size_t in_left = 2, out_left = sizeof unit;
            // Resets iconv's state so that a failed pair cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A pair counts as mapped only when iconv accepts it and writes exactly one UTF-16
            // unit, that is, 2 of the 4 output bytes.
            const bool one_unit =
                iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) &&
                out_left == sizeof unit - 2;
            const std::u16string decoded = multibyte_to_wide(std::string(pair, 2), CODE_PAGE_GBK);
            if (one_unit) {
                ++mapped;
                ASSERT_EQ(decoded, std::u16string(1, unit[0])) << std::hex << lead << " " << trail;
                // and back: the first pair of a character is the one it is written as
                const std::string encoded = wide_to_multibyte(decoded, CODE_PAGE_GBK);
                ASSERT_EQ(multibyte_to_wide(encoded, CODE_PAGE_GBK), decoded);
            } else {
                // Pairs iconv rejects must decode to text starting with U+FFFD instead of being
                // dropped.
                ASSERT_FALSE(decoded.empty());
                ASSERT_EQ(decoded[0], u'\uFFFD') << std::hex << lead << " " << trail;
            }
        }
    }
    iconv_close(cd);
    EXPECT_GT(mapped, 21000);  // GBK's 21 886 characters, less the few iconv leaves out
}

TEST(Libraries, LoadFailureIsReported) {
    std::string error;
    // On failure load_library returns null and fills error; library_symbol must accept a null
    // handle and return null.
    EXPECT_EQ(load_library("/nonexistent/libnothing.so", error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(library_symbol(nullptr, "x"), nullptr);
}

TEST(Shell, HandlerReplacesTheDesktop) {
    std::string seen;
    const OpenHandler previous =
        set_open_handler([&](const std::string& target, const std::string& verb) {
            seen = verb + " " + target;
            return true;
        });
    // shell_open passes the verb "open" and returns the handler's result.
    EXPECT_TRUE(shell_open("https://example.invalid/"));
    EXPECT_EQ(seen, "open https://example.invalid/");
    set_open_handler(previous);
}

TEST(Folders, RunDirectoryHoldsTheExecutable) {
    // run_directory must be the folder holding this test executable, whose file name is
    // platform_test.
    EXPECT_TRUE(fs::exists(run_directory() / "platform_test"));
}

}  // namespace
}  // namespace vokalin::platform

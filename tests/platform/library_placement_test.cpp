/*
 * Tests how registered library images are written to disk and how loading checks permissions.
 * register_library_image stores bytes under a file name, place_library writes them into
 * library_directory, and load_vendor_library refuses files that fail its checks. Each test works
 * in a per-process folder under the temp path, and XDG_RUNTIME_DIR points there so the library
 * directory resolves to it.
 */
#include "platform/library_placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace vokalin::platform {
namespace {
namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Placement : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart; the folder is emptied first, then limited to
        // its owner with mode 0700.
        root_ = fs::temp_directory_path() / ("vokalin-placement-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        chmod(root_.c_str(), 0700);
        // Overwriting XDG_RUNTIME_DIR makes place_library resolve its folder to root_, as the
        // first test checks.
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(Placement, WritesOnlyWhenAbsentUnlessReplacing) {
    static const std::uint8_t first[] = {'o', 'n', 'e'};
    static const std::uint8_t second[] = {'t', 'w', 'o', '!'};
    std::string error;
    register_library_image("keep.dll", first);
    ASSERT_TRUE(place_library("keep.dll", false, error)) << error;
    EXPECT_EQ(library_directory(), root_);
    EXPECT_EQ(read_all(root_ / "keep.dll"), "one");

    // an existing file is not touched when not replacing, whatever it holds
    std::ofstream(root_ / "keep.dll") << "other";
    register_library_image("keep.dll", second);
    ASSERT_TRUE(place_library("keep.dll", false, error)) << error;
    EXPECT_EQ(read_all(root_ / "keep.dll"), "other");
    // Replacing writes the image registered last, so "two!" replaces the file's contents.
    ASSERT_TRUE(place_library("keep.dll", true, error)) << error;
    EXPECT_EQ(read_all(root_ / "keep.dll"), "two!");
}

TEST_F(Placement, NothingRegisteredLeavesTheFolderAlone) {
    set_library_directory("/somewhere/else");
    std::string error;
    // With no image registered under the name, place_library reports success, keeps the chosen
    // folder and writes nothing.
    EXPECT_TRUE(place_library("unknown.dll", true, error));
    EXPECT_EQ(library_directory(), fs::path("/somewhere/else"));
    EXPECT_FALSE(fs::exists(root_ / "unknown.dll"));
}

TEST_F(Placement, RefusesToLoadWhatOthersCanWrite) {
    std::string error;
    set_library_directory(root_);
    std::ofstream(root_ / "open.dll") << "not a library";
    // A file that others can write is refused before loading, and the error carries the permission
    // phrase.
    chmod((root_ / "open.dll").c_str(), 0666);
    EXPECT_EQ(load_vendor_library("open.dll", error), nullptr);
    EXPECT_NE(error.find("其他用户可以写入"), std::string::npos) << error;

    chmod((root_ / "open.dll").c_str(), 0600);
    error.clear();
    // At 0600 the permission check passes and the load then fails on the file's contents, still
    // setting an error.
    EXPECT_EQ(load_vendor_library("open.dll", error), nullptr);  // not an ELF file
    EXPECT_FALSE(error.empty());

    // A world-writable folder is refused with the same phrase even though the file is 0600. The
    // mode is then restored, so the last check depends only on the unset folder.
    chmod(root_.c_str(), 0777);
    error.clear();
    EXPECT_EQ(load_vendor_library("open.dll", error), nullptr);
    EXPECT_NE(error.find("其他用户可以写入"), std::string::npos) << error;
    chmod(root_.c_str(), 0700);

    // With the folder cleared, loading fails with a different message.
    set_library_directory({});
    EXPECT_EQ(load_vendor_library("open.dll", error), nullptr);
    EXPECT_NE(error.find("没有放到临时文件夹"), std::string::npos) << error;
}

}  // namespace
}  // namespace vokalin::platform

/*
 * Tests that the settings store writes the window's choices to an ini file and reads them back
 * unchanged, that damaged, foreign or out-of-range content gives the defaults, and that the
 * default file path follows XDG_CONFIG_HOME. The fixture gives each test an empty folder under the
 * temp directory and removes it at teardown; write() replaces the file's bytes and file() names
 * the file inside that folder.
 */
#include "ui/main/settings_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <random>

namespace vokalin {
namespace {
namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps parallel test runs apart, and remove_all first clears
        // whatever an earlier run with the same id left behind.
        folder_ = fs::temp_directory_path() / ("settings_store_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void write(const std::string& bytes) {
        // Binary and trunc so the file holds exactly the given bytes, NULs and a byte-order mark
        // included, and nothing from an earlier case.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
    }
    fs::path file() const { return folder_ / "vokalin.ini"; }
    fs::path folder_;
};

TEST_F(SettingsStoreTest, ChoicesComeBackAsWritten) {
    EXPECT_EQ(read_choices(file()), StoredChoices{}) << "no file: the defaults";
    StoredChoices choices;
    // These values sit next to the ones in the damaged-file case below (voice 17, speed -1, pitch
    // 101, volume 0), which expects the defaults.
    choices.voice = 16;
    choices.speed = 0;
    choices.pitch = 100;
    choices.volume = 1;
    // The equals sign, brackets, semicolon and hash all have meaning in ini syntax; the name must
    // still come back as written.
    choices.file_name = QString::fromUtf8("第一章 = [朗读]; 名称#1");
    choices.format = AudioFormat::OPUS;
    choices.subtitles = true;
    ASSERT_TRUE(write_choices(file(), choices));
    EXPECT_EQ(read_choices(file()), choices);
    // A regular file named "a file" cannot serve as a folder, so writing through it must report
    // false.
    std::ofstream(folder_ / "a file");
    EXPECT_FALSE(write_choices(folder_ / "a file" / "vokalin.ini", choices));
}

// Whatever is in the file, the window starts: each value that is not one of
// ours is the default.
TEST_F(SettingsStoreTest, DamagedOrForeignFilesGiveTheDefaults) {
    std::string garbage(4096, '\0');
    // A fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : garbage) c = static_cast<char>(random());
    const StoredChoices defaults;
    struct Case {
        std::string content;
        StoredChoices expected;
    };
    StoredChoices some = defaults;
    some.speed = 80;
    some.format = AudioFormat::FLAC;
    for (const Case& c : {
             Case{garbage, defaults},
             Case{"\xEF\xBB\xBF[General]\nvoice=17\nspeed=-1\npitch=101\nvolume=0\n", defaults},
             Case{"[General]\nvoice=1.5\nspeed=abc\npitch=\nvolume=99999999999999\n", defaults},
             Case{"[General]\nfile_name=\nformat=aac\nsubtitles=yes\n", defaults},
             Case{"[General]\nfile_name=a/b\n", defaults},
             Case{"[General]\nfile_name=@ByteArray(\\0\\x1)\nvoice=@Variant(\\0\\0\\0\\x7f)\n",
                  defaults},
             Case{"[General]\nspeed=a, b\nformat=mp3, flac\n", defaults},
             Case{"[other]\nspeed=80\n[General]\nspeed=80\nformat=flac\nunknown=1\n", some},
         }) {
        write(c.content);
        // Only the first 60 bytes go into the failure message, which keeps the random case
        // readable.
        EXPECT_EQ(read_choices(file()), c.expected) << c.content.substr(0, 60);
    }
    // and the next change writes a clean file over it
    write(garbage);
    ASSERT_TRUE(write_choices(file(), some));
    EXPECT_EQ(read_choices(file()), some);
}

TEST(SettingsFile, UnderTheConfigHome) {
    // The variable is saved so that it can be restored, or unset again if it was absent, and later
    // tests in this process do not see the values set here.
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = saved_config ? saved_config : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(default_settings_file(), fs::path("/x/config/vokalin/vokalin.ini"));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not an absolute path: ignored
    EXPECT_EQ(default_settings_file(),
              fs::path(std::getenv("HOME")) / ".config/vokalin/vokalin.ini");
    if (saved_config) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace vokalin

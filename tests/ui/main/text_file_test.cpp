/*
 * Tests load_text_file: which encoding it finds from a byte-order mark or from the content, the
 * UTF-8 text it returns, and why it refuses a file (an encoding it cannot recognise, binary
 * content, too large, unreadable). Every case writes its file into one per-process temp folder,
 * which is cleared first and removed at the end.
 */
#include "ui/main/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vokalin {
namespace {
namespace fs = std::filesystem;

TEST(TextFile, EncodingsAreFoundOrTheFileIsRefused) {
    const fs::path folder =
        fs::temp_directory_path() / ("text_file_test_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;  // nullptr: refused
        const char* text;      // UTF-8; for a refused file, a part of the reason
    };
    for (const Case& c : {
             // Plain ASCII and the empty file are reported as UTF-8, and a byte-order mark is
             // stripped from the text. The std::string constructors with an explicit length keep
             // the embedded NUL bytes.
             Case{"utf8", "你好，世界\n", "UTF-8", "你好，世界\n"},
             Case{"utf8-bom", "\xEF\xBB\xBF你好", "UTF-8", "你好"},
             Case{"utf16le", std::string("\xFF\xFE\x60\x4F\x7D\x59\x0A\x00", 8), "UTF-16LE",
                  "你好\n"},
             Case{"utf16be", std::string("\xFE\xFF\x4F\x60\x59\x7D", 6), "UTF-16BE", "你好"},
             // UTF-16 with a lone surrogate
             Case{"utf16-bad", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), nullptr, "无法识别"},
             Case{"gbk", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7", "GB18030", "你好，世界"},
             // a character only GB18030's four-byte form holds: "€" is A2E3, "𠀀" 95328236
             Case{"gb18030", "\x95\x32\x82\x36\xA2\xE3", "GB18030", "𠀀€"},
             Case{"ascii", "plain text", "UTF-8", "plain text"},
             Case{"empty", "", "UTF-8", ""},
             // Latin-1 and a cut-off GBK character are neither
             Case{"latin1", "caf\xE9 au lait", nullptr, "无法识别文件的编码"},
             Case{"gbk-cut", "\xC4\xE3\xBA", nullptr, "无法识别文件的编码"},
             Case{"binary", std::string("PK\x03\x04\0\0", 6), nullptr, "不是文本文件"},
         }) {
        SCOPED_TRACE(c.name);
        // Binary mode writes the bytes exactly as given; the temporary stream closes at the end of
        // the line, so the file is complete before it is loaded.
        std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
        const LoadedText loaded = load_text_file(folder / c.name);
        EXPECT_EQ(loaded.ok, c.encoding != nullptr);
        if (c.encoding) {
            // toStdString gives UTF-8, so the decoded text compares directly with the UTF-8
            // literal.
            EXPECT_EQ(loaded.encoding.toStdString(), c.encoding);
            EXPECT_EQ(loaded.text.toStdString(), c.text);
        } else {
            // Only containment is checked, so the reason can carry more than the fragment, such as
            // the file's name.
            EXPECT_TRUE(loaded.error.contains(QString::fromUtf8(c.text)))
                << loaded.error.toStdString();
        }
    }
    {
        std::ofstream big(folder / "big", std::ios::binary);
        // Seeking to TEXT_FILE_LIMIT and writing one byte makes the file exactly one byte over the
        // limit without building a buffer that large; the block closes the stream before loading.
        big.seekp(static_cast<std::streamoff>(TEXT_FILE_LIMIT));
        big << 'x';
    }
    const LoadedText big = load_text_file(folder / "big");
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.error.contains(QString::fromUtf8("文件太大"))) << big.error.toStdString();
    // A path that was never created must fail as unreadable rather than as a file with an unknown
    // encoding.
    const LoadedText missing = load_text_file(folder / "missing");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QString::fromUtf8("无法读取文件")))
        << missing.error.toStdString();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vokalin

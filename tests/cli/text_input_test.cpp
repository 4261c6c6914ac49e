// Text from files and arguments as the window's edit box hands it to the job.

#include "cli/text_input.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin::cli {
namespace {

TEST(TextInput, FirstInvalidByteIsFoundWhereverItIs) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::optional<std::size_t> offset;
    };
    const Case cases[] = {
        {"", TextEncoding::UTF8, std::nullopt},
        {"plain ASCII\r\n", TextEncoding::UTF8, std::nullopt},
        {"中文，English", TextEncoding::UTF8, std::nullopt},
        {"a\xFF", TextEncoding::UTF8, 1},
        {"\x80", TextEncoding::UTF8, 0},              // a continuation byte alone
        {"ab\xC0\x80", TextEncoding::UTF8, 2},        // an overlong zero
        {"\xED\xA0\x80", TextEncoding::UTF8, 0},      // a surrogate
        {"\xF4\x90\x80\x80", TextEncoding::UTF8, 0},  // beyond U+10FFFF
        {"中\xE4\xB8", TextEncoding::UTF8, 3},        // cut off at the end
        {"中\xE4\xB8"
         "a",
         TextEncoding::UTF8, 3},  // cut off in the middle
        {std::string("ab\0c", 4), TextEncoding::UTF8, 2},
        {std::string("\xFF\0", 2), TextEncoding::UTF8, 0},      // the earlier of both
        {"\xC4\xE3\xBA\xC3", TextEncoding::GBK, std::nullopt},  // 你好
        {"\xC4\xE3\xBA", TextEncoding::GBK, 2},                 // cut off at the end
        {"ab\xFF\xFF", TextEncoding::GBK, 2},
        {"\xC4\x20", TextEncoding::GBK, 0},  // a lead byte before a blank
        {std::string("\xC4\xE3\0", 3), TextEncoding::GBK, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_invalid_byte(c.bytes, c.encoding), c.offset)
            << "\"" << c.bytes << "\" " << (c.encoding == TextEncoding::GBK ? "GBK" : "UTF-8");
    }
}

TEST(TextInput, ProgramTextIsGbkWithCrLfAndQuestionMarks) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::string text;  // GBK
    };
    const Case cases[] = {
        {"你好", TextEncoding::UTF8, gbk("你好")},
        {"\xC4\xE3\xBA\xC3", TextEncoding::GBK, gbk("你好")},
        // Characters GBK cannot hold, from both planes, become one "?" each.
        {"한국어 😀!", TextEncoding::UTF8, "??? ?!"},
        {"a\nb\r\nc\rd\n", TextEncoding::UTF8, "a\r\nb\r\nc\r\nd\r\n"},
        {"\r\n\r\n", TextEncoding::GBK, "\r\n\r\n"},
        {"\xEF\xBB\xBF中", TextEncoding::UTF8, gbk("中")},  // the byte order mark goes
    };
    for (const Case& c : cases) {
        std::string text;
        std::string error;
        ASSERT_TRUE(program_text(c.bytes, c.encoding, text, error)) << c.bytes << ": " << error;
        EXPECT_EQ(text, c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace vokalin::cli

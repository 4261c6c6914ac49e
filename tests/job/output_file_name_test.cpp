/*
 * Checks output_file_name's rules for a saved name. Blank or whitespace-only names get the default
 * name. Each control byte (CR and LF separately), NUL, DEL and "/" becomes "_", and so does a
 * leading dot. A ".wav" extension in any case is kept, and any other name gets ".wav" appended.
 */
#include "job/output_file_name.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin {
namespace {

TEST(OutputFileName, OneVisibleNameInTheAudioFolder) {
    struct Case {
        std::string name, file;
    };
    for (const Case& c : {
             Case{gbk("音频文件"), gbk("音频文件.wav")},
             Case{"", gbk("音频文件.wav")},
             Case{" \t\r\n" + gbk("　"), gbk("音频文件.wav")},
             Case{"a/b", "a_b.wav"},
             Case{"a\nb", "a_b.wav"},
             Case{"a\r\nb\tc", "a__b_c.wav"},
             Case{std::string("a\0b", 3), "a_b.wav"},
             Case{"a\x7F", "a_.wav"},
             Case{".hidden", "_hidden.wav"},
             Case{".", "_.wav"},
             Case{"..", "_..wav"},
             Case{"a.b", "a.b.wav"},
             Case{gbk("名.wav"), gbk("名.wav")},
             Case{gbk("名.WAV"), gbk("名.WAV")},
             Case{"a.Wav", "a.Wav"},
             Case{".wav", "_wav.wav"},
             Case{"a.wave", "a.wave.wav"},
             Case{gbk("名.mp3"), gbk("名.mp3.wav")},
         }) {
        EXPECT_EQ(output_file_name(c.name), c.file) << c.name;
    }
}

}  // namespace
}  // namespace vokalin

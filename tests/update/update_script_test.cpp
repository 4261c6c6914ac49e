#include "update/update_script.h"

#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace vokalin {
namespace {

TEST(UpdateScript, ExtensionOfTheLink) {
    struct Case {
        const char* link;
        const char* extension;
    };
    for (const Case& c : {
             Case{"https://d.example/x/app.zip?k=1", "zip"},
             Case{"https://d.example/x/app.exe", "exe"},     // no "?"
             Case{"https://d.example/a.b?x?y", "exe"},       // two "?"
             Case{"https://d.example/file/abc?k=1", "exe"},  // no dot in the last segment
             Case{"https://d.example?k=1", "exe"},           // a host's dots stay out
             Case{"https://d.example/v1.2/app?k=1", "exe"},  // a folder's dots too
             Case{"https://d.example/app.tar.gz?k=1", "gz"},
             Case{"https://d.example/app.e$e?k=1", "exe"},  // nothing odd in a file name
             Case{"https://d.example/app.?k=1", "exe"},
         }) {
        EXPECT_EQ(download_extension(c.link), c.extension) << c.link;
    }
}

TEST(UpdateScript, PlainFileNames) {
    struct Case {
        std::string name, plain;
    };
    // A byte above 0x7F is a character only as a lead byte with a trail byte
    // (0x40 to 0xFE) after it, as "\x81\\" (乗); other such bytes are dropped.
    for (const Case& c : {
             Case{"Vokalin", "Vokalin"},
             Case{gbk("语音助手"), gbk("语音助手")},
             Case{"../../etc/cron.d/x", "etccron.dx"},
             Case{"a/b\\c", "abc"},
             Case{"..", "Vokalin"},
             Case{"", "Vokalin"},
             Case{".hidden", "hidden"},
             Case{"tab\there\nline", "tabhereline"},
             Case{"\x81/x", "x"},
             Case{"\x81/..\x81/x", "x"},
             Case{"a\xFE", "a"},
             Case{"\x80\xFFz", "z"},
             Case{"\x81\\x", "\x81\\x"},
         }) {
        EXPECT_EQ(plain_file_name(c.name), c.plain) << c.name;
    }
}

TEST(UpdateScript, PlaceholdersPairAfterPair) {
    EXPECT_EQ(replace_placeholders("{A} {a} {B}", {{"{a}", "1"}, {"{b}", "{a}"}}), "1 1 {a}");
    EXPECT_EQ(replace_placeholders("{A}", {}), "{A}");
}

TEST(UpdateScript, EveryPathQuoted) {
    const std::string script =
        to_utf8(update_script(gbk("/home/u/my apps/vokalin"), gbk("/home/u/my apps"),
                              gbk("/home/u/my apps/it's $(new) `1`.exe"), 4242));
    EXPECT_EQ(script,
              "#!/bin/sh\n"
              "kill -9 4242 2>/dev/null; n=0; while kill -0 4242 2>/dev/null && [ $n -lt 50 ]; do "
              "sleep 0.1; n=$((n+1)); done\n"
              "cd '/home/u/my apps' && mv -f '/home/u/my apps/it'\\''s $(new) `1`.exe' "
              "'/home/u/my apps/vokalin' && chmod +x '/home/u/my apps/vokalin' && "
              "nohup '/home/u/my apps/vokalin' >/dev/null 2>&1 &\n"
              "rm -f \"$0\"\n"
              "exit 0\n");
}

}  // namespace
}  // namespace vokalin

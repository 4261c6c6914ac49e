// vokalin-cli's invocations as a table: what it prints, where, and its exit
// status, for good and bad arguments and inputs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/cli_process.h"

namespace vokalin::testing {
namespace {
namespace fs = std::filesystem;

struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string out;           // standard output contains this
    std::string err;           // standard error is this exactly ("" too), or contains it after "~"
    std::string creates = {};  // a WAV file the run leaves in its folder
    std::string input = {};
};

// Files every run finds in its folder.
const std::map<std::string, std::string> FIXTURES = {
    {"utf8.txt", "你好，世界。"},
    {"bad-utf8.txt", "你好\xE4\xB8"},             // cut off after 6 bytes
    {"bad-gbk.txt", "\xC4\xE3\xBA\xC3\xFF\xFF"},  // 你好 and an impossible pair
    {"zero.txt", std::string("abc\0def", 7)},     // not text
    {"not-a-wav.wav", "RIFF....AVI LIST"},
};

const std::string USAGE_HINT = "Try 'vokalin-cli --help' for more information.\n";
const std::string SPEAK_HINT = "Try 'vokalin-cli speak --help' for more information.\n";
const std::string RECOGNIZE_HINT = "Try 'vokalin-cli recognize --help' for more information.\n";
const std::string READING_HINT = "Try 'vokalin-cli reading --help' for more information.\n";

std::string usage(const std::string& message, const std::string& hint) {
    return "vokalin-cli: " + message + "\n" + hint;
}

TEST(CliArguments, InvocationsGiveTheirOutputAndExitStatus) {
    const std::vector<Case> cases = {
        // Good ones.
        {{"--version"}, 0, "vokalin-cli 3.00\n", ""},
        {{"--help"}, 0, "Usage: vokalin-cli COMMAND", ""},
        {{"speak", "--help"}, 0, "Usage: vokalin-cli speak", ""},
        {{"speak", "-t", "x", "-s", "500", "-h"}, 0, "--volume=N", ""},
        {{"recognize", "-h"}, 0, "Usage: vokalin-cli recognize", ""},
        {{"voices"}, 0, "   16  john        English    美式纯英文_John_青年男声\n", ""},
        {{"voices"}, 0, "    0  xiaoyan     Mandarin   普通话_小燕_青年女声\n", ""},
        {{"speak", "-t", "你好", "-o", "a.wav"}, 0, "", "", "a.wav"},
        {{"speak", "-tHello", "-oa.wav", "-v", "John", "-s", "0", "-p", "100", "--volume=0"},
         0,
         "",
         "",
         "a.wav"},
        {{"speak", "--text=x", "--voice=16", "--speed=100", "--pitch", "0", "-q", "-o", "a.wav"},
         0,
         "",
         "",
         "a.wav"},
        {{"speak", "-f", "utf8.txt", "-o", "a.wav"}, 0, "", "", "a.wav"},
        {{"speak", "-f", "-", "-o", "a.wav", "--encoding", "GBK"},
         0,
         "",
         "",
         "a.wav",
         "\xC4\xE3\xBA\xC3"},
        {{
             "speak",
             "-o",
             "a.wav",
             "--",
         },
         0,
         "",
         "",
         "a.wav",
         "stdin"},

        // The reading: one line per piece, pause marks and reading marks left out.
        {{"reading", "-t", "银行行长，打开Excel表格去KTV。"},
         0,
         "cmn\tyin2 hang2 hang2 zhang3\ncmn\tda3 kai1\nen\tExcel\ncmn\tbiao3 ge2 qu4\n"
         "en\tK T V\n",
         ""},
        {{"reading", "-f", "utf8.txt"}, 0, "cmn\tni3 hao3\ncmn\tshi4 jie4\n", ""},
        {{"reading", "--encoding=gbk"}, 0, "cmn\tni3 hao3\n", "", {}, "\xC4\xE3\xBA\xC3"},
        {{"reading", "-t", "他很行[=xing2][p500]好"}, 0, "cmn\tta1 hen3 xing2\ncmn\thao3\n", ""},
        {{"reading", "-v", "xiaomei", "-t", "2025年，銀行"}, 0, "yue\t二零二五年\nyue\t銀行\n", ""},
        {{"reading", "-v", "john", "-t", "Hello world, 2025"}, 0, "en\tHello world, 2025\n", ""},
        {{"reading", "--help"}, 0, "[=hang2]", ""},
        {{"reading", "-f", "bad-utf8.txt"}, 1, "", "~bad-utf8.txt: "},
        {{"reading", "-t", "x", "-o", "a.wav"},
         2,
         "",
         usage("invalid option -- 'o'", READING_HINT)},
        {{"reading", "-v", "nobody", "-t", "x"},
         2,
         "",
         usage("unknown voice 'nobody': give a name or an index from 0 to 16 (see 'vokalin-cli "
               "voices')",
               READING_HINT)},

        // Wrong usage.
        {{}, 2, "", usage("missing command", USAGE_HINT)},
        {{"talk"}, 2, "", usage("unknown command 'talk'", USAGE_HINT)},
        {{"--frobnicate"}, 2, "", usage("unrecognized option '--frobnicate'", USAGE_HINT)},
        {{"speak", "-t", "x"},
         2,
         "",
         usage("nothing to do: give -o FILE, --play or both", SPEAK_HINT)},
        {{"speak", "-t", "x", "-f", "utf8.txt", "-o", "a.wav"},
         2,
         "",
         usage("give either -t TEXT or -f FILE, not both", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o"},
         2,
         "",
         usage("option requires an argument -- 'o'", SPEAK_HINT)},
        {{"speak", "-t", "x", "--output"},
         2,
         "",
         usage("option '--output' requires an argument", SPEAK_HINT)},
        {{"speak", "-t", "x", "-x"}, 2, "", usage("invalid option -- 'x'", SPEAK_HINT)},
        {{"speak", "-t", "x", "--play=yes"},
         2,
         "",
         usage("option '--play' doesn't allow an argument", SPEAK_HINT)},
        {{"speak", "-t", "x", "--play", "extra"},
         2,
         "",
         usage("unexpected argument 'extra'", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", ""}, 2, "", usage("empty file name after -o", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "-s", "101"},
         2,
         "",
         usage("speed 101 is out of range: give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "-p", "-1"},
         2,
         "",
         usage("pitch -1 is out of range: give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "--volume", "1000"},
         2,
         "",
         usage("volume 1000 is out of range: give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "--volume", "5.5"},
         2,
         "",
         usage("invalid volume '5.5': give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "-s", ""},
         2,
         "",
         usage("invalid speed '': give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "-v", "17"},
         2,
         "",
         usage(
             "unknown voice '17': give a name or an index from 0 to 16 (see 'vokalin-cli voices')",
             SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "-v", "xiaoyan2"}, 2, "", "~unknown voice 'xiaoyan2'"},
        {{"speak", "-t", "x", "-o", "a.wav", "--encoding", "latin1"},
         2,
         "",
         usage("unsupported encoding 'latin1': give utf-8 or gbk", SPEAK_HINT)},
        {{"recognize"}, 2, "", usage("missing audio file", RECOGNIZE_HINT)},
        {{"recognize", "a.wav", "b.wav"},
         2,
         "",
         usage("unexpected argument 'b.wav'", RECOGNIZE_HINT)},
        {{"recognize", "-l", "fr", "a.wav"},
         2,
         "",
         usage("unknown language 'fr': give en_us, zh_cn or zh_tw", RECOGNIZE_HINT)},
        {{"voices", "all"},
         2,
         "",
         usage("unexpected argument 'all'",
               "Try 'vokalin-cli voices --help' for more information.\n")},

        // Failures at run time: nothing is written.
        {{"speak", "-f", "missing.txt", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: cannot open 'missing.txt': No such file or directory\n"},
        {{"speak", "-f", "bad-utf8.txt", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: bad-utf8.txt: invalid UTF-8 at byte offset 6\n"},
        {{"speak", "-f", "bad-gbk.txt", "--encoding", "gbk", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: bad-gbk.txt: invalid GBK at byte offset 4\n"},
        {{"speak", "-f", "utf8.txt", "--encoding", "gbk", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: utf8.txt: invalid GBK at byte offset 17\n"},
        {{"speak", "-t", "x", "-o", "a.wav", "--format", "aac"},
         2,
         "",
         usage("unknown format 'aac': give wav, mp3, opus, vorbis or flac", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.mp3", "--quality", "101"},
         2,
         "",
         usage("quality 101 is out of range: give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.mp3", "--quality", "good"},
         2,
         "",
         usage("invalid quality 'good': give a whole number from 0 to 100", SPEAK_HINT)},
        {{"speak", "-t", "x", "-o", "a.wav", "--subtitles", "a.txt"},
         2,
         "",
         usage("subtitle file 'a.txt' must end in .srt or .lrc", SPEAK_HINT)},
        // the subtitles' folder is looked at before any speech is made
        {{"speak", "-t", "x", "-o", "a.wav", "--subtitles", "no/such/folder/a.srt"},
         1,
         "",
         "vokalin-cli: cannot write 'no/such/folder/a.srt': No such file or directory\n"},
        {{"speak", "-t", "x", "-o", "a.wav", "--subtitles", "utf8.txt/a.srt"},
         1,
         "",
         "vokalin-cli: cannot write 'utf8.txt/a.srt': Not a directory\n"},
        {{"speak", "-f", "zero.txt", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: zero.txt: a zero byte at byte offset 3 (not a text file?)\n"},
        {{"speak", "-t", "\xFF", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: the text of -t: invalid UTF-8 at byte offset 0\n"},
        {{"speak", "-o", "a.wav"},
         1,
         "",
         "vokalin-cli: standard input: invalid UTF-8 at byte offset 1\n",
         "",
         "a\x80"},
        {{"speak", "-t", "x", "-o", "no/such/folder/a.wav"},
         1,
         "",
         "vokalin-cli: cannot write in folder 'no/such/folder': No such file or directory\n"},
        {{"speak", "-t", "x", "-o", "."}, 1, "", "vokalin-cli: cannot write '.': Is a directory\n"},
        {{"recognize", "missing.wav"},
         1,
         "",
         "vokalin-cli: cannot open 'missing.wav': No such file or directory\n"},
        {{"recognize", "not-a-wav.wav"},
         1,
         "",
         "vokalin-cli: not-a-wav.wav: libsndfile cannot read this file: Format not recognised.\n"},
    };
    TempFolder runtime;
    const std::vector<std::string> environment = cli_environment(runtime.path());
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        TempFolder folder;
        for (const auto& [name, content] : FIXTURES) {
            std::ofstream(folder.path() / name, std::ios::binary) << content;
        }
        const CliResult result = run_cli(c.args, folder.path(), environment, c.input);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        if (c.err.starts_with("~")) {
            EXPECT_TRUE(result.err.starts_with("vokalin-cli: " + c.err.substr(1))) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        // Only a successful speak leaves a file, and never its working folder.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (!FIXTURES.contains(name)) left.push_back(name);
        }
        if (c.creates.empty()) {
            EXPECT_TRUE(left.empty()) << left.front();
        } else {
            ASSERT_EQ(left, std::vector<std::string>{c.creates});
            EXPECT_EQ(read_file_text(folder.path() / c.creates).substr(0, 4), "RIFF");
        }
    }
}

TEST(CliArguments, MissingReadingDataIsSaidAndOnlyEnglishIsSpoken) {
    TempFolder runtime;
    TempFolder folder;
    const std::vector<std::string> environment =
        cli_environment(runtime.path(), {"VOKALIN_READING_DATA=" + folder.path().string()});
    const CliResult reading = run_cli({"reading", "-t", "你好"}, folder.path(), environment);
    EXPECT_EQ(reading.exit_status, 1);
    EXPECT_EQ(reading.err, "vokalin-cli: cannot open the reading lexicon " +
                               (folder.path() / "lexicon.bin").string() +
                               ": No such file or directory\n");

    const CliResult chinese =
        run_cli({"speak", "-q", "-t", "你好", "-o", "a.wav"}, folder.path(), environment);
    EXPECT_NE(chinese.err.find("lexicon.bin"), std::string::npos) << chinese.err;
    EXPECT_NE(chinese.err.find("the Chinese reading data are missing or damaged"),
              std::string::npos)
        << chinese.err;
    EXPECT_EQ(chinese.exit_status, 1);
    EXPECT_FALSE(fs::exists(folder.path() / "a.wav"));

    const CliResult english = run_cli({"speak", "-q", "-v", "john", "-t", "Hello", "-o", "b.wav"},
                                      folder.path(), environment);
    EXPECT_EQ(english.exit_status, 0) << english.err;
    EXPECT_GT(fs::file_size(folder.path() / "b.wav"), 44u + 16000u);
}

}  // namespace
}  // namespace vokalin::testing

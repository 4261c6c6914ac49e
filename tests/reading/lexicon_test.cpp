/*
 * Tests the binary Lexicon: word lookups with their syllables and a has_longer flag for prefixes,
 * per-character readings and log frequencies, and conversion between syllable ids and text.
 * DamagedLexiconTest reads the real file's bytes and writes altered copies to a temp folder. open
 * must refuse bad headers with a reason, scrambled record bytes must still yield syllable ids
 * below syllable_count, and FrontEnd::load must name whichever file is wrong.
 */
#include "reading/lexicon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "reading/data_folder.h"
#include "reading/front_end.h"

namespace vokalin::reading {
namespace {

namespace fs = std::filesystem;

std::string lexicon_path() {
    return reading_data_folder("") + "/" + LEXICON_FILE;
}

TEST(LexiconTest, WordsAndCharactersHaveTheirReadings) {
    std::string error;
    const auto lexicon = Lexicon::open(lexicon_path(), error);
    ASSERT_NE(lexicon, nullptr) << error;

    const auto word = lexicon->find(U"银行");
    // find returns an optional entry; is_word tells a full word apart from an entry that only
    // starts longer words.
    ASSERT_TRUE(word && word->is_word);
    ASSERT_EQ(word->syllables.size(), 2u);
    EXPECT_EQ(lexicon->syllable_text(word->syllables[0]), "yin2");
    EXPECT_EQ(lexicon->syllable_text(word->syllables[1]), "hang2");

    const auto prefix = lexicon->find(U"中华人民");  // only the start of longer words
    ASSERT_TRUE(prefix);
    EXPECT_TRUE(prefix->has_longer);

    // Single characters are looked up through readings, not find, so find gives nothing for them.
    EXPECT_FALSE(lexicon->find(U"银"));  // one character is no word entry
    EXPECT_FALSE(lexicon->find(U"行银银行行"));

    const auto readings = lexicon->readings(U'行');
    ASSERT_GE(readings.size(), 2u);
    // The first reading listed for 行 is xing2.
    EXPECT_EQ(lexicon->syllable_text(readings[0]), "xing2");
    EXPECT_TRUE(lexicon->readings(U'a').empty());
    EXPECT_GT(lexicon->char_log_frequency(U'的'), lexicon->char_log_frequency(U'罹'));
    // a character the word list knows only inside words still has a frequency
    EXPECT_GT(lexicon->char_log_frequency(U'不'), lexicon->char_log_frequency(U'罹'));

    const auto id = lexicon->syllable_id("zhong1");
    ASSERT_TRUE(id);
    EXPECT_EQ(lexicon->syllable_text(*id), "zhong1");
    EXPECT_FALSE(lexicon->syllable_id("zhong9"));
    // An id out of range gives an empty string instead of failing.
    EXPECT_EQ(lexicon->syllable_text(0xffff), "");
}

class DamagedLexiconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vokalin-lexicon-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        std::ifstream in(lexicon_path(), std::ios::binary);
        good_.assign(std::istreambuf_iterator<char>(in), {});
        // More than 64 bytes are needed because the header bytes altered below lie at offsets up
        // to 55.
        ASSERT_GT(good_.size(), 64u);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& bytes) {
        const std::string path = (folder_ / "lexicon.bin").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    fs::path folder_;
    std::string good_;
};

TEST_F(DamagedLexiconTest, IsRefusedWithAReason) {
    std::string wrong_size = good_;
    // Flipping one bit of byte 8 must be reported as a size problem.
    wrong_size[8] ^= 1;
    // Three 0xff bytes overwrite the word table's offset so the sections no longer fit, which must
    // be reported.
    std::string sections_outside = good_;
    sections_outside[44] = '\xff';  // the word table's offset
    sections_outside[45] = '\xff';
    sections_outside[46] = '\xff';
    std::string bad_reading = good_;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "damaged"},
        {"text", std::string(100, 'x'), "unknown format"},
        {"cut short", good_.substr(0, good_.size() / 2), "size"},
        {"size changed", wrong_size, "size"},
        {"sections outside", sections_outside, "sections"},
    };
    // Each damaged copy is written over the same path and must fail with its own reason.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Lexicon::open(write(c.bytes), error), nullptr) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_EQ(Lexicon::open((folder_ / "missing.bin").string(), error), nullptr);
    // A missing file must report the system's "No such file" text.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(DamagedLexiconTest, ScrambledRecordsNeverLeadOutOfTheFile) {
    // the records' bytes are the file's last part: scramble them all
    std::string scrambled = good_;
    // Bytes 52–55 hold, in host byte order, the offset where the records begin; everything from
    // there to the end is overwritten with a fixed pattern.
    std::uint32_t records = 0;
    std::memcpy(&records, scrambled.data() + 52, sizeof records);
    for (std::size_t i = records; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(i * 131 + 7);
    std::string error;
    const auto lexicon = Lexicon::open(write(scrambled), error);
    ASSERT_NE(lexicon, nullptr) << error;
    // Lookups may now fail or return nonsense, but any syllable id returned must stay below
    // syllable_count.
    for (const char32_t* word : {U"银行", U"中华人民共和国", U"一个", U"行行行行行行行行"}) {
        const auto entry = lexicon->find(word);
        if (entry && entry->is_word) {
            for (const SyllableId id : entry->syllables) EXPECT_LT(id, lexicon->syllable_count());
        }
    }
}

TEST_F(DamagedLexiconTest, TheFrontEndSaysWhichFileIsWrong) {
    // An unreadable lexicon.bin makes load fail with that file's full path in the message.
    write("not a lexicon");
    std::string error;
    EXPECT_EQ(FrontEnd::load(folder_.string(), error), nullptr);
    EXPECT_NE(error.find((folder_ / "lexicon.bin").string()), std::string::npos) << error;

    // With a good lexicon copied in, the missing rules file becomes the reported cause.
    fs::copy_file(lexicon_path(), folder_ / "lexicon.bin", fs::copy_options::overwrite_existing);
    EXPECT_EQ(FrontEnd::load(folder_.string(), error), nullptr);  // no rules beside it
    EXPECT_NE(error.find("context_rules.txt"), std::string::npos) << error;

    std::ofstream(folder_ / "context_rules.txt") << "行 hang2 _业\n行 xyz _\n";
    EXPECT_EQ(FrontEnd::load(folder_.string(), error), nullptr);
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace vokalin::reading

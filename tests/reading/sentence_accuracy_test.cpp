// Our own set of whole sentences with checked readings: the share of syllables
// read right, printed for the record and held above a floor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "reading/data_folder.h"
#include "reading/front_end.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

// The lowest share of expected syllables that must be read right; with 1000 expected syllables, at
// most 30 edits pass, since 1 - 30/1000 = 0.97.
constexpr double ACCURACY_FLOOR = 0.97;

// Splits on any run of whitespace, so repeated spaces or tabs give no empty words.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Syllables as "hang2", English words as "en:Excel", spelled letters as one
// word "en:KTV".
std::vector<std::string> spoken_tokens(const std::vector<Piece>& pieces) {
    std::vector<std::string> tokens;
    for (const Piece& piece : pieces) {
        if (piece.language == Language::english && piece.spelled) {
            std::string letters = piece.text;
            // Spaces inside a spelled piece are removed, so the whole piece gives a single token
            // such as en:KTV.
            letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
            tokens.push_back("en:" + letters);
            continue;
        }
        for (const std::string& word : words_of(piece.text))
            tokens.push_back(piece.language == Language::english ? "en:" + word : word);
    }
    return tokens;
}

// Word-level edit distance kept in one row: diagonal holds the previous row's value at j-1 before
// that value is overwritten. For {a,b} against {a,c} the result is 1, a single substitution.
std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

TEST(SentenceAccuracyTest, TheCheckedSentencesAreReadRight) {
    std::string error;
    const auto front_end = FrontEnd::load(reading_data_folder(""), error);
    ASSERT_NE(front_end, nullptr) << error;
    std::ifstream in(VOKALIN_SENTENCES);
    ASSERT_TRUE(in) << VOKALIN_SENTENCES;
    std::size_t syllables = 0, errors = 0, sentences = 0, wrong_sentences = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines that start with # are skipped; every other line must be the
        // sentence, a tab, then the expected tokens.
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::vector<std::string> expected = words_of(line.substr(tab + 1));
        const std::vector<std::string> actual =
            spoken_tokens(front_end->read(utf8_to_u32(line.substr(0, tab)), Language::mandarin));
        const std::size_t distance = edit_distance(expected, actual);
        ++sentences;
        syllables += expected.size();
        // Errors add up edit counts, so an extra token read in a sentence counts as an error, even
        // though syllables counts expected tokens only.
        errors += distance;
        if (distance > 0) {
            ++wrong_sentences;
            std::string said;
            for (const std::string& t : actual) said += t + " ";
            std::printf("  %s\n    expected %s\n    read     %s\n", line.substr(0, tab).c_str(),
                        line.substr(tab + 1).c_str(), said.c_str());
        }
    }
    ASSERT_GT(syllables, 0u);
    const double accuracy = 1.0 - static_cast<double>(errors) / static_cast<double>(syllables);
    std::printf(
        "syllable accuracy %.2f%% (%zu errors in %zu syllables); %zu of %zu sentences "
        "wholly right\n",
        100 * accuracy, errors, syllables, sentences - wrong_sentences, sentences);
    EXPECT_GE(accuracy, ACCURACY_FLOOR);
}

}  // namespace
}  // namespace vokalin::reading

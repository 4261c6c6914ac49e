/*
 * words_of turns both texts into lists of lower-case words, and word_error_rate runs a one-row
 * edit distance over the two lists, dividing by the number of reference words.
 */
#pragma once

// Word error rate of a recognized text against the text that was spoken:
// (substitutions + deletions + insertions) / words spoken, over lower-case
// words with punctuation dropped.

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace vokalin::test {

// Any byte other than an ASCII letter, digit or apostrophe becomes a separator, so "Don't STOP!"
// gives don't and stop.
inline std::vector<std::string> words_of(const std::string& text) {
    std::string cleaned;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            cleaned += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'')
            cleaned += c;
        else
            cleaned += ' ';
    }
    std::istringstream in(cleaned);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

inline double word_error_rate(const std::string& spoken, const std::string& recognized) {
    const auto ref = words_of(spoken);
    const auto hyp = words_of(recognized);
    // With an empty reference, any recognized words count as a full error of 1.
    if (ref.empty()) return hyp.empty() ? 0.0 : 1.0;
    std::vector<std::size_t> row(hyp.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        // diagonal holds the previous row's value at j-1 before it is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            const std::size_t substitute = diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitute});
        }
    }
    // The rate can exceed 1: reference "a" against "b c d" costs 3 edits over 1 word, giving 3.0.
    return static_cast<double>(row[hyp.size()]) / static_cast<double>(ref.size());
}

}  // namespace vokalin::test

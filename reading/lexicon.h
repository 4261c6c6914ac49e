#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vokalin::reading {

// A syllable of the lexicon: lower-case pinyin with its tone digit, "hang2".
using SyllableId = std::uint16_t;

// The lexicon file made at build time from pinyin-pro's data (make_lexicon.js),
// mapped into memory as it is: words with their readings and frequencies, and
// every reading of each character. Many processes that map the same file share
// its pages. Every look-up stays inside the file, whatever the file holds.
class Lexicon {
  public:
    // The lexicon in that file; nullptr and a message in error when it is
    // missing or damaged.
    static std::unique_ptr<Lexicon> open(const std::string& path, std::string& error);
    ~Lexicon();
    Lexicon(const Lexicon&) = delete;
    Lexicon& operator=(const Lexicon&) = delete;

    struct Entry {
        bool is_word = false;     // a word of its own (else only the start of longer ones)
        bool has_longer = false;  // longer words begin with these characters
        float log_frequency = 0;  // natural log of the word's relative frequency
        std::span<const SyllableId> syllables;  // one per character, when a word
    };
    // The entry for these characters (two or more), or nothing.
    std::optional<Entry> find(std::u32string_view chars) const;

    // Every reading of a character, the most frequent first; empty when unknown.
    std::span<const std::uint16_t> readings(char32_t ch) const;
    // log frequency of the character as a word of its own
    float char_log_frequency(char32_t ch) const;

    std::string_view syllable_text(SyllableId id) const;
    // The id of "hang2", or nothing when the lexicon has no such syllable.
    std::optional<SyllableId> syllable_id(std::string_view text) const;
    std::size_t syllable_count() const { return syllable_count_; }
    std::size_t longest_word() const { return longest_; }

  private:
    Lexicon() = default;
    bool check(std::string& error);
    const unsigned char* at(std::uint32_t offset) const { return base_ + offset; }
    std::uint32_t word(std::uint32_t offset) const;
    const unsigned char* char_record(char32_t ch) const;

    const unsigned char* base_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t syllable_count_ = 0, syllable_offsets_ = 0, syllable_texts_ = 0;
    std::uint32_t char_count_ = 0, chars_ = 0, reading_count_ = 0, readings_ = 0;
    std::uint32_t slots_ = 0, table_ = 0, record_count_ = 0, records_ = 0, record_bytes_ = 0;
    std::uint32_t longest_ = 0;
    std::unique_ptr<std::pair<std::string, SyllableId>[]> sorted_syllables_;
};

}  // namespace vokalin::reading

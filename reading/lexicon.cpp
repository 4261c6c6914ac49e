/*
 * Reads a binary lexicon by memory-mapping it read-only and answering queries straight from the
 * mapped bytes. open maps the file and calls check, which validates the 64-byte header of 32-bit
 * section offsets and counts. check also builds a sorted copy of the syllable texts for
 * syllable_id. find looks up words of two or more characters in an open-addressing hash table of
 * variable-length records. char_record, readings and char_log_frequency binary-search a sorted
 * table of 16-byte character records. Multi-byte values are copied out with memcpy in host byte
 * order, so alignment inside the file does not matter. The mapping lives as long as the Lexicon,
 * and returned views and spans point into it.
 */
#include "reading/lexicon.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vokalin::reading {
namespace {

constexpr char MAGIC[8] = {'V', 'K', 'L', 'E', 'X', '0', '0', '1'};
constexpr std::size_t HEADER_SIZE = 64;
// Marks an unused hash slot, which ends a probe sequence.
constexpr std::uint32_t EMPTY = 0xffffffff;
constexpr std::size_t CHAR_RECORD = 16;
constexpr std::uint8_t IS_WORD = 1;
constexpr std::uint8_t HAS_LONGER = 2;

// Mixes each code point's four bytes into the hash, lowest byte first, by XOR and multiply. The
// file's table must have been built with the same function.
std::uint32_t hash_chars(std::u32string_view chars) {
    std::uint32_t h = 0x811c9dc5;
    for (const char32_t c : chars) {
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (static_cast<std::uint32_t>(c) >> shift) & 0xff;
            h *= 0x01000193;
        }
    }
    return h;
}

float read_float(const unsigned char* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

}  // namespace

// Reads a 32-bit value at a byte offset. Callers must keep offset + 4 within size_.
std::uint32_t Lexicon::word(std::uint32_t offset) const {
    std::uint32_t w;
    std::memcpy(&w, base_ + offset, sizeof w);
    return w;
}

std::unique_ptr<Lexicon> Lexicon::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the reading lexicon " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // The size must hold the whole header and fit in 32 bits, so that every 32-bit offset in the
    // header can address the entire file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < HEADER_SIZE ||
        static_cast<std::uint64_t>(info.st_size) > 0xffffffffu) {
        close(fd);
        error = "the reading lexicon " + path + " is damaged (not a lexicon file)";
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The descriptor can be closed right away because the mapping stays valid without it.
    close(fd);
    if (mapped == MAP_FAILED) {
        error = "cannot map the reading lexicon " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Lexicon> lexicon(new Lexicon);
    lexicon->base_ = static_cast<const unsigned char*>(mapped);
    lexicon->size_ = size;
    std::string problem;
    // Returning here destroys lexicon, whose destructor unmaps the file.
    if (!lexicon->check(problem)) {
        error = "the reading lexicon " + path + " is damaged (" + problem + ")";
        return nullptr;
    }
    return lexicon;
}

Lexicon::~Lexicon() {
    if (base_) munmap(const_cast<unsigned char*>(base_), size_);
}

// The header's sections lie inside the file, in order and aligned, and the
// syllable texts are ended; the records are checked as they are looked up.
bool Lexicon::check(std::string& error) {
    if (std::memcmp(base_, MAGIC, sizeof MAGIC) != 0) {
        error = "unknown format";
        return false;
    }
    // Offset 8 holds the total file size. A truncated or extended file fails here.
    if (word(8) != size_) {
        error = "its size is not the one it was made with";
        return false;
    }
    syllable_count_ = word(12);
    syllable_offsets_ = word(16);
    syllable_texts_ = word(20);
    char_count_ = word(24);
    chars_ = word(28);
    reading_count_ = word(32);
    readings_ = word(36);
    slots_ = word(40);
    table_ = word(44);
    record_count_ = word(48);
    records_ = word(52);
    record_bytes_ = word(56);
    longest_ = word(60);
    // A section must start after the header on a 4-byte boundary and end inside the file. The sum
    // is computed in 64 bits so that large counts cannot wrap around.
    const auto section_fits = [&](std::uint64_t start, std::uint64_t count, std::uint64_t unit) {
        return start >= HEADER_SIZE && start % 4 == 0 && start + count * unit <= size_;
    };
    // The slot count must be a power of two so that "& (slots_ - 1)" works as a modulo in find.
    // longest_ bounds the word lengths find accepts.
    const bool fits = syllable_count_ > 0 && syllable_count_ <= 0x10000 &&
                      section_fits(syllable_offsets_, syllable_count_, 4) &&
                      syllable_texts_ >= syllable_offsets_ + 4ull * syllable_count_ &&
                      section_fits(syllable_texts_, 0, 1) &&
                      section_fits(chars_, char_count_, CHAR_RECORD) &&
                      section_fits(readings_, reading_count_, 2) && slots_ > 0 &&
                      (slots_ & (slots_ - 1)) == 0 && section_fits(table_, slots_, 4) &&
                      section_fits(records_, record_bytes_, 1) && longest_ >= 1 && longest_ <= 64;
    if (!fits) {
        error = "its sections do not fit in it";
        return false;
    }
    sorted_syllables_ = std::make_unique<std::pair<std::string, SyllableId>[]>(syllable_count_);
    // Syllable texts end where the character table begins when that table follows them, and
    // otherwise at the end of the file. Every text must have its terminating zero before that
    // point.
    const std::uint32_t texts_end =
        chars_ > syllable_texts_ ? chars_ : static_cast<std::uint32_t>(size_);
    for (std::uint32_t id = 0; id < syllable_count_; ++id) {
        const std::uint32_t start = syllable_texts_ + word(syllable_offsets_ + 4 * id);
        const void* end =
            start < texts_end ? std::memchr(at(start), 0, texts_end - start) : nullptr;
        if (!end) {
            error = "a syllable runs past its table";
            return false;
        }
        sorted_syllables_[id] = {std::string(reinterpret_cast<const char*>(at(start)),
                                             static_cast<const unsigned char*>(end) - at(start)),
                                 static_cast<SyllableId>(id)};
    }
    // Sorts by text, and by id for equal texts, so syllable_id can binary-search.
    std::sort(sorted_syllables_.get(), sorted_syllables_.get() + syllable_count_);
    for (std::uint32_t i = 0; i < char_count_; ++i) {
        const unsigned char* record = at(chars_ + static_cast<std::uint32_t>(CHAR_RECORD) * i);
        std::uint32_t first, previous = 0;
        std::uint16_t count;
        std::memcpy(&first, record + 4, sizeof first);
        std::memcpy(&count, record + 8, sizeof count);
        if (i > 0) std::memcpy(&previous, record - CHAR_RECORD, sizeof previous);
        std::uint32_t code_point;
        std::memcpy(&code_point, record, sizeof code_point);
        // first + count is computed in 64 bits. Code points must strictly increase because
        // char_record binary-searches the table.
        if (static_cast<std::uint64_t>(first) + count > reading_count_ ||
            (i > 0 && code_point <= previous)) {
            error = "its character table is out of order";
            return false;
        }
    }
    for (std::uint32_t i = 0; i < reading_count_; ++i) {
        std::uint16_t id;
        std::memcpy(&id, at(readings_ + 2 * i), sizeof id);
        // After this check, readings() can return ids without checking each one.
        if (id >= syllable_count_) {
            error = "a reading names no syllable";
            return false;
        }
    }
    return true;
}

std::optional<Lexicon::Entry> Lexicon::find(std::u32string_view chars) const {
    // Single characters are served by the character table, not this hash table, so a one-character
    // query always returns nothing.
    if (chars.size() < 2 || chars.size() > longest_) return std::nullopt;
    const std::uint32_t mask = slots_ - 1;
    std::uint32_t slot = hash_chars(chars) & mask;
    // Linear probing that wraps around. It stops at an empty slot or after visiting every slot, so
    // a full table cannot loop forever.
    for (std::uint32_t probes = 0; probes < slots_; ++probes, slot = (slot + 1) & mask) {
        const std::uint32_t offset = word(table_ + 4 * slot);
        if (offset == EMPTY) return std::nullopt;
        // Each record is bounds-checked before it is read. A record that would run past the
        // records section ends the search with no result, so out-of-range bytes are never read.
        if (offset > record_bytes_ || record_bytes_ - offset < 8) return std::nullopt;
        const unsigned char* record = at(records_ + offset);
        const std::size_t length = record[0];
        const std::uint8_t flags = record[1];
        // Record layout: byte 0 is the length, byte 1 the flags, bytes 4 to 7 a float log
        // frequency, then one 4-byte code point per character, and for words one 2-byte syllable
        // id per character. Example: a two-character word needs 8 + 8 + 4 = 20 bytes.
        const std::size_t needed = 8 + 4 * length + ((flags & IS_WORD) ? 2 * length : 0);
        if (needed > record_bytes_ - offset) return std::nullopt;
        // A record of another length or with other characters is a collision, so probing moves to
        // the next slot.
        if (length != chars.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < length && same; ++k) {
            std::uint32_t c;
            std::memcpy(&c, record + 8 + 4 * k, sizeof c);
            same = c == static_cast<std::uint32_t>(chars[k]);
        }
        if (!same) continue;
        Entry entry;
        entry.is_word = flags & IS_WORD;
        entry.has_longer = flags & HAS_LONGER;
        entry.log_frequency = read_float(record + 4);
        if (entry.is_word) {
            const auto* syllables = reinterpret_cast<const SyllableId*>(record + 8 + 4 * length);
            for (std::size_t k = 0; k < length; ++k) {
                // A word whose syllable id is out of range is reported as not found.
                if (syllables[k] >= syllable_count_) return std::nullopt;
            }
            entry.syllables = {syllables, length};
        }
        return entry;
    }
    return std::nullopt;
}

const unsigned char* Lexicon::char_record(char32_t ch) const {
    // Character record layout: the code point at 0, the index of the first reading at 4, a 16-bit
    // reading count at 8, and a float log frequency at 12. A character that is not listed gives
    // nullptr.
    std::uint32_t low = 0, high = char_count_;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const unsigned char* record = at(chars_ + static_cast<std::uint32_t>(CHAR_RECORD) * middle);
        std::uint32_t code_point;
        std::memcpy(&code_point, record, sizeof code_point);
        if (code_point == static_cast<std::uint32_t>(ch)) return record;
        if (code_point < static_cast<std::uint32_t>(ch))
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

std::span<const SyllableId> Lexicon::readings(char32_t ch) const {
    const unsigned char* record = char_record(ch);
    if (!record) return {};
    std::uint32_t first;
    std::uint16_t count;
    std::memcpy(&first, record + 4, sizeof first);
    std::memcpy(&count, record + 8, sizeof count);
    // check has already proved that first + count lies inside the readings section.
    return {reinterpret_cast<const SyllableId*>(at(readings_ + 2 * first)), count};
}

float Lexicon::char_log_frequency(char32_t ch) const {
    const unsigned char* record = char_record(ch);
    // An unknown character gets a fixed low log frequency of -30.
    return record ? read_float(record + 12) : -30.0f;
}

std::string_view Lexicon::syllable_text(SyllableId id) const {
    if (id >= syllable_count_) return {};
    // check guaranteed a terminating zero, so the view ends at the syllable's text.
    return reinterpret_cast<const char*>(at(syllable_texts_ + word(syllable_offsets_ + 4u * id)));
}

std::optional<SyllableId> Lexicon::syllable_id(std::string_view text) const {
    const auto* begin = sorted_syllables_.get();
    const auto* end = begin + syllable_count_;
    // Finds the first entry whose text is not less than text. Only an exact match gives an id.
    const auto* found = std::lower_bound(
        begin, end, text, [](const auto& entry, std::string_view t) { return entry.first < t; });
    if (found == end || found->first != text) return std::nullopt;
    return found->second;
}

}  // namespace vokalin::reading

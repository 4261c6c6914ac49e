#include "job/split_text.h"

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

constexpr std::size_t SINGLE_SEGMENT_LIMIT = 700;

// How far back from its drawn end a segment looks for a pause to end at.
constexpr std::size_t LOOK_BACK = 100;

// A printable ASCII character: what Latin words, numbers and their
// punctuation are written with.
bool is_ascii_word_part(char c) {
    return c > ' ' && c < 0x7f;
}

// Blanks and CR LF pairs go, except one between two ASCII characters ("hello
// world", "Hello, world"): English words would be spoken as one without it.
std::string cleaned(const std::string& text) {
    std::string no_blanks;
    no_blanks.reserve(text.size());
    bool gap = false;
    for (char c : text) {
        if (c == ' ') {
            gap = true;
            continue;
        }
        if (gap && is_ascii_word_part(c) && !no_blanks.empty() &&
            is_ascii_word_part(no_blanks.back()))
            no_blanks.push_back(' ');
        gap = false;
        no_blanks.push_back(c);
    }
    std::string out;
    out.reserve(no_blanks.size());
    for (std::size_t i = 0; i < no_blanks.size(); i += char_length(no_blanks, i)) {
        if (no_blanks.compare(i, 2, "\r\n") == 0) {
            if (!out.empty() && is_ascii_word_part(out.back()) && i + 2 < no_blanks.size() &&
                is_ascii_word_part(no_blanks[i + 2]))
                out.push_back(' ');
            ++i;  // with the step below, past both
            continue;
        }
        out.append(no_blanks, i, char_length(no_blanks, i));
    }
    return out;
}

// A mark after which speech pauses: a segment that ends there cuts no word or
// number in two.
bool is_pause(std::string_view character) {
    static const std::vector<std::string> marks = {
        gbk("，"), gbk("。"), gbk("！"), gbk("？"), gbk("；"), gbk("："), gbk("、"),
        ",",       ".",       "!",       "?",       ";",       ":",       "\n"};
    for (const std::string& mark : marks)
        if (character == mark) return true;
    return false;
}

}  // namespace

SegmentLengthSource random_segment_lengths() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_int_distribution<int>(200, 400)(*engine); };
}

SegmentLengthSource segment_lengths_for(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    auto engine = std::make_shared<std::mt19937_64>(hash);
    return [engine] { return std::uniform_int_distribution<int>(200, 400)(*engine); };
}

void split_text(const std::string& text, std::vector<std::string>& segments,
                const SegmentLengthSource& next_length) {
    segments.clear();
    const std::string clean = cleaned(text);
    if (clean.size() <= SINGLE_SEGMENT_LIMIT) {
        segments.push_back(clean);
        return;
    }
    int target = next_length();
    std::string buffer;
    // where each character of buffer ends, and whether it is a pause mark
    std::vector<std::pair<std::size_t, bool>> ends;
    // One unit is one character: a byte of 0x80 or above takes the byte after it
    // with it, whatever that byte is, so GBK characters with a low second byte
    // stay whole.
    for (std::size_t i = 0; i < clean.size();) {
        const std::size_t len = char_length(clean, i);
        buffer.append(clean, i, len);
        ends.emplace_back(buffer.size(), is_pause(std::string_view(clean).substr(i, len)));
        i += len;
        if (static_cast<int>(ends.size()) < target) continue;
        // the segment ends after its last pause mark near its end, or here
        std::size_t cut = ends.size();
        for (std::size_t k = ends.size(); k > 0 && ends.size() - k < LOOK_BACK; --k) {
            if (ends[k - 1].second) {
                cut = k;
                break;
            }
        }
        const std::size_t cut_byte = ends[cut - 1].first;
        segments.push_back(buffer.substr(0, cut_byte));
        buffer.erase(0, cut_byte);
        ends.erase(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(cut));
        for (auto& end : ends) end.first -= cut_byte;
        target = next_length();
    }
    if (!ends.empty()) segments.push_back(buffer + gbk("[3秒]"));
}

}  // namespace vokalin

/*
 * Cuts pieces out of text around marker strings, building on find_text and find_last_text. Those
 * return 1-based positions and 0 for not found, so each function converts back to 0-based substr
 * arguments, which is where the frequent "- 1" comes from. text_between swaps the quote
 * placeholder for a real quote in its markers before searching, and all_between gathers every
 * piece into a vector in page order. base64_encode works on raw bytes and uses none of the search
 * helpers.
 */
#include "text/text_helpers.h"

#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {

const std::string& quote_placeholder() {
    // Built once on first use, and in GBK so it matches markers written as GBK text.
    static const std::string placeholder = gbk("#引号");
    return placeholder;
}

std::string text_before(std::string_view text, std::string_view marker, long start,
                        bool ignore_case) {
    std::size_t pos = 0;
    if (start < 0) {
        // -start in unsigned arithmetic: negating LONG_MIN itself would overflow.
        const std::size_t n = 0 - static_cast<std::size_t>(start);
        // How many trailing bytes fall outside the search: -1 leaves out one, and -n for n of 2 or
        // more leaves out n + 1. Example: a 10-byte text with start -3 gives leave_out 4, so the
        // marker must end within the first 6 bytes.
        const std::size_t leave_out = (n == 1 ? 0 : n) + 1;
        // No bytes would be left to search, so the result is empty.
        if (leave_out >= text.size()) return {};
        pos = find_last_text(text, marker, text.size() - leave_out, ignore_case);
    } else {
        pos = find_text(text, marker, static_cast<std::size_t>(start), ignore_case);
    }
    // 0 means not found; a marker at position 1 gives an empty result too, since nothing comes
    // before it.
    if (pos == 0) return {};
    return std::string(text.substr(0, pos - 1));
}

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         long start, bool ignore_case) {
    const std::string left_marker = replace_all(left, quote_placeholder(), "\"");
    const std::string right_marker = replace_all(right, quote_placeholder(), "\"");
    // Zero and negative starts both search from the first byte.
    const std::size_t from = start <= 0 ? 1 : static_cast<std::size_t>(start);
    const std::size_t l = find_text(text, left_marker, from, ignore_case);
    if (l == 0) return {};
    // c is the 1-based position just after the left marker. Example: in "a[xy]" with "[" and "]",
    // l is 2, c is 3 and d is 5, so substr(2, 2) gives "xy".
    const std::size_t c = l + left_marker.size();
    const std::size_t d = find_text(text, right_marker, c, ignore_case);
    if (d == 0) return {};
    return std::string(text.substr(c - 1, d - c));
}

std::size_t all_between(std::string_view text, std::string_view left, std::string_view right,
                        std::vector<std::string>& items, const AllBetweenOptions& options) {
    items.clear();
    std::size_t from = options.start == 0 ? 1 : options.start;
    while (const std::size_t l = find_text(text, left, from, options.ignore_case)) {
        const std::size_t p = l + left.size();
        const std::size_t r = find_text(text, right, p, options.ignore_case);
        // A left marker with no right marker after it ends the search; items found before it are
        // kept.
        if (r == 0) break;
        std::string item = options.prefix;
        item.append(text.substr(p - 1, r - p));
        item += options.suffix;
        if (options.keep_left) item.insert(0, left);
        if (options.keep_right) item.append(right);
        // Length is measured after the prefix, suffix and kept markers are added; a dropped item
        // still moves the search on.
        if (options.max_length == 0 || item.size() < options.max_length) {
            items.push_back(std::move(item));
        }
        from = p;
    }
    return items.size();
}

std::string text_after(std::string_view text, std::string_view marker, long start,
                       bool ignore_case) {
    std::size_t found = 0;
    if (start >= 0) {
        const auto skip = static_cast<std::size_t>(start);
        // A skip as long as the text leaves nothing to search.
        if (skip + 1 > text.size()) return {};
        // The limit leaves out skip + 1 trailing bytes. Example: "a=b" with marker "=" and start 0
        // gives limit 2; "=" is found at 2 and the result is "b".
        found = find_last_text(text, marker, text.size() - skip - 1, ignore_case);
    } else {
        // Unsigned negation: no overflow for the most negative start.
        const std::size_t from = 0UL - static_cast<unsigned long>(start);
        found = find_text(text, marker, from, ignore_case);
    }
    if (found == 0) return {};
    // found - 1 is the marker's 0-based index, so the result starts right after the marker.
    return std::string(text.substr(found - 1 + marker.size()));
}

std::string base64_encode(const Bytes& bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four output characters for each started group of three bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const unsigned b1 = bytes[i];
        const unsigned b2 = left > 1 ? bytes[i + 1] : 0;
        const unsigned b3 = left > 2 ? bytes[i + 2] : 0;
        // Each three-byte group splits into four 6-bit indices; a missing byte counts as zero, and
        // its output position becomes '='. Example: the single byte 0x4D gives indices 19 and 16,
        // so "TQ==".
        out.push_back(ALPHABET[b1 >> 2]);
        out.push_back(ALPHABET[((b1 & 0x03) << 4) | (b2 >> 4)]);
        out.push_back(left > 1 ? ALPHABET[((b2 & 0x0F) << 2) | (b3 >> 6)] : '=');
        out.push_back(left > 2 ? ALPHABET[b3 & 0x3F] : '=');
    }
    return out;
}

}  // namespace vokalin

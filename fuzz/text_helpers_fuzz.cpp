// The text helpers over any GBK text: searching, cutting between and around
// markers, splitting, trimming, and Base64.

#include "fuzz/fuzz_input.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

using namespace vokalin;
using vokalin::fuzz::contains;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);
    const std::string& text = in[0];
    const std::string& marker = in[1];
    const std::string& right = in[2];
    // The start comes from the first eight bytes of piece 3 and may be zero or negative.
    const long start = in.number(3);

    // Positions are 1-based and 0 means not found; a start below 1 is raised to 1, so marker "b"
    // in "abc" gives 2 and is compared from index 1.
    const std::size_t found = find_text(text, marker, start > 0 ? start : 1);
    if (found != 0) {
        FUZZ_CHECK(found >= 1 && found - 1 + marker.size() <= text.size());
        FUZZ_CHECK(text.compare(found - 1, marker.size(), marker) == 0);
    }

    // A non-empty result is a prefix of the text that the marker follows directly.
    const std::string before = text_before(text, marker, start);
    if (!before.empty()) {
        FUZZ_CHECK(text.compare(0, before.size(), before) == 0);
        FUZZ_CHECK(text.compare(before.size(), marker.size(), marker) == 0);
    }
    const std::string after = text_after(text, marker, start);
    // A non-empty result is a suffix of the text that the marker directly precedes.
    if (!after.empty()) {
        FUZZ_CHECK(after.size() + marker.size() <= text.size());
        FUZZ_CHECK(text.compare(text.size() - after.size(), after.size(), after) == 0);
        FUZZ_CHECK(
            text.compare(text.size() - after.size() - marker.size(), marker.size(), marker) == 0);
    }

    const std::string between = text_between(text, marker, right, start);
    FUZZ_CHECK(between.size() <= text.size());
    if (!between.empty()) FUZZ_CHECK(contains(text, between));

    std::vector<std::string> items;
    AllBetweenOptions options;
    // The limit is the low byte of the start, where 0 sets no limit; every item must be strictly
    // shorter than a non-zero limit.
    options.max_length = static_cast<std::size_t>(start & 0xFF);
    const std::size_t count = all_between(text, marker, right, items, options);
    FUZZ_CHECK(count == items.size());
    for (const std::string& item : items) {
        FUZZ_CHECK(contains(text, item));
        if (options.max_length != 0) FUZZ_CHECK(item.size() < options.max_length);
    }

    if (!right.empty()) {
        // The items joined again give the text (a separator at its very end
        // gives no empty last item).
        const std::vector<std::string> parts = split_on(text, right);
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) joined += right;
            joined += parts[i];
        }
        // For example, "a,b," split on "," gives {"a","b"}, whose join "a,b" needs the final ","
        // to give the text again.
        FUZZ_CHECK(joined == text || joined + right == text);
    }
    // Replacing the marker with itself must leave the text as it was, even when the marker is
    // empty.
    FUZZ_CHECK(replace_all(text, marker, marker) == text);

    const std::string trimmed = trim_blanks(text);
    FUZZ_CHECK(contains(text, trimmed));
    // Trimming twice gives the same text as trimming once.
    FUZZ_CHECK(trim_blanks(trimmed) == trimmed);
    FUZZ_CHECK(ascii_lower(text).size() == text.size());

    const Bytes bytes(data, data + size);
    const std::string encoded = base64_encode(bytes);
    // The whole raw input is encoded, four characters for each three bytes rounded up: 4 bytes
    // give (4 + 2) / 3 * 4 = 8.
    FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(encoded.find_first_not_of(
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
               std::string::npos);
    return 0;
}

// The header and cookie utilities over any header block and cookie texts.

#include "fuzz/fuzz_input.h"
#include "net/header_utils.h"
#include "text/text_search.h"

using namespace vokalin;
using vokalin::fuzz::contains;

// The input is cut at each 0xFF byte: piece 0 is the header block and the current cookies, piece 1
// the received cookies and the items, and piece 2 the separator.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);
    const std::string& block = in[0];
    const std::string& separator = in[2];

    const std::string name = header_name(block);
    const std::string value = header_value(block);
    FUZZ_CHECK(contains(block, name) && contains(block, value));
    // When anything is found, at least one byte of the block (such as the one between name and
    // value) belongs to neither result.
    FUZZ_CHECK(name.size() + value.size() < block.size() || block.empty() ||
               (name.empty() && value.empty()));
    FUZZ_CHECK(capitalize_first(block).size() == block.size());

    // Normalised, the block keeps only header lines; normalising again changes nothing.
    const std::string normal = normalize_header_block(block);
    FUZZ_CHECK(normalize_header_block(normal) == normal);

    // These are copies, since merge_cookies takes them by name and the check compares its result
    // with current as it stands after the call.
    std::string current = in[0];
    std::string received = in[1];
    const std::string merged = merge_cookies(current, received);
    FUZZ_CHECK(merged == current);

    if (!separator.empty()) {
        const std::vector<std::string> items = split_on(unique_items(in[1], separator), separator);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // After unique_items the items are distinct, so each is found at its own 1-based
            // position; for items {"a","b"}, "b" gives 2.
            FUZZ_CHECK(find_item(items, items[i]) == static_cast<long>(i) + 1);
        }
    }
    return 0;
}

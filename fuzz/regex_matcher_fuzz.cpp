// RegexMatcher with any pattern over any GBK subject: offsets and texts agree,
// and every search ends within its budget.

#include <chrono>

#include "fuzz/fuzz_input.h"
#include "script/regex_matcher.h"

using namespace vokalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The low four bits of the first byte choose the four switches of the search; the remaining
    // bytes are cut into pieces.
    const unsigned flags = data[0];
    const fuzz::Pieces in(data + 1, size - 1);
    const std::string& pattern = in[0];
    // The whole of piece 1 is searched, but offsets are checked against its text up to the first
    // zero byte, so every match must lie before it.
    const std::string subject = in[1].substr(0, in[1].find('\0'));

    RegexMatcher matcher;
    const auto started = std::chrono::steady_clock::now();
    const bool searched =
        matcher.search(pattern, in[1], flags & 1, flags & 2, flags & 4, flags & 8);
    // Wall-clock time, so a search that runs away fails the run instead of hanging it.
    FUZZ_CHECK(std::chrono::steady_clock::now() - started < std::chrono::seconds(5));
    // With bit 8 clear, the stored pattern must be the one given.
    if (!(flags & 8)) FUZZ_CHECK(matcher.pattern_text() == pattern);
    if (!searched) {
        FUZZ_CHECK(matcher.match_count() == 0);
        return 0;
    }
    const long count = matcher.match_count();
    FUZZ_CHECK(count >= 0);
    // Without bit 4 the search stops at the first match.
    if (!(flags & 4)) FUZZ_CHECK(count <= 1);
    const long groups = matcher.submatch_count();
    // Matches and groups are numbered from 1; at most 50 matches and 10 groups are checked, to
    // keep each input quick.
    for (long i = 1; i <= count && i <= 50; ++i) {
        long offset = -1;
        const std::string text = matcher.match_text(i, &offset);
        FUZZ_CHECK(offset >= 0 && static_cast<std::size_t>(offset) + text.size() <= subject.size());
        FUZZ_CHECK(subject.compare(static_cast<std::size_t>(offset), text.size(), text) == 0);
        for (long g = 1; g <= groups && g <= 10; ++g) {
            long group_offset = -1;
            const std::string group = matcher.submatch_text(i, g, &group_offset);
            // A negative offset marks a group that took no part in the match.
            if (group_offset < 0) continue;
            FUZZ_CHECK(
                subject.compare(static_cast<std::size_t>(group_offset), group.size(), group) == 0);
        }
    }
    // The index one past the last match gives empty text.
    FUZZ_CHECK(matcher.match_text(count + 1).empty());
    matcher.replace_matches(in[2]);
    return 0;
}

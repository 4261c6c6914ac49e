#pragma once

// Cutting pieces out of pages, header blocks and documents, and Base64.

#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace vokalin {

// "#引号": inside marker texts it stands for one double quote.
const std::string& quote_placeholder();

// The text before the marker, or empty when the marker is missing. start 0 or
// positive searches forwards from that 1-based position (0 means 1); a negative
// start searches backwards, leaving out trailing bytes (-1: only the last byte).
std::string text_before(std::string_view text, std::string_view marker, long start = 0,
                        bool ignore_case = false);

// The text between the left and the right marker, or empty when either is
// missing. Both markers may contain the quote placeholder.
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         long start = 0, bool ignore_case = false);

// Every piece between a left and the next right marker, in page order, into
// items; returns their count. The next search starts right after the left
// marker just found, so when the right marker contains the left one ("li" and
// "/li") the stretch from one right marker to the next is an item too. Each
// item is prefix + piece + suffix, with the markers kept when asked; items of
// max_length bytes or more are left out (0: no limit). start is 1-based (0
// means 1).
struct AllBetweenOptions {
    bool ignore_case = false;
    std::size_t max_length = 0;
    std::string prefix{};
    std::string suffix{};
    bool keep_left = false;
    bool keep_right = false;
    std::size_t start = 0;
};
std::size_t all_between(std::string_view text, std::string_view left, std::string_view right,
                        std::vector<std::string>& items, const AllBetweenOptions& options = {});

// The text after the marker. start 0 or positive searches backwards and takes
// the last occurrence lying wholly within the first (length - start - 1) bytes
// (with 0: the last one that does not end at the last byte); a negative start
// searches forwards from position -start. Empty when the marker is missing.
std::string text_after(std::string_view text, std::string_view marker, long start = 0,
                       bool ignore_case = false);

// Standard Base64 (RFC 4648) on one line.
std::string base64_encode(const Bytes& bytes);

}  // namespace vokalin

/*
 * Splits a text into spoken runs and silences. pause_mark_at recognises one bracketed mark at a
 * given position. split_pause_marks walks the text, gathering ordinary characters as UTF-8 and
 * emitting a silence piece for each mark, charging every pause against one running total.
 */
#include "reading/pause_marks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "reading/utf.h"

namespace vokalin::reading {
namespace {

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Reads "[p500]", "[3秒]", "[1.5秒]" or "[500毫秒]" at text[at]; the pause in
// milliseconds and the length of the mark, or nothing.
std::optional<std::pair<double, std::size_t>> pause_mark_at(std::u32string_view text,
                                                            std::size_t at) {
    // The caller keeps at below text.size(), since text[at] is read before any bound check.
    if (text[at] != U'[') return std::nullopt;
    std::size_t i = at + 1;
    const bool milliseconds_prefix = i < text.size() && (text[i] == U'p' || text[i] == U'P');
    if (milliseconds_prefix) ++i;
    const std::size_t number_start = i;
    double value = 0;
    // At most nine integer digits are read. A tenth digit is then neither a unit nor ']', so the
    // whole mark is refused and stays text.
    while (i < text.size() && is_digit(text[i]) && i - number_start < 9) {
        value = value * 10 + static_cast<double>(text[i] - U'0');
        ++i;
    }
    if (i == number_start) return std::nullopt;
    // Only second and millisecond marks take a fraction, of up to six digits: "[1.5秒]" reads 1.5,
    // which becomes 1500 ms.
    if (!milliseconds_prefix && i < text.size() && text[i] == U'.') {
        ++i;
        double scale = 0.1;
        for (int digits = 0; i < text.size() && is_digit(text[i]) && digits < 6; ++i, ++digits) {
            value += scale * static_cast<double>(text[i] - U'0');
            scale /= 10;
        }
    }
    double ms = value;
    if (!milliseconds_prefix) {
        if (i < text.size() && text[i] == U'秒') {
            ms = value * 1000;
            ++i;
        } else if (i + 1 < text.size() && text[i] == U'毫' && text[i + 1] == U'秒') {
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (i >= text.size() || text[i] != U']') return std::nullopt;
    // The length counts characters from '[' through ']': "[p500]" gives (500, 6).
    return std::make_pair(ms, i + 1 - at);
}

}  // namespace

std::vector<TextPiece> split_pause_marks(std::u32string_view text) {
    std::vector<TextPiece> pieces;
    std::uint32_t total_pause = 0;
    std::string current;
    auto flush_text = [&] {
        // Clearing after the move leaves current empty whatever state the move left it in. Empty
        // runs never become pieces, so adjacent marks leave no blank text between them.
        if (!current.empty()) pieces.push_back({std::move(current), 0});
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (const auto mark = pause_mark_at(text, i)) {
            flush_text();
            const double wanted = std::min(mark->first, static_cast<double>(LONGEST_PAUSE_MS));
            // The remaining budget caps this pause, so total_pause never passes TOTAL_PAUSE_MS and
            // the subtraction cannot wrap. "[90秒]" first becomes 60000.
            const auto ms = std::min(static_cast<std::uint32_t>(std::lround(wanted)),
                                     TOTAL_PAUSE_MS - total_pause);
            total_pause += ms;
            // A mark worth 0 ms, such as "[0秒]" or any mark after the budget is spent, still
            // leaves the text but adds no piece.
            if (ms > 0) pieces.push_back({{}, ms});
            i += mark->second;
            continue;
        }
        append_utf8(current, text[i]);
        ++i;
    }
    flush_text();
    return pieces;
}

}  // namespace vokalin::reading

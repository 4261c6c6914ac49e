/*
 * Works on HTTP header lines and cookie texts: splits a line into name and value at its first
 * colon, capitalises header names in a CRLF-separated block, merges a received cookie list into a
 * current one, and removes repeated items from separator-joined text. find_text is used with
 * positions counted from 1, where 0 means not found.
 */
#include "net/header_utils.h"

#include <unordered_set>

#include "text/text_search.h"

namespace vokalin {
namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view COOKIE_SEPARATOR = "; ";
constexpr std::string_view DELETED_MARK = "=deleted";

char upper(char c) {
    // ASCII only: 32 separates each lowercase letter from its uppercase one.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Trims text in place and adds a space after a final ";" so the last item splits off.
void tidy_cookie_text(std::string& text) {
    text = trim_blanks(text);
    if (!text.empty() && text.back() == ';') text.push_back(' ');
}

}  // namespace

std::string header_name(std::string_view line) {
    const std::size_t colon = find_text(line, ":");
    // For "Content-Type: text/html" colon is 13, so the name is the first 12 characters; a line
    // without a colon has no name.
    return colon ? trim_blanks(line.substr(0, colon - 1)) : std::string();
}

std::string header_value(std::string_view line) {
    const std::size_t colon = find_text(line, ":");
    return colon ? trim_blanks(line.substr(colon)) : std::string();
}

std::string capitalize_first(std::string_view text) {
    std::string out(text);
    if (!out.empty()) out[0] = upper(out[0]);
    return out;
}

std::string normalize_header_block(std::string_view block) {
    std::string out;
    for (std::string& line : split_on(block, CRLF)) {
        const std::size_t colon = find_text(line, ":");
        // Lines without a colon, empty lines included, are dropped from the block.
        if (colon == 0) continue;
        for (std::size_t i = 0; i + 1 < colon; ++i) {
            // Upper-cases the first letter and every letter after '-', so "x-forwarded-for: 1"
            // becomes "X-Forwarded-For: 1".
            if (i == 0 || line[i - 1] == '-') line[i] = upper(line[i]);
        }
        out += line;
        out += CRLF;
    }
    if (!out.empty()) out.resize(out.size() - CRLF.size());
    return out;
}

// Both arguments are rewritten: each is tidied, and current also receives the result. Received
// items come first so their values win: current "a=1; b=2" with received "b=3; c=deleted" gives
// "b=3; a=1".
std::string merge_cookies(std::string& current, std::string& received) {
    tidy_cookie_text(current);
    tidy_cookie_text(received);

    // The names test runs against the growing list, as has_cookie_name would,
    // through a set so long cookie texts stay linear.
    std::vector<std::string> merged = split_on(received, COOKIE_SEPARATOR);
    std::unordered_set<std::string> names;
    for (const std::string& item : merged) names.insert(cookie_name(item));
    for (std::string& item : split_on(current, COOKIE_SEPARATOR)) {
        if (names.insert(cookie_name(item)).second) merged.push_back(std::move(item));
    }

    std::string text;
    for (const std::string& item : merged) {
        if (ends_with_text(item, DELETED_MARK)) continue;
        text += item;
        text += COOKIE_SEPARATOR;
    }
    if (text.size() >= COOKIE_SEPARATOR.size()) text.resize(text.size() - COOKIE_SEPARATOR.size());

    // Removes items repeated word for word, which the name test above leaves in place when
    // received repeats one.
    current = unique_items(text, COOKIE_SEPARATOR);
    return current;
}

std::string cookie_name(std::string_view item) {
    const std::size_t eq = find_text(item, "=");
    // An item without '=' is its own name.
    return trim_blanks(eq ? item.substr(0, eq - 1) : item);
}

bool has_cookie_name(const std::vector<std::string>& items, std::string_view name) {
    for (const std::string& item : items) {
        if (cookie_name(item) == name) return true;
    }
    return false;
}

std::string unique_items(std::string_view text, std::string_view separator) {
    // A set instead of a linear find_item keeps long texts linear.
    std::unordered_set<std::string> seen;
    std::string out;
    for (std::string& item : split_on(text, separator)) {
        if (seen.contains(item)) continue;
        out += item;
        out += separator;
        seen.insert(std::move(item));
    }
    if (out.size() >= separator.size()) out.resize(out.size() - separator.size());
    return out;
}

long find_item(const std::vector<std::string>& items, std::string_view item) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Positions count from 1; -1 means the item is absent.
        if (items[i] == item) return static_cast<long>(i) + 1;
    }
    return -1;
}

}  // namespace vokalin

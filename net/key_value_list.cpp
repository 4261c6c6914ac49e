/*
 * Keeps name/value pairs in two parallel vectors, names_ and values_. Every method changes both
 * together, so one index always names the same pair in each. Pairs come from add or from a query
 * string, and are found by exact name, the first match winning. They are written out as form text,
 * header lines or a flat JSON object.
 */
#include "net/key_value_list.h"

#include "net/url_encode.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace vokalin {

void KeyValueList::add(std::string_view name, std::string_view value, bool utf8) {
    names_.push_back(utf8 ? to_utf8(name) : std::string(name));
    values_.push_back(utf8 ? to_utf8(value) : std::string(value));
}

void KeyValueList::add_query(std::string_view text, bool utf8) {
    for (const std::string& item : split_on(text, "&")) {
        const std::string name = text_before(item, "=");
        // The value follows the last "=" that is not the item's final byte.
        std::string value;
        if (item.size() > 1) {
            if (const std::size_t eq = find_last_text(item, "=", item.size() - 1)) {
                // eq is 1-based, so substr(eq) starts after the "=": "a=b=c" gives the value "c",
                // and "a=" gives an empty value.
                value = item.substr(eq);
            }
        }
        add(name, value, utf8);
    }
}

// Returns the index of the first pair with exactly this name, or the pair count when there is
// none, which get, set and remove test for.
std::size_t KeyValueList::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
    }
    return names_.size();
}

std::string KeyValueList::get(std::string_view name) const {
    const std::size_t i = index_of(name);
    return i < values_.size() ? values_[i] : std::string();
}

void KeyValueList::set(std::string_view name, std::string_view value) {
    const std::size_t i = index_of(name);
    if (i < values_.size()) {
        values_[i] = value;
    } else {
        // A new name is appended through add, with add's default for utf8.
        add(name, value);
    }
}

// Each pair becomes name=value followed by "&", and the last "&" is dropped; an empty list gives
// an empty string.
std::string KeyValueList::to_form(bool encode) const {
    std::string out;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        out += encode ? url_encode(names_[i], true) : names_[i];
        out += '=';
        out += encode ? url_encode(values_[i], true) : values_[i];
        out += '&';
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Only values are encoded; names are written as stored, and lines are joined by CRLF with the
// final one removed.
std::string KeyValueList::to_headers(bool encode) const {
    std::string out;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        out += names_[i];
        out += ": ";
        out += encode ? url_encode(values_[i], true) : values_[i];
        out += "\r\n";
    }
    if (!out.empty()) out.resize(out.size() - 2);
    return out;
}

void KeyValueList::get_names(std::vector<std::string>& target) const {
    target = names_;
}

void KeyValueList::get_values(std::vector<std::string>& target) const {
    target = values_;
}

void KeyValueList::clear() {
    names_.clear();
    values_.clear();
}

void KeyValueList::remove(std::string_view name) {
    const std::size_t i = index_of(name);
    if (i == names_.size()) return;
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string KeyValueList::to_json() const {
    std::string out = "{";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // Only double quotes in values get a backslash; names are written as stored.
        out += '"' + names_[i] + "\":\"" + escape_json_text(values_[i]) + "\",";
    }
    // Removes the trailing comma; the leading "{" keeps strip_affix from touching the front, and
    // an empty list gives "{}".
    strip_affix(out, ",");
    return out + "}";
}

std::string KeyValueList::escape_json_text(std::string_view text) {
    return replace_all(text, "\"", "\\\"");
}

// Cuts one copy of affix from the end, then one from the start, and returns the changed text; an
// empty affix changes nothing.
std::string KeyValueList::strip_affix(std::string& text, std::string_view affix) {
    if (!affix.empty()) {
        if (ends_with_text(text, affix)) text.resize(text.size() - affix.size());
        if (starts_with_text(text, affix)) text.erase(0, affix.size());
    }
    return text;
}

}  // namespace vokalin

/*
 * Checks url_encode and the ordered name/value list KeyValueList. The list is built with add, set,
 * remove and add_query, read back through get_names and get_values, and rendered as form text,
 * header lines or JSON. Duplicate names are kept in insertion order, and lookups act on the first
 * match.
 */
#include "net/key_value_list.h"

#include <gtest/gtest.h>

#include "net/url_encode.h"
#include "text/text_encoding.h"

namespace vokalin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Both vectors start with a "stale" entry, so matching results prove get_names and get_values
// replace the vector's contents instead of appending.
Pairs pairs_of(const KeyValueList& list) {
    std::vector<std::string> names{"stale"};
    std::vector<std::string> values{"stale"};
    list.get_names(names);
    list.get_values(values);
    Pairs out;
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], values[i]);
    return out;
}

TEST(UrlEncode, Bytes) {
    struct Case {
        std::string in;
        bool keep, utf8;
        std::string out;
    };
    for (const Case& c : {
             // With keep set, letters, digits, '-' and '.' stay as they are, while '_', '~', '/'
             // and space are escaped. Without keep every byte is escaped, letters included, in
             // uppercase hex. The utf8 flag converts the text before escaping, turning two escaped
             // bytes into three.
             Case{"", true, false, ""},
             Case{"a b", true, false, "a%20b"},
             Case{"a b", false, false, "%61%20%62"},
             Case{"A-Z.9_~/", true, false, "A-Z.9%5F%7E%2F"},
             Case{gbk("中"), true, false, "%D6%D0"},
             Case{gbk("中"), true, true, "%E4%B8%AD"},
             Case{std::string("\xFF", 1), true, false, "%FF"},
         }) {
        EXPECT_EQ(url_encode(c.in, c.keep, c.utf8), c.out) << c.in;
    }
}

TEST(KeyValueList, Renders) {
    KeyValueList list;
    // An empty list renders as empty form and header text, but as "{}" in JSON.
    EXPECT_EQ(list.to_form(), "");
    EXPECT_EQ(list.to_headers(), "");
    EXPECT_EQ(list.to_json(), "{}");
    list.add("a", "1");
    list.add("b", "2");
    EXPECT_EQ(list.to_form(), "a=1&b=2");
    EXPECT_EQ(list.to_json(), R"({"a":"1","b":"2"})");
    list.set("b", "x y");
    EXPECT_EQ(list.to_form(true), "a=1&b=x%20y");

    KeyValueList headers;
    headers.add("user-agent", "X");
    headers.add("Accept", "*/*");
    // Header rendering keeps the caller's name case and order and ends without CRLF; passing true
    // escapes values only.
    EXPECT_EQ(headers.to_headers(), "user-agent: X\r\nAccept: */*");
    EXPECT_EQ(headers.to_headers(true), "user-agent: X\r\nAccept: %2A%2F%2A");

    KeyValueList quoted;
    quoted.add("k", "\"hi\"");
    EXPECT_EQ(quoted.to_json(), R"({"k":"\"hi\""})");
}

TEST(KeyValueList, AddQuery) {
    struct Case {
        std::string query;
        Pairs pairs;
    };
    for (const Case& c : {
             // Traced results: a part without '=' such as "d" yields an empty name and value.
             // "a=b=c" keeps "c" while "a=b=" keeps "b=". An empty part between "&&" adds an empty
             // pair, a trailing '&' adds none, and an empty query adds nothing.
             Case{"a=1&b=&=c&d", {{"a", "1"}, {"b", ""}, {"", "c"}, {"", ""}}},
             Case{"a=b=c", {{"a", "c"}}},
             Case{"a=b=", {{"a", "b="}}},
             Case{"a=1&&b=2&", {{"a", "1"}, {"", ""}, {"b", "2"}}},
             Case{"=", {{"", ""}}},
             Case{"", {}},
         }) {
        KeyValueList list;
        list.add_query(c.query);
        EXPECT_EQ(pairs_of(list), c.pairs) << c.query;
    }
}

TEST(KeyValueList, FirstEntryWins) {
    KeyValueList list;
    list.add("n", "1");
    list.add("n", "2");
    // get returns the first of the duplicates and matches names case-sensitively.
    EXPECT_EQ(list.get("n"), "1");
    EXPECT_EQ(list.get("N"), "");
    // set and remove also act on the first match only. set on an absent name appends, and remove
    // on an absent name changes nothing.
    list.set("n", "3");
    EXPECT_EQ(pairs_of(list), (Pairs{{"n", "3"}, {"n", "2"}}));
    list.remove("n");
    EXPECT_EQ(pairs_of(list), (Pairs{{"n", "2"}}));
    list.remove("absent");
    list.set("new", "v");
    EXPECT_EQ(pairs_of(list), (Pairs{{"n", "2"}, {"new", "v"}}));
    // The copy is independent: clearing the original leaves the copy's two entries.
    KeyValueList copy = list;
    list.clear();
    EXPECT_EQ(pairs_of(list), Pairs{});
    EXPECT_EQ(copy.size(), 2u);
}

TEST(KeyValueList, Utf8Conversion) {
    KeyValueList list;
    // With the flag set, names and values from both add and add_query are converted; the expected
    // pairs are written as raw UTF-8 byte sequences.
    list.add(gbk("名"), gbk("值"), true);
    list.add_query(gbk("键=中"), true);
    EXPECT_EQ(pairs_of(list),
              (Pairs{{"\xE5\x90\x8D", "\xE5\x80\xBC"}, {"\xE9\x94\xAE", "\xE4\xB8\xAD"}}));
}

TEST(KeyValueList, Affixes) {
    struct Case {
        std::string text, affix, out;
    };
    for (const Case& c : {Case{",a,", ",", "a"}, Case{"a", ",", "a"}, Case{",", ",", ""},
                          Case{",,", ",", ""}, Case{"", ",", ""}, Case{"abab", "ab", ""}}) {
        // strip_affix edits the text in place and returns the same result, removing the affix at
        // both ends; "abab" with "ab" loses its leading and trailing copy and becomes empty.
        std::string text = c.text;
        EXPECT_EQ(KeyValueList::strip_affix(text, c.affix), c.out) << c.text;
        EXPECT_EQ(text, c.out);
    }
    EXPECT_EQ(KeyValueList::escape_json_text(R"(say "x" \n)"), R"(say \"x\" \n)");
}

}  // namespace
}  // namespace vokalin

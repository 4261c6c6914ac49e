// URL encoding, KeyValueList (form and header texts, JSON) and the parts of a URL.

#include <cctype>

#include "fuzz/fuzz_input.h"
#include "net/inet_request.h"
#include "net/key_value_list.h"
#include "net/url_encode.h"
#include "text/text_search.h"

using namespace vokalin;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of an encoded text; every byte must be "%XX" or unreserved.
bool decode(std::string_view encoded, std::string& out) {
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            if (!std::isalnum(static_cast<unsigned char>(encoded[i])) && encoded[i] != '-' &&
                encoded[i] != '.') {
                return false;
            }
            out.push_back(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size()) return false;
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);
    const std::string& text = in[0];

    for (const bool keep : {false, true}) {
        std::string decoded;
        FUZZ_CHECK(decode(url_encode(text, keep), decoded));
        FUZZ_CHECK(decoded == text);
    }
    std::string decoded;
    FUZZ_CHECK(decode(url_encode(text, true, true), decoded));

    // A form text read and written once is in normal form.
    KeyValueList list;
    list.add_query(text);
    const std::string form = list.to_form();
    KeyValueList again;
    again.add_query(form);
    FUZZ_CHECK(again.to_form() == form);
    list.add(in[1], in[2]);
    list.set(in[1], in[3]);
    FUZZ_CHECK(list.get(in[1]) == in[3]);
    list.to_headers(true);
    list.to_form(true);
    std::vector<std::string> names, values;
    list.get_names(names);
    list.get_values(values);
    FUZZ_CHECK(names.size() == list.size() && values.size() == list.size());
    const std::string json = list.to_json();
    FUZZ_CHECK(json.size() >= 2 && json.front() == '{' && json.back() == '}');
    // Every quote of the value is escaped.
    const std::string escaped = KeyValueList::escape_json_text(text);
    for (std::size_t i = 0; i < escaped.size(); i += char_length(escaped, i)) {
        if (escaped[i] == '"') FUZZ_CHECK(i > 0 && escaped[i - 1] == '\\');
    }
    list.remove(in[1]);
    std::string affixed = text;
    KeyValueList::strip_affix(affixed, in[1]);
    FUZZ_CHECK(affixed.size() <= text.size());

    const std::string host = url_host(text);
    // No "/" and no capital letter at a character start (the program's
    // searches step over double-byte characters).
    for (std::size_t i = 0; i < host.size(); i += char_length(host, i)) {
        FUZZ_CHECK(host[i] != '/' && !(host[i] >= 'A' && host[i] <= 'Z'));
    }
    url_port(text);
    const std::string path = url_path(text);
    FUZZ_CHECK(!path.empty() && path.front() == '/');
    return 0;
}

// The share site's pages as the online update reads them: the frame path of a
// share page, the ajax request of a frame page and the ajax body of a
// protected share page. Input pieces: share page, frame page, access code.

#include "fuzz/fuzz_input.h"
#include "update/share_page_tokens.h"

using namespace vokalin;
using vokalin::fuzz::contains;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);

    const std::string frame_path = share_frame_path(in[0]);
    if (!frame_path.empty()) {
        // "/f", an optional "n" and at least ten characters other than a quote
        FUZZ_CHECK(frame_path[0] == '/' && (frame_path[1] == 'f' || frame_path[1] == 'F'));
        FUZZ_CHECK(frame_path.size() >= 12);
        FUZZ_CHECK(!contains(frame_path, "\""));
    }

    const AjaxRequest ajax = frame_ajax_request(in[1]);
    FUZZ_CHECK(starts_with(ajax.body, "action="));
    FUZZ_CHECK(ends_with(ajax.body, "&ves=1&websign="));
    // The lazy group takes at least one character, a quote too; after that it
    // ends at the first quote.
    if (!ajax.path.empty()) FUZZ_CHECK(!contains(ajax.path.substr(1), "'"));

    const std::string body = protected_ajax_body(in[0], in[2]);
    FUZZ_CHECK(starts_with(body, "action="));
    FUZZ_CHECK(ends_with(body, "&p=" + in[2]));
    return 0;
}

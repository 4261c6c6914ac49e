#pragma once

// What the share site's pages and answers are read for: pure functions over
// the (GBK) texts a server sent, so each can be tried on any input.

#include <string>
#include <string_view>

namespace vokalin {

// The path of the frame of a share page without access code ("/fn?..."); empty
// when the page has none.
std::string share_frame_path(std::string_view share_page);

// The ajax request a frame page asks for: the path after the base address and
// the body, only its signs percent-encoded.
struct AjaxRequest {
    std::string path;
    std::string body;
};
AjaxRequest frame_ajax_request(std::string_view frame_page);

// The ajax body of a protected share page with its access code (inserted as it is).
std::string protected_ajax_body(std::string_view share_page, std::string_view access_code);

// The link an ajax answer names: its "dom" and "url" joined by "/file/". With
// marker_fallback an answer that is not JSON is read by its markers.
std::string ajax_answer_link(const std::string& answer, bool marker_fallback);

}  // namespace vokalin

/*
 * Fetches the fallback note in two requests. The share link is requested without following its
 * redirect, so the note's id can be read from the Location header. The note API is then asked for
 * that id, and its JSON answer is parsed for the member content.
 */
#include "config/note_share.h"

#include "config/start_up_limits.h"
#include "net/web_request.h"
#include "platform/deployment.h"
#include "script/json_object.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"

namespace vokalin {

std::string note_share_fetch(const std::string& share_link) {
    std::string headers;
    int status = 0;
    web_request(share_link, {.response_headers = &headers,
                             .status = &status,
                             .no_redirect = true,
                             .timeout_seconds = START_UP_TIMEOUT_SECONDS,
                             .total_timeout_ms = START_UP_TOTAL_MS,
                             .max_answer_bytes = START_UP_ANSWER_BYTES});
    // A service that does not answer is not asked a second time.
    if (status == 0) return {};
    // The Location header is read up to its CR LF, and the id is everything after "noteshare?id=".
    const std::string location = text_between(headers, "Location: ", "\r\n");
    const std::string id = text_after(location, "noteshare?id=");

    const std::string api = "https://" +
                            platform::deployment_value(platform::Deployment::NOTE_API_HOST) +
                            "/yws/api/note/" + id;
    const Bytes body = web_request(api, {.timeout_seconds = START_UP_TIMEOUT_SECONDS,
                                         .total_timeout_ms = START_UP_TOTAL_MS,
                                         .max_answer_bytes = START_UP_ANSWER_BYTES});
    // Whatever the service sends is read within the start-up's own limits.
    JsonObject note(ScriptLimits{.memory_bytes = std::size_t{32} << 20,
                                 .time = std::chrono::seconds(START_UP_TIMEOUT_SECONDS)});
    if (!note.parse(to_gbk(std::string(body.begin(), body.end())))) return {};
    return note.get_text("content");
}

}  // namespace vokalin

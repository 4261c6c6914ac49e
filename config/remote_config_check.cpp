/*
 * Runs the start-up check: a connectivity test, then the configuration block from the first of
 * three sources that yields one, then the version comparison. A failure or a cancellation ends the
 * check with quit set and a GBK error notice. Otherwise the check returns the remote fields, the
 * update signature and whether the published version differs from PROGRAM_VERSION.
 */
#include "config/remote_config_check.h"

#include "config/config_document.h"
#include "config/note_share.h"
#include "config/start_up_limits.h"
#include "net/curl_transfer.h"
#include "net/inet_request.h"
#include "net/web_request.h"
#include "platform/deployment.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/version.h"

namespace vokalin {
namespace {

using platform::Deployment;
using platform::deployment_value;

// A copy of the document, within the start-up's limits.
Bytes fetch_copy(const std::string& address) {
    // Uses the inet request engine, with separate limits for connecting and for receiving.
    return inet_request(address, {.connect_timeout_seconds = START_UP_CONNECT_SECONDS,
                                  .receive_timeout_seconds = START_UP_TIMEOUT_SECONDS,
                                  .total_timeout_ms = START_UP_TOTAL_MS,
                                  .max_answer_bytes = START_UP_ANSWER_BYTES});
}

std::string fetch_block(DirectorySession& directory) {
    // Source 1: the primary copy, UTF-8.
    std::string block =
        config_block(utf8_to_text(fetch_copy(deployment_value(Deployment::CONFIG_URL))));
    // An empty block means the copy could not be fetched or lacked the ADMIN markers, and the next
    // source is tried.
    if (!block.empty()) return block;

    // Source 2: the directory copy, GBK.
    std::string figure;
    const std::string address =
        cloud_disk_find_file(directory, gbk("某某软件更新"), gbk("Vokalin基础版.txt"), figure);
    if (!address.empty()) {
        const Bytes body = fetch_copy(address);
        block = config_block(std::string(body.begin(), body.end()));
        if (!block.empty()) return block;
    }

    // Source 3: the shared note, taken whole.
    return note_share_fetch(deployment_value(Deployment::NOTE_SHARE_URL));
}

}  // namespace

bool connectivity_available() {
    int status = 0;
    web_request(deployment_value(Deployment::CONNECTIVITY_URL),
                {.status = &status,
                 .timeout_seconds = START_UP_TIMEOUT_SECONDS,
                 .total_timeout_ms = START_UP_TOTAL_MS,
                 .max_answer_bytes = START_UP_ANSWER_BYTES});
    // Only a 2xx status counts; status stays 0 when nothing answered.
    return status >= 200 && status < 300;
}

ConfigCheckResult check_remote_config(DirectorySession& directory,
                                      const std::atomic<bool>* cancelled) {
    const GiveUpWhenSet give_up(cancelled);
    const auto was_cancelled = [cancelled] { return cancelled != nullptr && *cancelled; };
    ConfigCheckResult result;
    const auto cannot_run = [&result](const char* utf8_text) {
        result.quit = true;
        result.notice = UserMessage{MessageKind::ERROR, gbk(utf8_text)};
        return result;
    };
    // A user who gave up waiting is treated as having no connection.
    const char* const offline = "本软件需要联网使用，请先连接网络，在使用本软件。";
    // Cancellation is checked after each slow step and is reported with the same offline message
    // as a missing connection.
    if (!connectivity_available() || was_cancelled()) return cannot_run(offline);
    result.current_version = PROGRAM_VERSION;

    const std::string block = fetch_block(directory);
    if (was_cancelled()) return cannot_run(offline);
    if (block.empty()) return cannot_run("获取软件信息失败，软件无法正常使用。");
    result.remote_config = parse_remote_config(block);
    result.update_signature = parse_update_signature(block);
    // Any difference between the two versions opens the update window, an older published version
    // included.
    result.update_window =
        Version(result.current_version) != Version(result.remote_config.latest_version);
    return result;
}

}  // namespace vokalin

#pragma once

// The cloud-disk share site the online update resolves, and the download it
// leads to:
//
//   https  /s/vokalin          share page (no access code) with its frame /fn?<token>
//          //fn?<token>        frame page: the ajax data, the sign and the ajax path
//          /ajaxm.php?file=<id> answers {"dom", "url"} for the right body and headers
//   https  /s/protected        protected share page: action, sign and "&p=" + code
//          /ajaxm.php          answers {"dom", "url"} for the right body and access code
//          /file/?<token>      302 to the download
//   http   /download/<name>?t=<token>   the update file, read from disk, with Range

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "services/http_server.h"

namespace vokalin::services {

struct ShareSiteOptions {
    std::filesystem::path update_file{};
    std::string access_code = "8x2k";
    // Send the headers with the full length, then only this many body bytes.
    std::optional<std::uint64_t> truncate_download{};
    // Answer every download with the whole file, whatever range was asked for.
    bool ignore_range = false;
    // Answer the download with an error page.
    bool download_error = false;
};

class ShareSite {
  public:
    // The addresses are the HTTPS site's and the HTTP download host's, without
    // a trailing "/". Throws std::runtime_error when the file cannot be read.
    ShareSite(ShareSiteOptions options, std::string https_address, std::string http_address);

    std::string plain_share() const;
    std::string protected_share() const;
    const std::string& access_code() const { return options_.access_code; }

    // Nothing for a request that is not the site's.
    std::optional<ScriptedResponse> answer_secure(const ReceivedRequest& request) const;
    std::optional<ScriptedResponse> answer_plain(const ReceivedRequest& request) const;

  private:
    ScriptedResponse plain_share_page() const;
    ScriptedResponse frame_page() const;
    ScriptedResponse protected_share_page() const;
    ScriptedResponse ajax(const ReceivedRequest& request) const;
    ScriptedResponse download(const ReceivedRequest& request) const;
    std::string download_path() const;
    std::string file_answer(const std::string& token) const;

    ShareSiteOptions options_;
    std::string https_address_;
    std::string http_address_;
    std::string file_name_;
    std::uint64_t file_size_ = 0;

    // Made at start.
    std::string frame_token_;
    std::string file_id_;
    std::string ajax_data_;
    std::string sign_;
    std::string protected_sign_;
    std::string plain_file_token_;
    std::string protected_file_token_;
    std::string download_token_;
};

}  // namespace vokalin::services

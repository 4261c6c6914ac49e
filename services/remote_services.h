#pragma once

// The remote services the program reads, played on 127.0.0.1: the
// connectivity page, the primary configuration copy, the cloud-disk directory
// service with its copy, the note-sharing service with its copy, and a tiny
// official site; with an update file, the share site the online update
// resolves and the download of that file, published as a newer version with
// its signature. Plain HTTP on one port, HTTPS (the note API, the share site)
// on another.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/http_server.h"
#include "services/share_site.h"

namespace vokalin::services {

struct ServicesOptions {
    int http_port = 0;
    int https_port = 0;
    std::string space = "vokalin";
    // Nothing: "3.00", or "3.10" when an update file is published.
    std::optional<std::string> latest_version;
    // UTF-8 text replacing the built-in configuration document.
    std::optional<std::string> document;
    // Sources that answer unusably.
    bool break_primary = false;
    bool break_directory = false;
    bool break_note = false;
    bool break_connectivity = false;
    // The primary copy goes out as GBK bytes.
    bool gbk_primary = false;
    // One line per request on stderr.
    bool verbose = false;

    // The new version the share site serves; nothing: no share site.
    std::optional<ShareSiteOptions> update;
    // The Ed25519 private key (PEM) the update file is signed with.
    std::filesystem::path signing_key;
    // The update address names the protected share (with its access code) as
    // the one the online update resolves.
    bool protected_share = false;
    // Publish a signature that does not fit the file.
    bool bad_signature = false;
    // Sign the file as the release of this version instead of the published
    // one: an old release's genuine signature offered under a newer version.
    std::optional<std::string> signed_version;
};

class RemoteServices {
  public:
    // Throws std::runtime_error when a port cannot be bound or the document
    // is not valid UTF-8.
    explicit RemoteServices(ServicesOptions options);
    RemoteServices(const RemoteServices&) = delete;
    RemoteServices& operator=(const RemoteServices&) = delete;

    // The VOKALIN_* settings that point the program at these services, in
    // the order they are printed.
    std::vector<std::pair<std::string, std::string>> assignments() const;

  private:
    ScriptedResponse answer(const ReceivedRequest& request, bool secure) const;
    ScriptedResponse answer_plain(const ReceivedRequest& request) const;
    ScriptedResponse answer_directory_site(const ReceivedRequest& request) const;
    ScriptedResponse answer_secure(const ReceivedRequest& request) const;
    ScriptedResponse login(const ReceivedRequest& request) const;
    ScriptedResponse directory_listing(const ReceivedRequest& request) const;
    ScriptedResponse file_listing(const ReceivedRequest& request) const;
    std::string expected_login_form() const;
    std::string http_address() const;
    std::string https_address() const;

    ServicesOptions options_;

    // Made at start.
    std::string view_state_;
    std::string view_state_generator_;
    std::string event_validation_;
    std::string token_;
    std::string session_cookie_;
    std::string directory_id_;
    std::string file_id_;
    std::string other_file_id_;
    std::string share_id_;
    std::string note_id_;

    std::string primary_copy_;    // bytes as sent
    std::string directory_copy_;  // GBK
    std::string note_copy_;       // UTF-8, the note's content

    std::unique_ptr<ShareSite> share_site_;

    // Last, so that they stop before anything their handlers read goes away.
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<HttpServer> https_;
};

}  // namespace vokalin::services

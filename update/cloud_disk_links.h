#pragma once

// The share site of the online update (VOKALIN_CLOUD_DISK_BASE and
// VOKALIN_CLOUD_DISK_AJAX): a share page is turned into the direct address of
// its file the way the page's own script does it.

#include <string>

#include "update/share_link_resolver.h"

namespace vokalin {

class CloudDiskLinks : public ShareLinkResolver {
  public:
    // A share without access code: its frame page holds the tokens that are
    // posted to the site's ajax address.
    std::string resolve_share_link(const std::string& share_address) override;
    // A protected share: the page's tokens and the access code go to the ajax
    // endpoint; an https link without redirect is tried once more over http.
    std::string resolve_protected_share_link(const std::string& share_address,
                                             const std::string& access_code) override;
    ShareFailure last_failure() const override { return failure_; }

  private:
    // The failure of a resolution that gave link, once its requests are done.
    void note_result(const std::string& link);

    bool unanswered_ = false;  // a request of the current resolution got no answer
    ShareFailure failure_ = ShareFailure::none;
};

}  // namespace vokalin

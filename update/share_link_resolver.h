#pragma once

#include <string>

namespace vokalin {

// Why a share gave no direct link.
enum class ShareFailure {
    none,         // it gave one
    unreachable,  // a request of the resolution got no answer
    unreadable,   // the site answered, but not with what leads to the file
};

// Turns a cloud-disk share page into the direct download address of its file.
// Both give the empty text when the page cannot be resolved; last_failure
// then says why.
class ShareLinkResolver {
  public:
    virtual ~ShareLinkResolver() = default;
    virtual std::string resolve_share_link(const std::string& share_address) = 0;
    virtual std::string resolve_protected_share_link(const std::string& share_address,
                                                     const std::string& access_code) = 0;
    virtual ShareFailure last_failure() const { return ShareFailure::unreadable; }
};

}  // namespace vokalin

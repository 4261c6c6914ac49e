#pragma once

#include <string>

namespace vokalin {

// Turns a cloud-disk share page into the direct download address of its file.
// Both give the empty text when the page cannot be resolved.
class ShareLinkResolver {
  public:
    virtual ~ShareLinkResolver() = default;
    virtual std::string resolve_share_link(const std::string& share_address) = 0;
    virtual std::string resolve_protected_share_link(const std::string& share_address,
                                                     const std::string& access_code) = 0;
};

}  // namespace vokalin

#pragma once

// What the update window makes of the remote configuration: the lines of the
// update notes, the download addresses and the share the online update uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/share_link_resolver.h"

namespace vokalin {

// The update notes with every "|" turned into CR LF; a trailing "|" adds nothing.
std::string update_notes_text(std::string_view notes);

// The update address split on ",".
std::vector<std::string> split_download_addresses(std::string_view update_address);

// A share page and its access code (empty or "Pass" when it has none).
struct ShareToResolve {
    std::string address;
    std::string access_code;
};

// The share the online update resolves: member 3 of the download addresses
// (address "-$MM$-" access code) when it is not empty, otherwise member 1
// without a code. Nothing when there are fewer than three members. A member 3
// without an access code after the separator is resolved without one.
std::optional<ShareToResolve> online_update_share(const std::vector<std::string>& addresses);

// The direct link of a share: the protected resolver when there is an access
// code other than "Pass", the plain one otherwise.
std::string choose_link_resolver(ShareLinkResolver& resolver, const std::string& share_address,
                                 const std::string& access_code);

}  // namespace vokalin

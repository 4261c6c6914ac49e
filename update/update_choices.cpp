/*
 * Turns remote configuration texts into what the update window needs: readable notes, the list of
 * addresses, and the share to resolve. It then routes a share to the plain or protected resolver
 * depending on its access code.
 */
#include "update/update_choices.h"

#include "text/text_search.h"

namespace vokalin {

std::string update_notes_text(std::string_view notes) {
    const std::vector<std::string> lines = split_on(notes, "|");
    // When split_on yields nothing, the notes come back unchanged. Otherwise "a|b" becomes
    // "a\r\nb".
    if (lines.empty()) return std::string(notes);
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) text += "\r\n" + lines[i];
    return text;
}

std::vector<std::string> split_download_addresses(std::string_view update_address) {
    return split_on(update_address, ",");
}

std::optional<ShareToResolve> online_update_share(const std::vector<std::string>& addresses) {
    if (addresses.size() < 3) return std::nullopt;
    // Member 3 is checked before any split. When it is empty, member 1 is used without a code.
    if (addresses[2].empty()) return ShareToResolve{addresses[0], ""};
    const std::vector<std::string> pieces = split_on(addresses[2], "-$MM$-");
    if (pieces.empty()) return std::nullopt;
    // "x-$MM$-1234" gives address x and code 1234. "x" alone gives address x and an empty code.
    return ShareToResolve{pieces[0], pieces.size() > 1 ? pieces[1] : ""};
}

std::string choose_link_resolver(ShareLinkResolver& resolver, const std::string& share_address,
                                 const std::string& access_code) {
    // "Pass" counts the same as no code.
    if (access_code.empty() || access_code == "Pass") {
        return resolver.resolve_share_link(share_address);
    }
    return resolver.resolve_protected_share_link(share_address, access_code);
}

}  // namespace vokalin

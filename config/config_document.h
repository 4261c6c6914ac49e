#pragma once

// The configuration document: any text holding a block between "<ADMIN>" and
// "</ADMIN>" with key="value" fields. A value runs to the next double quote
// (line breaks included); the first occurrence of a key wins.

#include <string>
#include <string_view>

#include "config/remote_config.h"

namespace vokalin {

// The text between the first "<ADMIN>" and the next "</ADMIN>"; empty when
// either marker is missing.
std::string config_block(std::string_view document);

// The fifteen fields of a block (GBK). Keys the block lacks give empty texts.
RemoteConfig parse_remote_config(std::string_view block);

// The signature of the published update file ("更新签名"), 128 hex digits;
// empty when the block has none.
std::string parse_update_signature(std::string_view block);

}  // namespace vokalin

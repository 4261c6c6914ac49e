#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vokalin::services {

// UTF-8 text as GBK bytes; a character GBK cannot hold becomes "?".
// Nothing when the text is not valid UTF-8.
std::optional<std::string> utf8_to_gbk(std::string_view utf8);

}  // namespace vokalin::services

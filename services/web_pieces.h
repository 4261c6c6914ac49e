#pragma once

// Pieces the local sites are made of: random tokens, encodings and pages.

#include <cstddef>
#include <string>
#include <string_view>

#include "services/http_server.h"

namespace vokalin::services {

std::string random_bytes(std::size_t count);
std::string random_hex(std::size_t digits);
// Letters, digits and what else is given in extra.
std::string random_token(std::size_t length, std::string_view extra = {});
std::string random_number(int first, int last);
std::string base64(std::string_view bytes);

// "-", ".", digits and ASCII letters stay; every other byte becomes %XX.
std::string percent_encoded(std::string_view text);
// A JSON string, quotes included; with escape_slashes "/" becomes "\/".
std::string json_text(std::string_view text, bool escape_slashes = false);
std::string lower(std::string_view text);
// The target up to its "?".
std::string path_of(std::string_view target);

ScriptedResponse page(std::string body, std::string content_type = "text/html; charset=utf-8");
ScriptedResponse error_page(int status, std::string reason);
ScriptedResponse not_found();

}  // namespace vokalin::services

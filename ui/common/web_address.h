#pragma once

#include <string>

namespace vokalin {

// Hands a URL or a file (GBK text) to the desktop with the verb "open".
void open_document(const std::string& target);

// Opens an address from the remote configuration: only http and https
// addresses are handed to the desktop; false for anything else.
bool open_web_address(const std::string& address);

}  // namespace vokalin

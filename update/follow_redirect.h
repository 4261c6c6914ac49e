#pragma once

#include <string>

namespace vokalin {

// The "Location" of a GET to address, without following it; the empty text
// when the answer has none or the request fails. answered, when given, says
// whether a response arrived at all.
std::string follow_redirect(const std::string& address, bool* answered = nullptr);

}  // namespace vokalin

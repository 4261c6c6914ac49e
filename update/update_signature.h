#pragma once

// Ed25519 signatures of update files, over the file's exact bytes. Keys and
// signatures travel as hexadecimal text: 64 digits for a public key, 128 for
// a signature.

#include <filesystem>
#include <string>
#include <string_view>

namespace vokalin {

// True when signature_hex is the signature of the file's bytes under the
// public key. False for a missing file, a malformed key or signature.
bool verify_update_file(const std::filesystem::path& file, std::string_view signature_hex,
                        std::string_view public_key_hex);

// The signature of the file under the private key of a PEM file (as
// "openssl genpkey -algorithm ed25519" writes it); empty with error set when
// it cannot be made.
std::string sign_update_file(const std::filesystem::path& private_key_pem,
                             const std::filesystem::path& file, std::string& error);

// The public key of a PEM private key file as 64 hex digits; empty on error.
std::string public_key_hex(const std::filesystem::path& private_key_pem, std::string& error);

}  // namespace vokalin

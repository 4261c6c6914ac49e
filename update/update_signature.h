#pragma once

// Ed25519 signatures of update files. A signature covers the release's
// version text together with the SHA-256 of the file, written as three lines:
//
//     vokalin-update
//     version=<the version exactly as the configuration publishes it>
//     sha256=<64 lower-case hex digits of the file's bytes>
//
// each ending in a line feed, so a genuine old release cannot be offered as a
// newer one. Keys and signatures travel as hexadecimal text: 64 digits for a
// public key, 128 for a signature.

#include <filesystem>
#include <string>
#include <string_view>

namespace vokalin {

// The text a release's signature covers (above); empty when the version is
// not a usable version text (empty, or holding a control character or a
// double quote) or the file cannot be read.
std::string signed_update_text(std::string_view version, const std::filesystem::path& file);

// True when signature_hex is the signature of the file as the release of
// that version under the public key. False for a missing file, an unusable
// version, a malformed key or signature.
bool verify_update_file(const std::filesystem::path& file, std::string_view version,
                        std::string_view signature_hex, std::string_view public_key_hex);

// The signature of the file as the release of that version, under the private
// key of a PEM file (as "openssl genpkey -algorithm ed25519" writes it); empty
// with error set when it cannot be made.
std::string sign_update_file(const std::filesystem::path& private_key_pem,
                             const std::filesystem::path& file, std::string_view version,
                             std::string& error);

// The public key of a PEM private key file as 64 hex digits; empty on error.
std::string public_key_hex(const std::filesystem::path& private_key_pem, std::string& error);

}  // namespace vokalin

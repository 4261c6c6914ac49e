/*
 * Signs and verifies update files with Ed25519 through OpenSSL's EVP interface. Signing and
 * verifying build the same signed text with signed_update_text, which maps the file read-only,
 * hashes it with SHA-256 and writes the version and the lower-case hex digest into the three-line
 * form. verify_update_file checks a hex signature against a raw hex public key, while
 * sign_update_file and public_key_hex load a PEM private key through read_private_key. Keys and
 * contexts sit in unique_ptr with their OpenSSL free functions, so each early return releases
 * them.
 */
#include "update/update_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vokalin {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Decodes exactly bytes bytes from 2*bytes hex digits of either case; any other length or any
// non-hex character gives nullopt, so a wrong-sized key or signature is refused before OpenSSL
// sees it. Example: "0aFF" with bytes 2 gives {0x0A, 0xFF}.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex, std::size_t bytes) {
    if (hex.size() != 2 * bytes) return std::nullopt;
    std::vector<unsigned char> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        for (const char c : hex.substr(2 * i, 2)) {
            // Each digit shifts the one before it up a nibble: 'a' then 'F' gives (10 << 4) | 15 =
            // 0xAF.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

// Lower-case hex, two digits per byte, high nibble first: byte 0x3C becomes "3c". The sha256 line,
// signatures and public keys all use this form.
std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += DIGITS[data[i] >> 4];
        hex += DIGITS[data[i] & 0x0F];
    }
    return hex;
}

// The file's bytes mapped read-only: a large update is not copied into memory.
class MappedFile {
  public:
    // A path that cannot be opened or is not a regular file (a directory, a device) leaves ok()
    // false. The descriptor is closed at the end either way, since a mapping stays valid without
    // it.
    explicit MappedFile(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            size_ = static_cast<std::size_t>(info.st_size);
            ok_ = true;
            // An empty file is ok but not mapped, as mmap refuses a zero length; data() then
            // returns a static byte so the digest still gets a non-null pointer with size 0.
            if (size_ > 0) {
                void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (data == MAP_FAILED) {
                    ok_ = false;
                } else {
                    data_ = static_cast<const unsigned char*>(data);
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    const unsigned char* data() const {
        static const unsigned char nothing = 0;
        return data_ != nullptr ? data_ : &nothing;
    }
    std::size_t size() const { return size_; }

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// The version stands between double quotes in the configuration and on a
// line of its own in the signed text.
bool usable_version(std::string_view version) {
    if (version.empty()) return false;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes are checked one by one, so bytes above 0x7F (GBK or UTF-8 text) pass; only ASCII
        // control bytes, DEL and the double quote are refused.
        if (byte < 0x20 || byte == 0x7F || c == '"') return false;
    }
    return true;
}

Key read_private_key(const std::filesystem::path& pem, std::string& error) {
    Key key(nullptr, &EVP_PKEY_free);
    std::FILE* file = std::fopen(pem.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the key file " + pem.string();
        return key;
    }
    key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    // A readable key of another type is dropped as well, so callers get either an Ed25519 key or
    // null with error set.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        key.reset();
        error = "not an Ed25519 private key: " + pem.string();
    }
    return key;
}

}  // namespace

std::string signed_update_text(std::string_view version, const std::filesystem::path& file) {
    if (!usable_version(version)) return {};
    const MappedFile content(file);
    if (!content.ok()) return {};
    // EVP_MAX_MD_SIZE fits any digest; for SHA-256 length comes back as 32, giving the 64 hex
    // digits of the sha256 line.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return "vokalin-update\nversion=" + std::string(version) +
           "\nsha256=" + to_hex(digest, length) + "\n";
}

bool verify_update_file(const std::filesystem::path& file, std::string_view version,
                        std::string_view signature_hex, std::string_view public_key_hex) {
    // The public key must be 32 raw bytes and the signature 64; either failing decode ends the
    // check before any OpenSSL object is made.
    const auto key_bytes = from_hex(public_key_hex, 32);
    const auto signature = from_hex(signature_hex, 64);
    if (!key_bytes || !signature) return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(),
                                              key_bytes->size()),
                  &EVP_PKEY_free);
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // An empty text covers both an unusable version and an unreadable file, so the single test
    // below rejects them alike.
    const std::string text = signed_update_text(version, file);
    if (!key || !context || text.empty()) return false;
    // Ed25519 takes no separate digest, so init passes a null digest type and the whole signed
    // text goes through the one-shot EVP_DigestVerify.
    return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

std::string sign_update_file(const std::filesystem::path& private_key_pem,
                             const std::filesystem::path& file, std::string_view version,
                             std::string& error) {
    // The key file is read first, so a bad key is reported even when the version is also bad.
    const Key key = read_private_key(private_key_pem, error);
    if (!key) return {};
    if (!usable_version(version)) {
        error = "not a version text: \"" + std::string(version) + "\"";
        return {};
    }
    const std::string text = signed_update_text(version, file);
    if (text.empty()) {
        error = "cannot read " + file.string();
        return {};
    }
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // An Ed25519 signature is 64 bytes; length comes back from EVP_DigestSign and becomes 128 hex
    // digits.
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
        error = "signing failed";
        return {};
    }
    return to_hex(signature, length);
}

std::string public_key_hex(const std::filesystem::path& private_key_pem, std::string& error) {
    const Key key = read_private_key(private_key_pem, error);
    if (!key) return {};
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    // An Ed25519 raw public key is 32 bytes, which gives the 64 digits verify_update_file expects.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1) {
        error = "cannot read the public key";
        return {};
    }
    return to_hex(raw, length);
}

}  // namespace vokalin

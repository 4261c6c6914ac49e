/*
 * Builds the pieces of the local sites: random tokens, encodings and pages. All randomness comes
 * from OpenSSL's RAND_bytes through random_bytes, which the hex, token and number helpers reduce
 * by masking or modulo. page gives each response a content type and "Cache-Control: private", and
 * error_page adds a status and reason on top of page.
 */
#include "services/web_pieces.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace vokalin::services {

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // count is cast to int for the call. A failure throws instead of returning the zero-filled
    // buffer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return bytes;
}

std::string random_hex(std::size_t digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    // Each digit spends one random byte and keeps its low four bits, so 32 digits draw 32 bytes.
    for (const char byte : random_bytes(digits)) out.push_back(HEX[byte & 0x0F]);
    return out;
}

std::string random_token(std::size_t length, std::string_view extra) {
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" + std::string(extra);
    std::string out;
    for (const char byte : random_bytes(length)) {
        // Each character is a random byte modulo the alphabet size, which is 62 plus the extra
        // characters. With extra "_" the size is 63, so byte 200 picks index 200 % 63 = 11, "L".
        out.push_back(alphabet[static_cast<unsigned char>(byte) % alphabet.size()]);
    }
    return out;
}

std::string random_number(int first, int last) {
    const std::string bytes = random_bytes(4);
    unsigned value = 0;
    // Four random bytes are packed big-endian into an unsigned value and reduced into the
    // inclusive span. For 10000000 to 99999999 the span is 90000000, so the result always has
    // eight digits.
    for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
    return std::to_string(first +
                          static_cast<int>(value % static_cast<unsigned>(last - first + 1)));
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters per 3 input bytes, padded with "=", plus a terminating
    // NUL; the extra byte holds that NUL, and the resize drops it. For example, 38 bytes give 4 *
    // 13 = 52 characters.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes at or above 0x80 fall to %XX, so the UTF-8 "ü" becomes "%C3%BC"; "_", "~" and
        // space are encoded too.
        if (c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // c is unsigned, so c >> 4 stays within 0 to 15 and indexes HEX safely.
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string json_text(std::string_view text, bool escape_slashes) {
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escape_slashes ? "\\/" : "/";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                    out += escaped;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out + "\"";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII A to Z change; every other byte, UTF-8 included, is kept.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string path_of(std::string_view target) {
    // With no "?", find gives npos and the whole target is returned.
    return std::string(target.substr(0, target.find('?')));
}

ScriptedResponse page(std::string body, std::string content_type) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", std::move(content_type)}, {"Cache-Control", "private"}};
    response.body = std::move(body);
    return response;
}

ScriptedResponse error_page(int status, std::string reason) {
    ScriptedResponse response =
        page("<html><head><title>" + std::to_string(status) + " " + reason +
             "</title></head><body><h1>" + reason + "</h1></body></html>\n");
    response.status = status;
    response.reason = std::move(reason);
    return response;
}

ScriptedResponse not_found() {
    return error_page(404, "Not Found");
}

}  // namespace vokalin::services

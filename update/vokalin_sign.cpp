// vokalin-sign: prints the signature a release needs in the configuration
// document ("更新签名") for the file of a new version. The signature covers
// the version text (as "最新版本" publishes it) together with the file's
// SHA-256, so it holds for that version only.
//
//     vokalin-sign KEY.pem VERSION FILE   the signature, 128 hex digits
//     vokalin-sign --public KEY.pem       the public key for VOKALIN_UPDATE_KEY

#include <cstdio>
#include <string>

#include "update/update_signature.h"

int main(int argc, char** argv) {
    std::string error;
    if (argc == 3 && std::string(argv[1]) == "--public") {
        const std::string key = vokalin::public_key_hex(argv[2], error);
        if (key.empty()) {
            std::fprintf(stderr, "vokalin-sign: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", key.c_str());
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: vokalin-sign KEY.pem VERSION FILE\n"
                     "       vokalin-sign --public KEY.pem\n");
        return 2;
    }
    const std::string signature = vokalin::sign_update_file(argv[1], argv[3], argv[2], error);
    if (signature.empty()) {
        std::fprintf(stderr, "vokalin-sign: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", signature.c_str());
    return 0;
}

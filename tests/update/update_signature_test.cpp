/*
 * Tests the Ed25519 signing of update files. Each test gets a fresh folder holding a key generated
 * by the openssl command-line tool and a small file to sign. It signs with sign_update_file, reads
 * the public key as hex with public_key_hex, and checks verify_update_file against the genuine
 * inputs and against altered ones. The signature covers both the file's contents and a version
 * text, so the tests change one of the two and expect it to be rejected. Errors come back through
 * a string that the signing calls fill in, and the tests print it when a length check fails.
 */
#include "update/update_signature.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vokalin {
namespace {

namespace fs = std::filesystem;

class UpdateSignature : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id gives each test process its own folder; TearDown removes the folder
        // whole, key included.
        folder_ = fs::temp_directory_path() / ("vokalin-sign-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        const std::string command =
            "openssl genpkey -algorithm ed25519 -out '" + key_file().string() + "' 2>/dev/null";
        // A fatal failure in SetUp stops the test before its body runs, so no test goes on to sign
        // without a key.
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ofstream(file()) << "the new program";
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path key_file() const { return folder_ / "key.pem"; }
    fs::path file() const { return folder_ / "new.exe"; }
    fs::path folder_;
};

TEST_F(UpdateSignature, SignedFileVerifies) {
    std::string error;
    const std::string signature = sign_update_file(key_file(), file(), "3.10", error);
    const std::string key = public_key_hex(key_file(), error);
    // An Ed25519 signature is 64 bytes and its public key 32 bytes, which is 128 and 64 hex
    // digits; error is printed to show why a result came out shorter.
    ASSERT_EQ(signature.size(), 128u) << error;
    ASSERT_EQ(key.size(), 64u) << error;
    EXPECT_TRUE(verify_update_file(file(), "3.10", signature, key));

    // Hex digits are accepted in either letter case.
    std::string upper = signature;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_update_file(file(), "3.10", upper, key));

    std::string flipped = signature;
    // Position 10 lies inside the hex text, so swapping '0' and '1' there changes one digit and
    // keeps the text valid hex.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        fs::path file;
        std::string signature, key;
    };
    const fs::path empty = folder_ / "empty";
    std::ofstream(empty).close();
    // Each case spoils exactly one input: the signature, the key, the file's presence, or its
    // contents. A folder path and an empty file must fail as well.
    for (const Case& c : {
             Case{"one_bit_off", file(), flipped, key},
             Case{"missing", file(), "", key},
             Case{"short", file(), signature.substr(0, 126), key},
             Case{"not_hex", file(), std::string(128, 'g'), key},
             Case{"other_key", file(), signature, std::string(64, '1')},
             Case{"malformed_key", file(), signature, "abc"},
             Case{"no_file", folder_ / "none", signature, key},
             Case{"other_content", empty, signature, key},
             Case{"folder", folder_, signature, key},
         }) {
        EXPECT_FALSE(verify_update_file(c.file, "3.10", c.signature, c.key)) << c.name;
    }
    // Appending one byte after signing changes the file's hash, so the same signature no longer
    // holds.
    std::ofstream(file(), std::ios::app) << "!";
    EXPECT_FALSE(verify_update_file(file(), "3.10", signature, key));
}

// A release's genuine signature holds for its own version text only, so an
// old file cannot be offered as a newer version.
TEST_F(UpdateSignature, BindsTheFileToItsVersion) {
    std::string error;
    const std::string key = public_key_hex(key_file(), error);
    const std::string signature = sign_update_file(key_file(), file(), "2.50", error);
    ASSERT_EQ(signature.size(), 128u) << error;
    EXPECT_TRUE(verify_update_file(file(), "2.50", signature, key));
    // Whitespace around the version, a dropped or added trailing zero, and an injected extra line
    // are all rejected, so versions are neither trimmed nor compared as numbers.
    for (const char* other : {"3.10", "2.5", "2.50 ", " 2.50", "2.500", "", "2.50\nversion=3.10"}) {
        EXPECT_FALSE(verify_update_file(file(), other, signature, key)) << other;
    }

    // What is signed, as the README gives it for other signing tools.
    const std::string text = signed_update_text("2.50", file());
    // The signed text is three newline-ended lines: a fixed header, the version, and the file's
    // SHA-256 in lower-case hex.
    EXPECT_EQ(text,
              "vokalin-update\nversion=2.50\nsha256="
              "cb7fbcc757ef13dcbd37dbfbf0a4e0aface09c74da509a7169b18d9a25d97208\n");
}

TEST_F(UpdateSignature, ClearErrors) {
    std::string error;
    // A missing key file gives an empty signature and an error that names the path.
    EXPECT_EQ(sign_update_file(folder_ / "none.pem", file(), "3.10", error), "");
    EXPECT_NE(error.find("none.pem"), std::string::npos);
    error.clear();
    // Passing the update file itself as the key makes the error mention Ed25519.
    EXPECT_EQ(sign_update_file(file(), file(), "3.10", error), "");  // not a key
    EXPECT_NE(error.find("Ed25519"), std::string::npos);
    // a version that cannot stand in the document or on its line of the signed text
    for (const char* version : {"", "3.10\n", "3.\"10"}) {
        error.clear();
        // Each refused version gives an empty signature, and its error mentions the version.
        EXPECT_EQ(sign_update_file(key_file(), file(), version, error), "") << version;
        EXPECT_NE(error.find("version"), std::string::npos) << version;
    }
}

}  // namespace
}  // namespace vokalin

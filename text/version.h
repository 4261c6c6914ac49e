#pragma once

#include <compare>
#include <string_view>

namespace vokalin {

// The running program's version text, the project's version in the build.
extern const char PROGRAM_VERSION[];

// A version as the configuration publishes it ("3.10") and as the program
// states its own. Versions compare by the decimal number their text starts
// with (leading blanks skipped), in single precision: "3.0", "3.00" and
// "3.000" are one version, "3.01beta" is 3.01, and a text that does not start
// with a decimal number ("", "new", "inf") is version 0.
class Version {
  public:
    explicit Version(std::string_view text);

    friend std::partial_ordering operator<=>(const Version&, const Version&) = default;
    friend bool operator==(const Version&, const Version&) = default;

  private:
    float number_ = 0.0f;
};

}  // namespace vokalin

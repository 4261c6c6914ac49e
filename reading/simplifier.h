#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vokalin::reading {

// Traditional to simplified characters through OpenCC, for looking words up:
// the result has exactly as many characters as the text.
class Simplifier {
  public:
    // nullptr and a message in error when OpenCC or its tables cannot be had.
    static std::unique_ptr<Simplifier> open(std::string& error);
    ~Simplifier();
    Simplifier(const Simplifier&) = delete;
    Simplifier& operator=(const Simplifier&) = delete;

    std::u32string simplify(std::u32string_view text) const;

  private:
    Simplifier() = default;
    std::u32string convert(std::u32string_view text) const;

    void* converter_ = nullptr;
};

}  // namespace vokalin::reading

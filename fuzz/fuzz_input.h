#pragma once

// Helpers shared by the fuzz targets: the input cut into pieces, and a check
// that stops the run when a property does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vokalin::fuzz {

// The input cut at every 0xFF byte (a byte that no GBK or UTF-8 text holds).
// Pieces past the end are empty.
class Pieces {
  public:
    Pieces(const std::uint8_t* data, std::size_t size) {
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        std::size_t from = 0;
        for (;;) {
            const std::size_t cut = all.find('\xFF', from);
            pieces_.emplace_back(all.substr(from, cut - from));
            if (cut == std::string_view::npos) break;
            from = cut + 1;
        }
    }
    const std::string& operator[](std::size_t i) const {
        static const std::string empty;
        return i < pieces_.size() ? pieces_[i] : empty;
    }
    // A number made of the piece's first eight bytes.
    long number(std::size_t i) const {
        unsigned long n = 0;
        const std::string& piece = (*this)[i];
        for (std::size_t k = 0; k < piece.size() && k < sizeof n; ++k) {
            n = (n << 8) | static_cast<unsigned char>(piece[k]);
        }
        return static_cast<long>(n);
    }

  private:
    std::vector<std::string> pieces_;
};

[[noreturn]] inline void failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

inline bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

}  // namespace vokalin::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::vokalin::fuzz::failed(#condition, __FILE__, __LINE__))

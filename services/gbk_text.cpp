#include "services/gbk_text.h"

#include <iconv.h>

#include <cerrno>

namespace vokalin::services {
namespace {

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; on return in is what is left and errno tells why.
    std::size_t run(std::string_view& in, std::string& out) {
        char buffer[4096];
        for (;;) {
            char* source = const_cast<char*>(in.data());
            std::size_t left = in.size();
            char* target = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t result = iconv(cd_, &source, &left, &target, &room);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            in.remove_prefix(in.size() - left);
            if (result != static_cast<std::size_t>(-1)) return result;
            if (error != E2BIG) {
                errno = error;
                return result;
            }
        }
    }

  private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence at the start of text, 0 when it is not a valid one.
std::size_t utf8_sequence_length(std::string_view text) {
    Converter check("UTF-32LE", "UTF-8");
    if (!check.valid()) return 0;
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > text.size()) return 0;
    std::string_view one = text.substr(0, length);
    std::string ignored;
    return check.run(one, ignored) != static_cast<std::size_t>(-1) && one.empty() ? length : 0;
}

}  // namespace

std::optional<std::string> utf8_to_gbk(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    if (!converter.valid()) return std::nullopt;
    std::string out;
    while (!utf8.empty()) {
        if (converter.run(utf8, out) != static_cast<std::size_t>(-1)) break;
        if (utf8.empty()) break;
        // Either invalid UTF-8 or a character GBK lacks.
        const std::size_t length = utf8_sequence_length(utf8);
        if (length == 0) return std::nullopt;
        out.push_back('?');
        utf8.remove_prefix(length);
    }
    return out;
}

}  // namespace vokalin::services

/*
 * Turns the bytes of -t, of a file or of standard input into the GBK program text that the
 * synthesis job takes. command_text picks the source and reads it with read_input. program_text
 * then checks the bytes with first_invalid_byte, drops a UTF-8 byte order mark or converts GBK to
 * UTF-8, ends every line with CR LF and converts the result to GBK. Each step reports failure
 * through its error argument, and command_text puts the source's name in front.
 */
#include "cli/text_input.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/text_encoding.h"

namespace vokalin::cli {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// CR LF and a lone CR or LF all end a line; the edit box gives CR LF.
std::string with_crlf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A CR directly followed by LF counts as one line end, so "a\nb\r\nc\r" becomes
            // "a\r\nb\r\nc\r\n" and a CR LF pair is never doubled.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::size_t> first_invalid_byte(std::string_view bytes, TextEncoding encoding) {
    const char* from = encoding == TextEncoding::GBK ? "GBK" : "UTF-8";
    iconv_t cd = iconv_open("UTF-16LE", from);
    // When the converter cannot be opened, offset 0 is reported, so the text is refused rather
    // than passed on unchecked.
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char scratch[16384];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::optional<std::size_t> invalid;
    // The conversion runs through a 16 KB scratch buffer that is thrown away. E2BIG only means the
    // buffer filled, and iconv has already moved in past the bytes it converted, so the loop goes
    // on from there.
    while (in_left > 0) {
        char* out = scratch;
        std::size_t out_left = sizeof scratch;
        if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {  // EILSEQ, or EINVAL: a sequence cut off at the end
            invalid = static_cast<std::size_t>(in - bytes.data());
            break;
        }
    }
    iconv_close(cd);
    // The converter takes zero bytes as characters, so they are searched for separately and the
    // earlier offset wins. In "ab\0\xFF" read as UTF-8, the zero at 2 comes before the bad byte at
    // 3.
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos && (!invalid || zero < *invalid)) invalid = zero;
    return invalid;
}

bool program_text(std::string_view bytes, TextEncoding encoding, std::string& text,
                  std::string& error) {
    if (const std::optional<std::size_t> offset = first_invalid_byte(bytes, encoding)) {
        if (bytes[*offset] == '\0') {
            error = "a zero byte at byte offset " + std::to_string(*offset) + " (not a text file?)";
        } else {
            error = std::string("invalid ") + (encoding == TextEncoding::GBK ? "GBK" : "UTF-8") +
                    " at byte offset " + std::to_string(*offset);
        }
        return false;
    }
    std::string utf8;
    if (encoding == TextEncoding::GBK) {
        // GBK is brought to UTF-8 first, so line ends are rewritten in one encoding before the
        // single conversion to GBK.
        utf8 = to_utf8(bytes);
    } else {
        utf8 = bytes.starts_with(UTF8_BOM) ? bytes.substr(UTF8_BOM.size()) : bytes;
    }
    text = to_gbk(with_crlf_line_ends(utf8));
    return true;
}

bool read_input(const std::string& file, std::string& bytes, std::string& error) {
    // Standard input is read but never closed; a named file is closed on every path after it has
    // been opened.
    const bool standard_input = file == "-";
    const int fd = standard_input ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open '" + file + "': " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal (EINTR) is retried, and zero means the end of the input.
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = "cannot read '" + (standard_input ? std::string("standard input") : file) +
                    "': " + std::strerror(errno);
            if (!standard_input) close(fd);
            return false;
        }
    }
    if (!standard_input) close(fd);
    return true;
}

bool command_text(const std::optional<std::string>& text, const std::optional<std::string>& file,
                  TextEncoding encoding, std::string& program, std::string& error) {
    std::string bytes;
    // -t takes precedence over a file; with neither given, "-" makes the source standard input.
    if (text) {
        bytes = *text;
    } else if (!read_input(file.value_or("-"), bytes, error)) {
        return false;
    }
    if (!program_text(bytes, encoding, program, error)) {
        const std::string source = text                     ? "the text of -t"
                                   : (file && *file != "-") ? *file
                                                            : "standard input";
        error = source + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vokalin::cli

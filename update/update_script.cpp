#include "update/update_script.h"

#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

bool plain_extension(std::string_view extension) {
    if (extension.empty() || extension.size() > 16) return false;
    for (const char c : extension) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

// The length of the GBK character at index: 1 for an ASCII byte, 2 for a lead
// byte with a trail byte after it, 0 for a byte that begins no character (a
// lead byte before a byte that cannot follow it, as "/" cannot).
std::size_t gbk_char_length(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return 1;
    if (lead == 0x80 || lead == 0xFF || index + 1 == text.size()) return 0;
    const auto trail = static_cast<unsigned char>(text[index + 1]);
    return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 0;
}

// The new file takes the old program's name, so launchers still find it; when
// it cannot be moved there, the old program stays.
constexpr char SCRIPT_TEMPLATE[] =
    "#!/bin/sh\n"
    "kill -9 {原进程号} 2>/dev/null; n=0; while kill -0 {原进程号} 2>/dev/null && [ $n -lt 50 ]; "
    "do sleep 0.1; n=$((n+1)); done\n"
    "cd {新文件路径} && mv -f {新文件名} {原文件路径} && chmod +x {原文件路径} && "
    "nohup {原文件路径} >/dev/null 2>&1 &\n"
    "rm -f \"$0\"\n"
    "exit 0\n";

}  // namespace

std::string download_extension(std::string_view link) {
    const std::vector<std::string> pieces = split_on(link, "?");
    if (pieces.size() != 2) return "exe";
    std::string_view path = pieces[0];
    // The host and its dots are not part of the path.
    if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return "exe";
    const std::string_view extension = path.substr(dot + 1);
    return plain_extension(extension) ? std::string(extension) : "exe";
}

std::string plain_file_name(std::string_view name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = gbk_char_length(name, i);
        const auto c = static_cast<unsigned char>(name[i]);
        if (length > 0 && c >= 0x20 && c != 0x7F && c != '/' && c != '\\') {
            plain.append(name.substr(i, length));
        }
        i += length == 0 ? 1 : length;
    }
    plain = replace_all(plain, "..", "");
    plain = trim_blanks(plain);
    while (!plain.empty() && plain.front() == '.') plain.erase(0, 1);
    return plain.empty() ? "Vokalin" : plain;
}

std::string replace_placeholders(std::string_view text,
                                 const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out(text);
    for (const auto& [placeholder, value] : pairs) out = replace_all(out, placeholder, value, true);
    return out;
}

std::string shell_quoted(std::string_view path) {
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string update_script(const std::string& old_program, const std::string& run_directory,
                          const std::string& new_program, long process_id) {
    return replace_placeholders(gbk(SCRIPT_TEMPLATE),
                                {{gbk("{原文件路径}"), shell_quoted(old_program)},
                                 {gbk("{新文件路径}"), shell_quoted(run_directory)},
                                 {gbk("{新文件名}"), shell_quoted(new_program)},
                                 {gbk("{原进程号}"), std::to_string(process_id)}});
}

}  // namespace vokalin

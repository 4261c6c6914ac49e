#include "job/output_file_name.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "speech/wav_container.h"
#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {

// An empty or blank name would give a file nobody finds: it becomes the
// default name. A "/" would leave the audio folder and a control character
// (a pasted line break) shows as nothing, so each becomes "_", and so does a
// leading "." that would hide the file. None of these bytes is the second
// byte of a double-byte character.
std::string output_file_name(std::string name) {
    if (is_blank_text(name)) name = gbk("音频文件");
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    if (name.front() == '.') name.front() = '_';
    if (!ends_with_text(name, ".wav", true)) name += ".wav";
    return name;
}

std::string save_failure_reason(int error_number) {
    switch (error_number) {
        case ENAMETOOLONG:
            return gbk("文件名太长");
        case ENOSPC:
        case EDQUOT:
            return gbk("磁盘空间不足");
        case EFBIG:
            return gbk("文件太大");
        case EACCES:
        case EPERM:
            return gbk("文件夹没有写入权限");
        case EROFS:
            return gbk("磁盘只读，不能写入");
        case ENOENT:
            return gbk("文件夹不存在");
        case ENOTDIR:
            return gbk("文件夹的位置上已有同名的文件");
        case EISDIR:
            return gbk("同名的文件夹已经存在");
        case EINVAL:
        case EILSEQ:
            return gbk("文件名中有不能使用的字符");
        default:
            return gbk("系统错误 ") + std::to_string(error_number) + " (" +
                   std::strerror(error_number) + ")";
    }
}

int check_save_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec.value();
    if (std::filesystem::is_directory(path, ec)) return EISDIR;
    return platform::check_new_file(path, wav_header(0, false).size());
}

}  // namespace vokalin

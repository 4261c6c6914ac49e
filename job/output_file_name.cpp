#include "job/output_file_name.h"

#include "net/text_encoding.h"
#include "net/text_search.h"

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

}  // namespace vokalin

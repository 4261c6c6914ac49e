/*
 * The default save_failed puts a short line in the status bar, then a notice with the reason and
 * the path.
 */
#include "job/job_host.h"

#include "job/output_file_name.h"
#include "platform/platform.h"
#include "text/text_encoding.h"

namespace vokalin {

void JobHost::save_failed(int error_number, const std::filesystem::path& path) {
    show_status(gbk("音频文件保存失败"));
    tell(MessageKind::NOTICE, gbk("音频文件保存失败：") + save_failure_reason(error_number) +
                                  "\r\n" + platform::text_from_path(path));
}

}  // namespace vokalin

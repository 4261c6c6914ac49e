#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vokalin {

// The download of a new version; one at a time. Texts are GBK.
struct DownloadState {
    std::string download_dir;        // the target's folder, ending in "/"
    std::string download_file_name;  // the target's file name
    std::string temp_file_name;      // download_file_name + ".tmp", in download_dir
    std::int64_t resume_offset = 0;  // size of the partial file the download goes on from
    // resume_offset plus the bytes received so far; written by the download
    // thread, read by the window's thread.
    std::atomic<std::int64_t> downloaded_bytes{0};
};

}  // namespace vokalin

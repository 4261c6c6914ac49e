/*
 * Writes a WAV file while its audio arrives: open creates the temporary file behind a placeholder
 * 44-byte header that claims no data, append adds audio and counts its bytes, and finish writes
 * the true header, closes the file and renames it to its final name. The first failure latches in
 * failed_, so later appends are refused and finish removes the temporary file; error_number_ keeps
 * its errno. Above plain_limit_ the RF64 header is 36 bytes longer, so finish copies the data in 1
 * MiB blocks into a second file behind that header. abandon, also run by the destructor and by
 * open, closes and deletes whatever temporary file is left.
 */
#include "speech/wav_file_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace vokalin {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t PLAIN_HEADER = 44;
// The copy buffer is the only memory that RF64 copying uses, whatever the file size.
constexpr std::size_t COPY_BLOCK = std::size_t{1} << 20;

std::string failure(const char* what, const fs::path& path, int error_number) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error_number);
}

bool write_all(std::FILE* file, std::span<const std::uint8_t> bytes) {
    // A short fwrite counts as failure; an empty span succeeds without calling it.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

WavFileWriter::~WavFileWriter() {
    abandon();
}

bool WavFileWriter::open(const fs::path& temp_path, std::string& error) {
    // Reopening first drops any earlier temporary file and resets the state.
    abandon();
    // "x": never through an existing file or link
    file_ = std::fopen(temp_path.c_str(), "w+bx");
    if (!file_) {
        error_number_ = errno;
        error = failure("cannot create", temp_path, error_number_);
        return false;
    }
    temp_path_ = temp_path;
    data_bytes_ = 0;
    error_number_ = 0;
    // The zero-size header reserves the 44 bytes that finish overwrites; "w+" also allows the RF64
    // copy to read the data back.
    failed_ = !write_all(file_, wav_header(0, false));
    if (failed_) error_number_ = errno;
    return !failed_;
}

bool WavFileWriter::append(std::span<const std::uint8_t> audio) {
    if (!file_ || failed_) return false;
    failed_ = !write_all(file_, audio);
    if (failed_) error_number_ = errno;
    // Counted even when the write failed; failed_ then keeps finish from using the count.
    data_bytes_ += audio.size();
    return !failed_;
}

bool WavFileWriter::finish(const fs::path& final_path, std::string& error) {
    if (!file_) {
        // EBADF is stored only if no earlier failure left its errno.
        if (error_number_ == 0) error_number_ = EBADF;
        error = "no file is being written";
        return false;
    }
    bool ok = !failed_;
    // Small data keeps the plain header, rewritten in place at offset 0; larger data moves.
    if (ok && data_bytes_ > plain_limit_) {
        ok = move_data_behind_rf64_header(error);
    } else if (ok) {
        const Bytes header = wav_header(data_bytes_, false);
        ok = std::fseek(file_, 0, SEEK_SET) == 0 && write_all(file_, header);
        if (!ok) {
            error_number_ = errno;
            error = failure("cannot write", temp_path_, error_number_);
        }
    } else {
        error = failure("cannot write", temp_path_, error_number_);
    }
    // fclose flushes buffered writes and can fail; it is reported only when nothing failed
    // earlier, so the first error is kept.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_number_ = errno;
        error = failure("cannot write", temp_path_, error_number_);
    }
    file_ = nullptr;
    if (ok) {
        std::error_code ec;
        fs::rename(temp_path_, final_path, ec);
        if (ec) {
            ok = false;
            error_number_ = ec.value();
            error = "cannot write " + final_path.string() + ": " + ec.message();
        }
    }
    // After any failure no temporary file is left; temp_path_ names the "-64" copy if the move
    // succeeded.
    if (!ok) {
        std::error_code ec;
        fs::remove(temp_path_, ec);
    }
    // Cleared so that abandon, and the destructor, have nothing left to remove.
    temp_path_.clear();
    return ok;
}

// The RF64 header is longer than the plain one written in front of the data:
// the data moves into a second file behind the right header.
bool WavFileWriter::move_data_behind_rf64_header(std::string& error) {
    const fs::path moved = temp_path_.string() + "-64";
    // "x" makes this fail if a file of that name exists.
    std::FILE* out = std::fopen(moved.c_str(), "wbx");
    if (!out) {
        error_number_ = errno;
        error = failure("cannot create", moved, error_number_);
        return false;
    }
    bool ok = write_all(out, wav_header(data_bytes_, true)) &&
              std::fseek(file_, static_cast<long>(PLAIN_HEADER), SEEK_SET) == 0;
    std::vector<std::uint8_t> block(COPY_BLOCK);
    std::uint64_t left = data_bytes_;
    while (ok && left > 0) {
        const std::size_t n =
            std::fread(block.data(), 1, std::min<std::uint64_t>(left, block.size()), file_);
        // Reading 0 bytes (early end or read error) fails the copy instead of looping forever.
        ok = n > 0 && write_all(out, std::span(block.data(), n));
        left -= n;
    }
    if (std::fclose(out) != 0) ok = false;
    std::error_code ec;
    if (ok) {
        // The copy becomes the temporary file that finish renames.
        fs::remove(temp_path_, ec);
        temp_path_ = moved;
    } else {
        // EIO is the fallback for when the failing step left errno at 0.
        error_number_ = errno != 0 ? errno : EIO;
        error = failure("cannot write", moved, error_number_);
        fs::remove(moved, ec);
    }
    return ok;
}

void WavFileWriter::abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_path_.empty()) {
        std::error_code ec;
        fs::remove(temp_path_, ec);
        temp_path_.clear();
    }
    // Reset so that the same writer can open another file.
    data_bytes_ = 0;
    failed_ = false;
    error_number_ = 0;
}

}  // namespace vokalin

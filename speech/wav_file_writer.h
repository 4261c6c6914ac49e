#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "speech/wav_container.h"

namespace vokalin {

// Writes a WAV file as its audio arrives, under a temporary name, and gives it
// its final name only when it is complete. The result is byte for byte
// wrap_wav of all the audio appended; memory use does not grow with it.
class WavFileWriter {
  public:
    // Audio beyond plain_limit bytes is written as RF64 (tests pass a small one).
    explicit WavFileWriter(std::uint64_t plain_limit = PLAIN_WAV_LIMIT)
        : plain_limit_(plain_limit) {}
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates temp_path (it must not exist yet).
    bool open(const std::filesystem::path& temp_path, std::string& error);
    bool append(std::span<const std::uint8_t> audio);
    // Writes the header and renames the file to final_path, replacing it.
    bool finish(const std::filesystem::path& final_path, std::string& error);
    // Removes the temporary file.
    void abandon();

    std::uint64_t data_bytes() const { return data_bytes_; }
    // errno of the first failure, 0 while none has happened.
    int error_number() const { return error_number_; }
    bool is_open() const { return file_ != nullptr; }

  private:
    bool move_data_behind_rf64_header(std::string& error);

    std::uint64_t plain_limit_;
    std::FILE* file_ = nullptr;
    std::filesystem::path temp_path_;
    std::uint64_t data_bytes_ = 0;
    bool failed_ = false;
    int error_number_ = 0;
};

}  // namespace vokalin

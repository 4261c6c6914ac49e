#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "job/audio_format.h"

namespace vokalin {

// Writes the speech of a job into a file as its audio arrives: raw 16-bit
// mono PCM at 16000 samples per second goes in, the file is made under a
// temporary name and gets its final name only once it is complete. Memory
// use does not grow with the length of the speech.
class AudioFileWriter {
  public:
    virtual ~AudioFileWriter() = default;

    // Creates temp_path (it must not exist yet).
    virtual bool open(const std::filesystem::path& temp_path, std::string& error) = 0;
    virtual bool append(std::span<const std::uint8_t> audio) = 0;
    // Completes the file and renames it to final_path, replacing it.
    virtual bool finish(const std::filesystem::path& final_path, std::string& error) = 0;
    // Removes the temporary file.
    virtual void abandon() = 0;
    // errno of the first failure, 0 while none has happened.
    virtual int error_number() const = 0;
};

// A writer for the format; quality as effective_quality takes it. WAV files
// are the program's own container, byte for byte; the others are encoded by
// libsndfile.
std::unique_ptr<AudioFileWriter> make_audio_file_writer(AudioFormat format, int quality = -1);

}  // namespace vokalin

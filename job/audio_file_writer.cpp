#include "job/audio_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "speech/wav_file_writer.h"

namespace vokalin {
namespace fs = std::filesystem;
namespace {

constexpr int SAMPLE_RATE = 16000;

class WavOutput : public AudioFileWriter {
  public:
    bool open(const fs::path& temp_path, std::string& error) override {
        return wav_.open(temp_path, error);
    }
    bool append(std::span<const std::uint8_t> audio) override { return wav_.append(audio); }
    bool finish(const fs::path& final_path, std::string& error) override {
        return wav_.finish(final_path, error);
    }
    void abandon() override { wav_.abandon(); }
    int error_number() const override { return wav_.error_number(); }

  private:
    WavFileWriter wav_;
};

int sndfile_format(AudioFormat format) {
    switch (format) {
        case AudioFormat::MP3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case AudioFormat::OPUS:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case AudioFormat::VORBIS:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case AudioFormat::FLAC:
        case AudioFormat::WAV:
            break;
    }
    return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
}

// The compressed formats, encoded by libsndfile as the audio arrives.
class EncodedOutput : public AudioFileWriter {
  public:
    EncodedOutput(AudioFormat format, int quality) : format_(format), quality_(quality) {}
    ~EncodedOutput() override { abandon(); }
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;

    bool open(const fs::path& temp_path, std::string& error) override {
        abandon();
        // O_EXCL: never through an existing file or link
        const int fd = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error_number_ = errno;
            error = failure("cannot create", temp_path);
            return false;
        }
        temp_path_ = temp_path;
        SF_INFO info{};
        info.samplerate = SAMPLE_RATE;
        info.channels = 1;
        info.format = sndfile_format(format_);
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file_) {
            close(fd);
            error_number_ = EIO;
            error = "cannot encode " + temp_path.string() + ": " + sf_strerror(nullptr);
            abandon_file();
            return false;
        }
        if (format_ == AudioFormat::MP3) {
            int mode = SF_BITRATE_MODE_CONSTANT;
            sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        if (quality_ >= 0 && format_ != AudioFormat::FLAC) {
            double level = 1.0 - quality_ / 100.0;
            sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
        return true;
    }

    bool append(std::span<const std::uint8_t> audio) override {
        if (!file_ || error_number_ != 0) return false;
        samples_.clear();
        samples_.reserve(audio.size() / 2 + 1);
        std::size_t i = 0;
        if (carry_ && !audio.empty()) {
            samples_.push_back(sample(*carry_, audio[0]));
            carry_.reset();
            i = 1;
        }
        for (; i + 1 < audio.size(); i += 2) samples_.push_back(sample(audio[i], audio[i + 1]));
        if (i < audio.size()) carry_ = audio[i];
        if (samples_.empty()) return true;
        errno = 0;
        const auto count = static_cast<sf_count_t>(samples_.size());
        if (sf_write_short(file_, samples_.data(), count) != count) {
            error_number_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }

    bool finish(const fs::path& final_path, std::string& error) override {
        if (!file_) {
            if (error_number_ == 0) error_number_ = EBADF;
            error = "no file is being written";
            abandon_file();
            return false;
        }
        errno = 0;
        // closing writes what the encoder still holds and the stream's end
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (error_number_ == 0 && closed != 0) error_number_ = errno != 0 ? errno : EIO;
        if (error_number_ == 0) {
            std::error_code ec;
            fs::rename(temp_path_, final_path, ec);
            if (ec) {
                error_number_ = ec.value();
                error = "cannot write " + final_path.string() + ": " + ec.message();
            }
        } else {
            error = failure("cannot write", temp_path_);
        }
        const bool ok = error_number_ == 0;
        if (ok) {
            temp_path_.clear();
        } else {
            abandon_file();
        }
        return ok;
    }

    void abandon() override {
        if (file_) {
            sf_close(file_);
            file_ = nullptr;
        }
        abandon_file();
        error_number_ = 0;
        carry_.reset();
    }

    int error_number() const override { return error_number_; }

  private:
    static std::int16_t sample(std::uint8_t low, std::uint8_t high) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    std::string failure(const char* what, const fs::path& path) const {
        return std::string(what) + " " + path.string() + ": " + std::strerror(error_number_);
    }
    void abandon_file() {
        if (temp_path_.empty()) return;
        std::error_code ec;
        fs::remove(temp_path_, ec);
        temp_path_.clear();
    }

    const AudioFormat format_;
    const int quality_;
    SNDFILE* file_ = nullptr;
    fs::path temp_path_;
    int error_number_ = 0;
    std::optional<std::uint8_t> carry_;  // the first byte of a sample split between two pieces
    std::vector<std::int16_t> samples_;
};

}  // namespace

std::unique_ptr<AudioFileWriter> make_audio_file_writer(AudioFormat format, int quality) {
    if (format == AudioFormat::WAV) return std::make_unique<WavOutput>();
    return std::make_unique<EncodedOutput>(format, effective_quality(format, quality));
}

}  // namespace vokalin

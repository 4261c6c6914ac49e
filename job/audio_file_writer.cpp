#include "job/audio_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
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

// The file libsndfile writes into. Failed writes are noted here: not every
// encoder reports them (LAME's frames do not reach sf_write's count, and the
// last ones are written while the file is closed).
struct FileSink {
    int fd = -1;
    int error_number = 0;  // of the first failed write; none are tried after it
};

sf_count_t sink_length(void* user) {
    struct stat st {};
    return fstat(static_cast<FileSink*>(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
    return lseek(static_cast<FileSink*>(user)->fd, offset, whence);
}

sf_count_t sink_tell(void* user) {
    return lseek(static_cast<FileSink*>(user)->fd, 0, SEEK_CUR);
}

sf_count_t sink_read(void* data, sf_count_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(sink->fd, static_cast<char*>(data) + done,
                                 static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

sf_count_t sink_write(const void* data, sf_count_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    sf_count_t done = 0;
    while (done < count && sink->error_number == 0) {
        const ssize_t n = ::write(sink->fd, static_cast<const char*>(data) + done,
                                  static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->error_number = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    return done;
}

// The compressed formats, encoded by libsndfile as the audio arrives. The
// encoder costs about as much processor time as the speech itself, so it runs
// on a thread of its own: append only turns the bytes into samples and queues
// them, and the job goes on making the next segment meanwhile. The queue holds
// a few seconds of audio at most; a caller that gets that far ahead of the
// encoder waits for it, so memory stays the same for any length of speech.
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
        sink_ = FileSink{fd};
        SF_INFO info{};
        info.samplerate = SAMPLE_RATE;
        info.channels = 1;
        info.format = sndfile_format(format_);
        SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, &sink_);
        if (!file_) {
            error_number_ = sink_.error_number != 0 ? sink_.error_number : EIO;
            error = "cannot encode " + temp_path.string() + ": " +
                    (sink_.error_number != 0 ? std::strerror(sink_.error_number)
                                             : sf_strerror(nullptr));
            close_sink();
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
        closing_ = false;
        encoder_ = std::thread(&EncodedOutput::encode, this);
        return true;
    }

    bool append(std::span<const std::uint8_t> audio) override {
        if (!file_ || error_number_ != 0) return false;
        std::size_t at = 0;
        if (carry_ && !audio.empty()) {
            block_.samples[block_.count++] = sample(*carry_, audio[0]);
            carry_.reset();
            at = 1;
        }
        while (audio.size() - at >= 2) {
            const std::size_t n = std::min((audio.size() - at) / 2, BLOCK_SAMPLES - block_.count);
            copy_samples(audio.subspan(at, 2 * n), block_.samples.data() + block_.count);
            block_.count += n;
            at += 2 * n;
            if (block_.count == BLOCK_SAMPLES && !hand_over()) return false;
        }
        if (at < audio.size()) carry_ = audio[at];
        // what is left goes now: the encoder should not wait for the next segment
        return block_.count == 0 || hand_over();
    }

    bool finish(const fs::path& final_path, std::string& error) override {
        if (!file_) {
            if (error_number_ == 0) error_number_ = EBADF;
            error = "no file is being written";
            abandon_file();
            return false;
        }
        stop_encoder(false);
        errno = 0;
        // closing writes what the encoder still holds and the stream's end
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (error_number_ == 0 && sink_.error_number != 0) error_number_ = sink_.error_number;
        if (error_number_ == 0 && closed != 0) error_number_ = errno != 0 ? errno : EIO;
        if (!close_sink() && error_number_ == 0) error_number_ = errno;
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
        stop_encoder(true);
        if (file_) {
            sf_close(file_);
            file_ = nullptr;
        }
        close_sink();
        abandon_file();
        error_number_ = 0;
        carry_.reset();
        block_.count = 0;
    }

    int error_number() const override { return error_number_; }

  private:
    static constexpr std::size_t BLOCK_SAMPLES = SAMPLE_RATE / 2;
    // Eight seconds: more than a sentence, so that the job rarely waits, and
    // little enough for a stopped job's file to be complete at once.
    static constexpr std::size_t QUEUED_BLOCKS = 16;

    struct Block {
        std::vector<std::int16_t> samples = std::vector<std::int16_t>(BLOCK_SAMPLES);
        std::size_t count = 0;
    };

    static std::int16_t sample(std::uint8_t low, std::uint8_t high) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    // The audio's little-endian samples, copied whole where the processor's
    // order is the same.
    static void copy_samples(std::span<const std::uint8_t> bytes, std::int16_t* to) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, bytes.data(), bytes.size());
        } else {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                *to++ = sample(bytes[i], bytes[i + 1]);
            }
        }
    }
    std::string failure(const char* what, const fs::path& path) const {
        return std::string(what) + " " + path.string() + ": " + std::strerror(error_number_);
    }
    bool close_sink() {
        if (sink_.fd < 0) return true;
        const bool closed = ::close(sink_.fd) == 0;
        sink_.fd = -1;
        return closed;
    }
    void abandon_file() {
        if (temp_path_.empty()) return;
        std::error_code ec;
        fs::remove(temp_path_, ec);
        temp_path_.clear();
    }

    // Queues block_ for the encoder, waiting while the queue is full; false
    // once the encoder has failed.
    bool hand_over() {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return queue_.size() < QUEUED_BLOCKS || error_number_ != 0; });
        if (error_number_ != 0) {
            block_.count = 0;
            return false;
        }
        queue_.push_back(std::move(block_));
        if (spare_.empty()) {
            block_ = Block();
        } else {
            block_ = std::move(spare_.back());
            spare_.pop_back();
        }
        work_.notify_one();
        return true;
    }

    // The encoder thread: writes the queued blocks in their order until the
    // queue is closed and empty, or a write fails.
    void encode() {
        for (;;) {
            Block block{{}, 0};
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                block = std::move(queue_.front());
                queue_.pop_front();
            }
            space_.notify_one();
            errno = 0;
            const auto count = static_cast<sf_count_t>(block.count);
            const bool written = sf_write_short(file_, block.samples.data(), count) == count &&
                                 sink_.error_number == 0;
            const int error_number = sink_.error_number != 0 ? sink_.error_number
                                     : errno != 0            ? errno
                                                             : EIO;
            std::lock_guard lock(mutex_);
            if (!written) {
                // the caller learns it from append or finish; what is queued
                // is of no use any more
                error_number_ = error_number;
                queue_.clear();
                space_.notify_all();
                return;
            }
            block.count = 0;
            spare_.push_back(std::move(block));
        }
    }

    // Ends the encoder thread once it has written what is queued, or at once
    // dropping the queue.
    void stop_encoder(bool drop) {
        if (!encoder_.joinable()) return;
        if (!drop && block_.count != 0) hand_over();
        {
            std::lock_guard lock(mutex_);
            if (drop) queue_.clear();
            closing_ = true;
        }
        work_.notify_one();
        encoder_.join();
        queue_.clear();
        spare_.clear();
    }

    const AudioFormat format_;
    const int quality_;
    // The encoder thread's while it runs.
    SNDFILE* file_ = nullptr;
    FileSink sink_;
    fs::path temp_path_;
    std::optional<std::uint8_t> carry_;  // the first byte of a sample split between two pieces
    Block block_;                        // samples not queued yet

    std::thread encoder_;
    std::mutex mutex_;
    std::condition_variable work_;   // a block was queued or the queue closed
    std::condition_variable space_;  // a block was taken or the encoder failed
    std::deque<Block> queue_;
    std::vector<Block> spare_;  // written blocks, for their memory to be used again
    bool closing_ = false;
    std::atomic<int> error_number_ = 0;
};

}  // namespace

std::unique_ptr<AudioFileWriter> make_audio_file_writer(AudioFormat format, int quality) {
    if (format == AudioFormat::WAV) return std::make_unique<WavOutput>();
    return std::make_unique<EncodedOutput>(format, effective_quality(format, quality));
}

}  // namespace vokalin

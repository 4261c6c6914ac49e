#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace vokalin::msc_standin {

// Environment variable: the folder of the en_us model (the default is where
// Debian's pocketsphinx-en-us puts it).
inline constexpr const char* MODEL_DIR_VARIABLE = "VOKALIN_MSC_MODEL_DIR";
inline constexpr const char* DEFAULT_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us";

// Recognition sessions open at once; one more is refused with MSC_ERROR_BUSY.
inline constexpr std::size_t MAX_DECODERS = 4;

// One PocketSphinx decoder over the en_us model, fed 16 kHz audio. Used by one
// session at a time.
class SphinxDecoder {
  public:
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // A fresh stream: the cepstral means back to the model's starting values,
    // so a session does not depend on what earlier sessions heard.
    bool start();
    bool process(const std::int16_t* samples, std::size_t count);
    // The voice-activity detector's verdict on the audio processed so far. It
    // turns false hangover_ms() after the speech has stopped.
    bool in_speech() const;
    int hangover_ms() const;
    // Ends the utterance and returns its words; a new one begins unless last.
    std::string end_utterance(bool last);

    const std::filesystem::path& model_dir() const { return model_dir_; }

  private:
    friend class DecoderPool;
    SphinxDecoder() = default;

    ps_decoder_s* decoder_ = nullptr;
    cmd_ln_s* config_ = nullptr;
    std::filesystem::path model_dir_;
    std::vector<float> initial_means_;
    bool in_utterance_ = false;
};

// Decoders are slow to make (the model is read from disk), so ended sessions
// hand theirs back for the next one.
class DecoderPool {
  public:
    static DecoderPool& instance();

    // A decoder for the model folder in effect, or nullptr with error set
    // (MSC_ERROR_NO_MODEL, MSC_ERROR_BUSY, MSC_ERROR_ENGINE).
    std::unique_ptr<SphinxDecoder> acquire(int& error);
    void release(std::unique_ptr<SphinxDecoder> decoder);

  private:
    DecoderPool() = default;

    std::mutex mutex_;
    std::mutex create_mutex_;
    std::vector<std::unique_ptr<SphinxDecoder>> idle_;
    std::size_t busy_ = 0;
};

}  // namespace vokalin::msc_standin

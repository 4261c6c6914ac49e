#pragma once

#include <soxr.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standins/msc/recognition_settings.h"
#include "standins/msc/sphinx_decoder.h"

namespace vokalin::msc_standin {

// One recognition session: the audio written is decoded at once, in the
// writer's thread; every stretch of speech the voice-activity detector closes
// becomes a piece of the result, ready to be fetched.
class RecognitionSession {
  public:
    // A longer stretch of speech is cut so that memory stays bounded.
    static constexpr int LONGEST_UTTERANCE_S = 30;

    RecognitionSession(std::string id, const RecognitionSettings& settings,
                       std::unique_ptr<SphinxDecoder> decoder);
    RecognitionSession(const RecognitionSession&) = delete;
    RecognitionSession& operator=(const RecognitionSession&) = delete;
    ~RecognitionSession();

    const std::string& id() const { return id_; }
    // False when the decoder or the resampler could not be set up.
    bool ready() const { return ready_; }

    int write(const void* audio, unsigned int length, int audio_status, int* ep_status,
              int* rec_status);
    const char* result(int* result_status, int* error_code);
    // Gives the decoder back; later calls fail.
    std::unique_ptr<SphinxDecoder> close();

  private:
    void decode(const std::int16_t* samples, std::size_t count);
    void decode_block(const std::int16_t* samples, std::size_t count);
    void resample_and_decode(const std::int16_t* samples, std::size_t count, bool last);
    // The first stretch of speech is decoded with the model's starting
    // cepstral means, which can be far from the voice at hand. Once it has
    // lasted a while, or has ended with words, the means are updated from it
    // and it is decoded again from its start.
    void adapt();
    void decode_again();
    // Ends a stretch of speech; true when it gave words, which become a piece.
    bool end_stretch();
    // Ends the utterance; true when it gave words, which become a piece.
    bool take_words();
    void finish();
    std::string format(const std::string& words, bool last);

    const std::string id_;
    const RecognitionSettings settings_;
    std::mutex mutex_;
    std::unique_ptr<SphinxDecoder> decoder_;
    soxr_t resampler_ = nullptr;
    bool ready_ = false;

    bool odd_byte_held_ = false;
    std::uint8_t odd_byte_ = 0;
    std::uint64_t samples_in_ = 0;  // at the written rate
    std::uint64_t position_ = 0;    // 16 kHz samples decoded
    std::uint64_t utterance_start_ = 0;
    std::uint64_t silence_start_ = 0;
    bool heard_speech_ = false;
    bool in_speech_ = false;
    bool end_point_ = false;     // the end-point was reached: later audio is ignored
    bool last_written_ = false;  // the last chunk came
    bool complete_ = false;      // every piece is made
    bool failed_ = false;
    bool adapted_ = false;
    std::vector<std::int16_t> lead_;  // audio of the first stretch, and a little before

    std::deque<std::string> pieces_;  // words of each stretch, not yet fetched
    unsigned int handed_out_count_ = 0;
    bool words_handed_out_ = false;
    std::string handed_out_;
    std::vector<std::int16_t> samples_;
    std::vector<std::int16_t> resampled_;
};

}  // namespace vokalin::msc_standin

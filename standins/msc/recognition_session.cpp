/*
 * Decodes one recognition session's audio as it is written. Bytes are paired into 16-bit samples,
 * resampled to 16 kHz when the session's rate differs, and fed to the decoder in 50 ms blocks.
 * After each block a small state machine follows the decoder's speech detector, adapts once on the
 * first stretch by decoding its audio again, and reaches the end-point on leading or trailing
 * silence. Each stretch that yields words is queued as a piece, and result hands pieces out one at
 * a time, formatted and encoded as the settings ask. A mutex serialises write, result and close.
 */
#include "standins/msc/recognition_session.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "standins/msc/msc_api.h"

namespace vokalin::msc_standin {
namespace {

constexpr int DECODER_RATE = 16000;
constexpr std::size_t BLOCK_SAMPLES = 800;  // 50 ms: the end-point is found to that step
// 32000 samples, that is two seconds of speech at 16 kHz, before the first stretch is adapted.
constexpr std::uint64_t ADAPT_AFTER = 2 * DECODER_RATE;  // of the first stretch of speech
// One second of audio before the first stretch stays in lead_, so the second pass starts a little
// before the speech.
constexpr std::size_t LEAD_SAMPLES = DECODER_RATE;       // kept before it

// UTF-8 words in the result encoding; what the encoding cannot hold becomes "?".
std::string encode(const std::string& utf8, ResultEncoding encoding) {
    // UTF-8 results go out unchanged; the other encodings go through iconv, with GBK serving
    // gb2312.
    if (encoding == ResultEncoding::utf8) return utf8;
    const char* target = encoding == ResultEncoding::gb2312 ? "GBK" : "UTF-16LE";
    iconv_t cd = iconv_open(target, "UTF-8");
    // When iconv cannot open the conversion, the result is empty.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // The buffer is sized well above the most either target needs; for UTF-16LE that is two bytes
    // per UTF-8 byte.
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    while (in_left > 0) {
        // Any return but -1 means all remaining input was converted, so the loop ends.
        if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
        // Only invalid or incomplete input is replaced; any other error, such as a full buffer,
        // stops with what was made so far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // Step over the whole undecodable character and put "?" in its place.
        do {
            ++in;
            --in_left;
        } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        const char question[] = {'?', '\0'};
        // In UTF-16LE the question mark is two bytes: '?' followed by the array's zero.
        const std::size_t width = encoding == ResultEncoding::utf16le ? 2 : 1;
        if (to_left < width) break;
        std::copy(question, question + width, to);
        to += width;
        to_left -= width;
    }
    iconv_close(cd);
    // Trims the unused tail, leaving exactly the bytes written.
    out.resize(out.size() - to_left);
    return out;
}

// Escapes for a JSON string or XML text. Control bytes below 0x20 become spaces in both, and bytes
// of 0x80 and above pass through, so UTF-8 text survives.
void append_escaped(std::string& out, const std::string& text, bool xml) {
    for (const char c : text) {
        switch (c) {
            case '"':
                out += xml ? "&quot;" : "\\\"";
                break;
            case '\\':
                out += xml ? "\\" : "\\\\";
                break;
            case '&':
                out += xml ? "&amp;" : "&";
                break;
            case '<':
                out += xml ? "&lt;" : "<";
                break;
            case '>':
                out += xml ? "&gt;" : ">";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += ' ';
                } else {
                    out += c;
                }
        }
    }
}

// Splits on single spaces and drops empty words, so "a  b " gives {"a", "b"}; when no space is
// left, find's npos is capped to the text's end.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

}  // namespace

RecognitionSession::RecognitionSession(std::string id, const RecognitionSettings& settings,
                                       std::unique_ptr<SphinxDecoder> decoder)
    : id_(std::move(id)), settings_(settings), decoder_(std::move(decoder)) {
    // Without a decoder that starts, ready_ stays false and begin_session closes the session.
    if (!decoder_ || !decoder_->start()) return;
    // 8 kHz audio gets a soxr resampler, mono 16-bit in and out at high quality; 16 kHz audio goes
    // to the decoder as it is.
    if (settings_.sample_rate != DECODER_RATE) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler_ =
            soxr_create(settings_.sample_rate, DECODER_RATE, 1, &error, &io, &quality, nullptr);
        if (error) {
            resampler_ = nullptr;
            return;
        }
    }
    ready_ = true;
}

RecognitionSession::~RecognitionSession() {
    if (resampler_) soxr_delete(resampler_);
}

// Ends the utterance with final processing and hands the decoder back. decoder_ is then null, so
// later write and result calls report an invalid session.
std::unique_ptr<SphinxDecoder> RecognitionSession::close() {
    std::lock_guard lock(mutex_);
    if (decoder_) decoder_->end_utterance(true);
    return std::move(decoder_);
}

int RecognitionSession::write(const void* audio, unsigned int length, int audio_status,
                              int* ep_status, int* rec_status) {
    std::lock_guard lock(mutex_);
    // Every return goes through report, which fills the statuses from the state at that moment.
    // The end-point outranks speech heard, and queued pieces outrank completion.
    auto report = [&](int code) {
        if (ep_status)
            *ep_status = end_point_                    ? MSC_EP_AFTER_SPEECH
                         : heard_speech_ || in_speech_ ? MSC_EP_IN_SPEECH
                                                       : MSC_EP_LOOKING_FOR_SPEECH;
        if (rec_status)
            *rec_status = !pieces_.empty() ? MSC_REC_RESULT_READY
                          : complete_      ? MSC_REC_COMPLETE
                                           : MSC_REC_INCOMPLETE;
        return code;
    };
    if (!decoder_) return report(MSC_ERROR_INVALID_SESSION);
    if (failed_) return report(MSC_ERROR_ENGINE);
    // Once the last chunk has come, any further write is refused.
    if (last_written_) return report(MSC_ERROR_AUDIO_AFTER_END);
    if (audio_status != MSC_AUDIO_FIRST && audio_status != MSC_AUDIO_CONTINUE &&
        audio_status != MSC_AUDIO_LAST)
        return report(MSC_ERROR_INVALID_PARAMETER);
    if (!audio && length != 0) return report(MSC_ERROR_INVALID_PARAMETER);

    // The limit counts samples at the written rate; at 8000 Hz it is MSC_RECOGNITION_AUDIO_LIMIT_S
    // times 8000.
    const std::uint64_t limit =
        std::uint64_t{MSC_RECOGNITION_AUDIO_LIMIT_S} * static_cast<unsigned>(settings_.sample_rate);
    // A held odd byte joins this chunk's bytes; for example, a held byte plus 3 new bytes gives 2
    // samples and leaves none held.
    const std::uint64_t new_samples = (length + (odd_byte_held_ ? 1u : 0u)) / 2;
    // A write that would pass the limit is refused whole, before anything is counted.
    if (samples_in_ + new_samples > limit) return report(MSC_ERROR_AUDIO_TOO_LONG);
    samples_in_ += new_samples;

    // Samples are little-endian byte pairs; a pair may straddle two writes.
    const auto* bytes = static_cast<const std::uint8_t*>(audio);
    samples_.clear();
    samples_.reserve(new_samples);
    std::size_t at = 0;
    // The held byte is the low half; this chunk's first byte becomes the high half.
    if (odd_byte_held_ && length > 0) {
        samples_.push_back(static_cast<std::int16_t>(odd_byte_ | (bytes[0] << 8)));
        odd_byte_held_ = false;
        at = 1;
    }
    for (; at + 1 < length; at += 2)
        samples_.push_back(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)));
    // A trailing byte waits for the next write as the low half of a sample.
    if (at < length) {
        odd_byte_ = bytes[at];
        odd_byte_held_ = true;
    }

    const bool last = audio_status == MSC_AUDIO_LAST;
    // After the end-point, audio is still counted and consumed but no longer decoded.
    if (!end_point_) {
        // The resampler is called even for an empty last chunk, so its buffered tail is flushed.
        if (resampler_)
            resample_and_decode(samples_.data(), samples_.size(), last);
        else
            decode(samples_.data(), samples_.size());
    }
    if (failed_) return report(MSC_ERROR_ENGINE);
    if (last) {
        last_written_ = true;
        // finish may already have run at the end-point and set complete_, so it runs at most once.
        if (!complete_) finish();
    }
    return report(failed_ ? MSC_ERROR_ENGINE : MSC_OK);
}

// Feeds soxr until the input is used up. Only on the last chunk does it then flush with null input
// until no more samples come out.
void RecognitionSession::resample_and_decode(const std::int16_t* samples, std::size_t count,
                                             bool last) {
    std::size_t offset = 0;
    for (;;) {
        const std::size_t in_left = count - offset;
        // Output room of twice the remaining input plus slack matches the doubling from 8 kHz.
        // soxr reports in used how much input it took, and the loop continues from there.
        resampled_.resize(in_left * 2 + 1024);
        std::size_t used = 0;
        std::size_t made = 0;
        const bool flush = in_left == 0;
        if (flush && !last) return;
        if (soxr_process(resampler_, flush ? nullptr : samples + offset, in_left, &used,
                         resampled_.data(), resampled_.size(), &made)) {
            failed_ = true;
            return;
        }
        decode(resampled_.data(), made);
        offset += used;
        // Stops as soon as decoding reached the end-point or failed; whatever input is left is
        // dropped.
        if (end_point_ || failed_) return;
        if (flush && made == 0) return;
    }
}

// Cuts the samples into blocks of BLOCK_SAMPLES so the end-point is checked every 50 ms; 2000
// samples go as 800, 800 and 400.
void RecognitionSession::decode(const std::int16_t* samples, std::size_t count) {
    for (std::size_t at = 0; at < count && !end_point_ && !failed_; at += BLOCK_SAMPLES)
        decode_block(samples + at, std::min(BLOCK_SAMPLES, count - at));
}

void RecognitionSession::decode_block(const std::int16_t* samples, std::size_t count) {
    if (!decoder_->process(samples, count)) {
        failed_ = true;
        return;
    }
    position_ += count;
    // Until adaptation, every decoded sample is also kept in lead_ for the second pass.
    if (!adapted_) lead_.insert(lead_.end(), samples, samples + count);
    const std::uint64_t per_ms = DECODER_RATE / 1000;
    const bool speech = decoder_->in_speech();
    // A stretch the detector calls speech counts only when words come of it:
    // it also fires on noise and, for a moment, at the start of a stream.
    if (speech && !in_speech_) {
        in_speech_ = true;
        // Marks where the stretch began, in 16 kHz samples, for the adaptation and
        // longest-utterance checks.
        utterance_start_ = position_;
    } else if (speech && !adapted_ && position_ - utterance_start_ >= ADAPT_AFTER) {
        // Once the first stretch has run for ADAPT_AFTER samples, two seconds, the decoder adapts
        // and decodes the kept audio again.
        adapt();
    } else if (!speech && in_speech_) {
        in_speech_ = false;
        // A stretch counts as heard speech only if it gave words. Silence is timed from where the
        // detector's hangover began: a 300 ms hangover puts silence_start_ 4800 samples back, and
        // std::min keeps it from going below zero.
        if (end_stretch()) {
            heard_speech_ = true;
            silence_start_ =
                position_ - std::min<std::uint64_t>(position_, decoder_->hangover_ms() * per_ms);
        }
    } else if (speech &&
               position_ - utterance_start_ > std::uint64_t{LONGEST_UTTERANCE_S} * DECODER_RATE) {
        // A stretch longer than LONGEST_UTTERANCE_S, 480000 samples, has its words taken and its
        // start reset while speech goes on.
        if (take_words()) heard_speech_ = true;
        utterance_start_ = position_;
    }

    // Before adaptation and outside speech, lead_ is trimmed to its last second, so it holds only
    // that margin when a stretch begins.
    if (!adapted_ && !in_speech_ && lead_.size() > LEAD_SAMPLES)
        lead_.erase(lead_.begin(), lead_.end() - LEAD_SAMPLES);

    // Milliseconds become samples at 16 per ms; the default vad_bos of 10000 gives 160000 samples.
    const auto bos = static_cast<std::uint64_t>(settings_.vad_bos_ms) * per_ms;
    const auto eos = static_cast<std::uint64_t>(settings_.vad_eos_ms) * per_ms;
    // Leading silence is counted from the start of the stream and trailing silence from
    // silence_start_. A zero setting turns either check off.
    if ((!heard_speech_ && !in_speech_ && bos > 0 && position_ >= bos) ||
        (heard_speech_ && !in_speech_ && eos > 0 && position_ - silence_start_ >= eos)) {
        end_point_ = true;
        finish();
    }
}

bool RecognitionSession::take_words() {
    // Non-final end of the utterance; an empty string means no words.
    std::string words = decoder_->end_utterance(false);
    if (words.empty()) return false;
    pieces_.push_back(std::move(words));
    return true;
}

void RecognitionSession::adapt() {
    decoder_->end_utterance(false);  // which updates the means
    decode_again();
}

void RecognitionSession::decode_again() {
    adapted_ = true;
    // The whole of lead_ goes to the decoder in one call rather than in blocks, so no end-point
    // check happens during the second pass.
    if (!decoder_->process(lead_.data(), lead_.size())) failed_ = true;
    lead_.clear();
    // The buffer is released because it is no longer filled once adapted_ is set.
    lead_.shrink_to_fit();
}

bool RecognitionSession::end_stretch() {
    // A stretch without words (noise, a click) is not worth a second pass.
    if (!adapted_ && !decoder_->end_utterance(false).empty()) decode_again();
    return take_words();
}

void RecognitionSession::finish() {
    // When the stream ends inside the first stretch, the same second pass is made before the final
    // end of the utterance.
    if (!adapted_ && in_speech_ && !decoder_->end_utterance(false).empty()) decode_again();
    // end_utterance(true) is the final call; its words, if any, become the last piece.
    std::string words = decoder_->end_utterance(true);
    if (!words.empty()) pieces_.push_back(std::move(words));
    complete_ = true;
}

std::string RecognitionSession::format(const std::string& words, bool last) {
    ++handed_out_count_;
    // sn counts every piece formatted in this session, starting at 1.
    const std::string sn = std::to_string(handed_out_count_);
    const char* ls = last ? "true" : "false";
    std::string text;
    switch (settings_.result_type) {
        case ResultType::plain:
            // Plain pieces after the first get a leading space, so the texts join into one.
            if (words_handed_out_) text = " ";
            text += words;
            break;
        case ResultType::json: {
            text = "{\"sn\":" + sn + ",\"ls\":" + ls + ",\"text\":\"";
            append_escaped(text, words, false);
            text += "\",\"ws\":[";
            bool first = true;
            for (const std::string& word : split_words(words)) {
                text += first ? "\"" : ",\"";
                append_escaped(text, word, false);
                text += "\"";
                first = false;
            }
            text += "]}";
            break;
        }
        case ResultType::xml:
            text = "<result sn=\"" + sn + "\" ls=\"" + ls + "\"><text>";
            append_escaped(text, words, true);
            text += "</text>";
            for (const std::string& word : split_words(words)) {
                text += "<w>";
                append_escaped(text, word, true);
                text += "</w>";
            }
            text += "</result>";
            break;
    }
    words_handed_out_ = true;
    return encode(text, settings_.result_encoding);
}

const char* RecognitionSession::result(int* result_status, int* error_code) {
    std::lock_guard lock(mutex_);
    auto answer = [&](const char* text, int status, int error) {
        if (result_status) *result_status = status;
        if (error_code) *error_code = error;
        return text;
    };
    if (!decoder_) return answer(nullptr, MSC_REC_INCOMPLETE, MSC_ERROR_INVALID_SESSION);
    if (pieces_.empty()) {
        if (!complete_) return answer(nullptr, MSC_REC_INCOMPLETE, MSC_OK);
        // A completed session with nothing left answers an empty text of two zero bytes, which
        // ends the string in UTF-8, GBK and UTF-16LE alike.
        handed_out_.assign(2, '\0');
        return answer(handed_out_.c_str(), MSC_REC_COMPLETE, MSC_OK);
    }
    // A piece is last only when decoding is complete and no other piece waits; it then carries
    // MSC_REC_COMPLETE.
    const bool last = complete_ && pieces_.size() == 1;
    // handed_out_ owns the returned text, so the pointer is good until the next result call on
    // this session.
    handed_out_ = format(pieces_.front(), last);
    pieces_.pop_front();
    handed_out_.append(2, '\0');  // a UTF-16 text ends with a zero unit
    return answer(handed_out_.c_str(), last ? MSC_REC_COMPLETE : MSC_REC_RESULT_READY, MSC_OK);
}

}  // namespace vokalin::msc_standin

/*
 * Runs a worker thread that takes queued work in order. Speech goes through a mono int16 soxr
 * resampler and then the gain, and silence is added as zeros. The output is cut into chunk_samples
 * pieces. Each full chunk becomes little-endian bytes in held_, which reach the session's shared
 * chunk list only when the next chunk is full or finish runs. The session's mutex guards that list
 * against its reader. finish must come last: it stops the worker before touching pending_ and
 * held_.
 */
#include "standins/msc/chunk_producer.h"

#include <algorithm>
#include <cmath>

namespace vokalin::msc_standin {

// For example, 22050 Hz in and 16000 Hz out gives a ratio of about 0.7256.
ChunkProducer::ChunkProducer(std::shared_ptr<TtsSession> session, double input_rate,
                             int output_rate, std::size_t chunk_samples)
    : session_(std::move(session)),
      ratio_(static_cast<double>(output_rate) / input_rate),
      chunk_samples_(chunk_samples) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same samples in give the same samples out
    // 16-bit precision for 16-bit output, at half the cost of the 20-bit one
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, nullptr);
    // When creation fails, ok() is false and add_speech refuses every sample.
    if (error) resampler_ = nullptr;
    pending_.reserve(chunk_samples_);
}

ChunkProducer::~ChunkProducer() {
    // The worker is stopped before the resampler it uses is deleted.
    stop_thread();
    if (resampler_) soxr_delete(resampler_);
}

void ChunkProducer::queue(Work work) {
    {
        std::lock_guard lock(work_mutex_);
        // Started by the first queued work; the lock means only one thread is ever started.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        work_.push_back(std::move(work));
    }
    work_ready_.notify_one();
}

void ChunkProducer::stop_thread() {
    if (!thread_.joinable()) return;
    // STOP waits behind the work already queued, so that work is done (unless cancelled or failed)
    // before the join.
    queue({Work::STOP, {}, 0});
    thread_.join();
}

void ChunkProducer::run() {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(work_mutex_);
            work_ready_.wait(lock, [this] { return !work_.empty(); });
            work = std::move(work_.front());
            work_.pop_front();
        }
        if (work.kind == Work::STOP) return;
        // After cancellation or failure, later work is taken off the queue and dropped until STOP
        // arrives.
        if (session_->cancelled || failed_) continue;
        if (work.kind == Work::SPEECH) resample(work.samples);
        if (work.kind == Work::END_SPEECH) drain_resampler();
        if (work.kind == Work::SILENCE) silence(work.silence);
    }
}

bool ChunkProducer::add_speech(const std::int16_t* samples, std::size_t count) {
    if (session_->cancelled || failed_ || !resampler_) return false;
    // The samples are copied into the Work, so the caller may reuse its buffer on return.
    queue({Work::SPEECH, std::vector<std::int16_t>(samples, samples + count), 0});
    return true;
}

void ChunkProducer::end_speech() {
    if (resampler_) queue({Work::END_SPEECH, {}, 0});
}

bool ChunkProducer::add_silence(std::size_t samples) {
    if (session_->cancelled) return false;
    queue({Work::SILENCE, {}, samples});
    return true;
}

void ChunkProducer::resample(const std::vector<std::int16_t>& samples) {
    const std::size_t count = samples.size();
    std::size_t offset = 0;
    while (offset < count) {
        const std::size_t in_left = count - offset;
        // Room for the expected output plus 256 samples: 1000 samples in at 0.7256 gives 725 + 256
        // = 981.
        resampled_.resize(static_cast<std::size_t>(static_cast<double>(in_left) * ratio_) + 256);
        std::size_t used = 0;
        std::size_t made = 0;
        if (soxr_process(resampler_, samples.data() + offset, in_left, &used, resampled_.data(),
                         resampled_.size(), &made)) {
            failed_ = true;
            return;
        }
        take_resampled(made);
        offset += used;
        // soxr may take only part of its input per call; a call that neither takes nor makes
        // anything ends the loop instead of spinning.
        if (used == 0 && made == 0) break;
    }
}

void ChunkProducer::drain_resampler() {
    resampled_.resize(4096);
    for (;;) {
        std::size_t made = 0;
        // Null input asks soxr to flush the samples it still holds.
        if (soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(), resampled_.size(),
                         &made) ||
            made == 0)
            break;
        take_resampled(made);
    }
    // Cleared so the next run of speech starts without this one's history.
    soxr_clear(resampler_);
}

void ChunkProducer::silence(std::size_t samples) {
    // The zeros buffer is at most one chunk long; the loop stops early once the session is
    // cancelled.
    const std::vector<std::int16_t> zeros(std::min(samples, chunk_samples_), 0);
    while (samples > 0 && !session_->cancelled) {
        const std::size_t n = std::min(samples, zeros.size());
        append(zeros.data(), n);
        samples -= n;
    }
}

void ChunkProducer::finish(int error) {
    stop_thread();
    // A partly filled chunk becomes the last chunk.
    if (!pending_.empty()) hold_pending();
    std::lock_guard lock(session_->mutex);
    // On error the last held chunk is dropped, and only the first error is kept.
    if (holding_ && error == 0) session_->chunks.push_back(std::move(held_));
    holding_ = false;
    if (error != 0 && session_->error == 0) session_->error = error;
    session_->all_produced = true;
    // Woken whatever the chunk count, unlike in publish.
    session_->changed.notify_all();
}

// The gain applied to one sample: linear up to the knee, then bending softly
// towards a ceiling below full scale, so that no gain clips and a higher gain
// never gives a smaller value.
std::int16_t ChunkProducer::louder(std::int16_t sample, int gain_percent) {
    constexpr double KNEE = 24000;
    constexpr double CEILING = 32000;
    const double v = static_cast<double>(sample) * gain_percent / 100;
    const double magnitude = std::abs(v);
    if (magnitude <= KNEE) return static_cast<std::int16_t>(std::lround(v));
    // tanh stays below 1, so the result stays under 32000 and fits int16. Gain 150 on 20000 gives
    // 30000, bent to 24000 + 8000 × tanh(0.75) ≈ 29081.
    const double bent = KNEE + (CEILING - KNEE) * std::tanh((magnitude - KNEE) / (CEILING - KNEE));
    return static_cast<std::int16_t>(std::lround(v < 0 ? -bent : bent));
}

void ChunkProducer::take_resampled(std::size_t count) {
    // volume 50, the usual one, leaves the samples as they are
    if (gain_percent_ != 100) {
        for (std::size_t i = 0; i < count; ++i)
            resampled_[i] = louder(resampled_[i], gain_percent_);
    }
    append(resampled_.data(), count);
}

void ChunkProducer::append(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
        // Fills up to the chunk boundary: with chunks of 1600, 1500 pending and 300 new, 100
        // complete the chunk, which is held, and then 200 start the next one.
        const std::size_t n = std::min(count, chunk_samples_ - pending_.size());
        pending_.insert(pending_.end(), samples, samples + n);
        samples += n;
        count -= n;
        if (pending_.size() == chunk_samples_) hold_pending();
    }
}

void ChunkProducer::hold_pending() {
    // At most one chunk is held: the one before is published first.
    if (holding_) publish();
    held_.resize(pending_.size() * 2);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const auto sample = static_cast<std::uint16_t>(pending_[i]);
        // The bytes are little-endian whatever the host order.
        held_[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        held_[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    holding_ = true;
    pending_.clear();
}

void ChunkProducer::publish() {
    std::lock_guard lock(session_->mutex);
    // held_ is cleared after the move, so it is known to be empty.
    session_->chunks.push_back(std::move(held_));
    held_.clear();
    holding_ = false;
    // A reader woken for every 100 ms chunk spends more on waking than on
    // reading: it is woken once a batch is there (and by finish).
    if (session_->chunks.size() % WAKE_BATCH == 0) session_->changed.notify_all();
}

}  // namespace vokalin::msc_standin

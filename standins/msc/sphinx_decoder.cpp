/*
 * Wraps PocketSphinx decoders and pools them by model folder. DecoderPool::acquire reserves a busy
 * slot under mutex_, then either hands back an idle decoder built for the same folder or checks
 * the model files and builds a new one under create_mutex_. release frees the slot and keeps the
 * decoder idle for reuse. Each new decoder records its starting cepstral means so that start() can
 * reset them. A session calls start, then process, then end_utterance.
 */
#include "standins/msc/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <cstdlib>
#include <type_traits>

#include "standins/msc/msc_api.h"

namespace vokalin::msc_standin {
namespace {

// initial_means_ is a float vector handed to cmn_live_get and cmn_live_set as mfcc_t data, so the
// two types must match.
static_assert(std::is_same_v<mfcc_t, float>, "the decoder is built for floating-point features");

namespace fs = std::filesystem;

// An unset variable and an empty one both fall back to the default folder.
fs::path model_dir_in_effect() {
    const char* dir = std::getenv(MODEL_DIR_VARIABLE);
    return dir && *dir ? fs::path(dir) : fs::path(DEFAULT_MODEL_DIR);
}

// PocketSphinx ends the process on some unreadable model files, so every file
// it reads must be there before it is asked to load them.
bool model_complete(const fs::path& dir) {
    // The error_code overloads turn a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    for (const char* file : {"en-us/mdef", "en-us/means", "en-us/variances", "en-us/sendump",
                             "en-us/transition_matrices", "en-us/feat.params", "en-us/noisedict",
                             "en-us.lm.bin", "cmudict-en-us.dict"}) {
        if (!fs::is_regular_file(dir / file, ec) || fs::file_size(dir / file, ec) == 0)
            return false;
    }
    return true;
}

// Null when the decoder has no feature object; callers then skip saving or restoring the means.
cmn_t* means_of(ps_decoder_t* decoder) {
    feat_t* feat = ps_get_feat(decoder);
    return feat ? feat->cmn_struct : nullptr;
}

}  // namespace

// Any open utterance is ended before the decoder is freed, and the configuration is freed after
// it.
SphinxDecoder::~SphinxDecoder() {
    if (decoder_) {
        if (in_utterance_) ps_end_utt(decoder_);
        ps_free(decoder_);
    }
    if (config_) cmd_ln_free_r(config_);
}

bool SphinxDecoder::start() {
    if (in_utterance_) {
        ps_end_utt(decoder_);
        in_utterance_ = false;
    }
    // Means are restored only when the saved vector has this model's vector length.
    if (cmn_t* cmn = means_of(decoder_);
        cmn && initial_means_.size() == static_cast<std::size_t>(cmn->veclen))
        cmn_live_set(cmn, initial_means_.data());
    if (ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0) return false;
    in_utterance_ = true;
    return true;
}

bool SphinxDecoder::process(const std::int16_t* samples, std::size_t count) {
    // Audio outside an utterance is refused, for example after start failed or after
    // end_utterance(true).
    if (!in_utterance_) return false;
    return ps_process_raw(decoder_, samples, count, FALSE, FALSE) >= 0;
}

bool SphinxDecoder::in_speech() const {
    return ps_get_in_speech(decoder_) != 0;
}

int SphinxDecoder::hangover_ms() const {
    // Frames are converted to milliseconds: 50 frames at 100 frames per second gives 50*1000/100 =
    // 500 ms. A rate that is not positive gives 0.
    const long frames = cmd_ln_int32_r(config_, "-vad_postspeech");
    const long rate = cmd_ln_int32_r(config_, "-frate");
    return rate > 0 ? static_cast<int>(frames * 1000 / rate) : 0;
}

std::string SphinxDecoder::end_utterance(bool last) {
    std::string words;
    if (in_utterance_) {
        ps_end_utt(decoder_);
        in_utterance_ = false;
        std::int32_t score = 0;
        // A null hypothesis leaves the words empty.
        if (const char* hyp = ps_get_hyp(decoder_, &score)) words = hyp;
    }
    // If the new utterance cannot start, in_utterance_ stays false and process returns false.
    if (!last) in_utterance_ = ps_start_utt(decoder_) >= 0;
    return words;
}

DecoderPool& DecoderPool::instance() {
    // Never destroyed: sessions may still be open while the process exits.
    static DecoderPool* const pool = new DecoderPool;
    return *pool;
}

// The slot is counted before the slow build, so acquires beyond the limit are refused even while
// decoders are still loading; fail gives the slot back.
std::unique_ptr<SphinxDecoder> DecoderPool::acquire(int& error) {
    const fs::path dir = model_dir_in_effect();
    {
        std::lock_guard lock(mutex_);
        if (busy_ >= MAX_DECODERS) {
            error = MSC_ERROR_BUSY;
            return nullptr;
        }
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            // Idle decoders built for another folder stay in the list.
            if ((*it)->model_dir() != dir) continue;
            auto decoder = std::move(*it);
            idle_.erase(it);
            ++busy_;
            error = MSC_OK;
            return decoder;
        }
        ++busy_;
    }
    auto fail = [&](int code) -> std::unique_ptr<SphinxDecoder> {
        std::lock_guard lock(mutex_);
        --busy_;
        error = code;
        return nullptr;
    };
    if (!model_complete(dir)) return fail(MSC_ERROR_NO_MODEL);

    std::unique_ptr<SphinxDecoder> decoder(new SphinxDecoder);
    decoder->model_dir_ = dir;
    {
        // The library's log and configuration reader are process-wide.
        std::lock_guard create_lock(create_mutex_);
        // The static initializer sets the library's log output once per process.
        static const bool quiet = (err_set_logfp(nullptr), true);
        (void)quiet;
        const std::string hmm = (dir / "en-us").string();
        const std::string lm = (dir / "en-us.lm.bin").string();
        const std::string dict = (dir / "cmudict-en-us.dict").string();
        decoder->config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                       lm.c_str(), "-dict", dict.c_str(), nullptr);
        // fail takes only mutex_, so returning here with create_mutex_ held cannot deadlock. The
        // unique_ptr frees the partly built decoder.
        if (!decoder->config_) return fail(MSC_ERROR_ENGINE);
        decoder->decoder_ = ps_init(decoder->config_);
    }
    if (!decoder->decoder_) return fail(MSC_ERROR_ENGINE);
    // Means are captured once, before any audio has been heard.
    if (cmn_t* cmn = means_of(decoder->decoder_)) {
        decoder->initial_means_.resize(static_cast<std::size_t>(cmn->veclen));
        cmn_live_get(cmn, decoder->initial_means_.data());
    }
    error = MSC_OK;
    return decoder;
}

void DecoderPool::release(std::unique_ptr<SphinxDecoder> decoder) {
    // A null decoder leaves busy_ unchanged.
    if (!decoder) return;
    std::lock_guard lock(mutex_);
    --busy_;
    // When the idle list is full, the returned decoder is destroyed.
    if (idle_.size() < MAX_DECODERS) idle_.push_back(std::move(decoder));
}

}  // namespace vokalin::msc_standin

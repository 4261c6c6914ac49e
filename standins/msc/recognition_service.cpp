/*
 * Keeps the open recognition sessions in a table keyed by generated identifiers and routes each
 * call to its session. Beginning needs a login on the speech side, an empty grammar, valid
 * parameters and a decoder from the pool. Ending takes the session out of the table and gives its
 * decoder back to the pool. An unknown identifier gives MSC_ERROR_INVALID_SESSION with neutral
 * statuses.
 */
#include "standins/msc/recognition_service.h"

#include "standins/msc/msc_api.h"
#include "standins/msc/speech_service.h"

namespace vokalin::msc_standin {
namespace {

// Writes through an out-parameter only when the caller passed one, so every out-pointer of these
// calls may be null.
void set(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

RecognitionService& RecognitionService::instance() {
    // Never destroyed, like the synthesis side: sessions may outlive main().
    static RecognitionService* const service = new RecognitionService;
    return *service;
}

RecognitionService::RecognitionService() : sessions_("iat") {}

const char* RecognitionService::begin_session(const char* grammar_list, const char* params,
                                              int* error_code) {
    if (!SpeechService::instance().logged_in()) {
        set(error_code, MSC_ERROR_NOT_LOGGED_IN);
        return nullptr;
    }
    // Only free dictation: a grammar cannot be honoured.
    if (!params || (grammar_list && *grammar_list)) {
        set(error_code, MSC_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RecognitionSettings settings;
    if (const int parsed = parse_recognition_settings(params, settings); parsed != MSC_OK) {
        set(error_code, parsed);
        return nullptr;
    }
    int error = MSC_OK;
    std::unique_ptr<SphinxDecoder> decoder = DecoderPool::instance().acquire(error);
    if (!decoder) {
        set(error_code, error);
        return nullptr;
    }
    auto session =
        std::make_shared<RecognitionSession>(sessions_.new_id(), settings, std::move(decoder));
    // A session whose decoder or resampler could not start still holds the decoder, so it is
    // closed and the decoder returned to the pool before failing.
    if (!session->ready()) {
        DecoderPool::instance().release(session->close());
        set(error_code, MSC_ERROR_ENGINE);
        return nullptr;
    }
    // The pointer is the session's own id string, so it lives as long as the session object, which
    // the table keeps alive until end_session removes it.
    const char* handed = session->id().c_str();
    sessions_.add(session->id(), session);
    set(error_code, MSC_OK);
    return handed;
}

int RecognitionService::write_audio(const char* session_id, const void* audio, unsigned int length,
                                    int audio_status, int* ep_status, int* rec_status) {
    const auto session = sessions_.find(session_id);
    if (!session) {
        set(ep_status, MSC_EP_LOOKING_FOR_SPEECH);
        set(rec_status, MSC_REC_INCOMPLETE);
        return MSC_ERROR_INVALID_SESSION;
    }
    return session->write(audio, length, audio_status, ep_status, rec_status);
}

const char* RecognitionService::get_result(const char* session_id, int* result_status,
                                           int* error_code) {
    const auto session = sessions_.find(session_id);
    if (!session) {
        set(result_status, MSC_REC_INCOMPLETE);
        set(error_code, MSC_ERROR_INVALID_SESSION);
        return nullptr;
    }
    return session->result(result_status, error_code);
}

int RecognitionService::end_session(const char* session_id) {
    // Removing first means later calls with this id find nothing, while a call already holding the
    // session keeps it alive until that call returns.
    const std::shared_ptr<RecognitionSession> session = sessions_.remove(session_id);
    if (!session) return MSC_ERROR_INVALID_SESSION;
    DecoderPool::instance().release(session->close());
    return MSC_OK;
}

}  // namespace vokalin::msc_standin

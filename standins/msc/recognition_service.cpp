#include "standins/msc/recognition_service.h"

#include <cstdio>
#include <random>

#include "standins/msc/msc_api.h"
#include "standins/msc/speech_service.h"

namespace vokalin::msc_standin {
namespace {

void set(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

RecognitionService& RecognitionService::instance() {
    // Never destroyed, like the synthesis side: sessions may outlive main().
    static RecognitionService* const service = new RecognitionService;
    return *service;
}

RecognitionService::RecognitionService() {
    std::random_device random;
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "iat%08x%04x-", random(), random() & 0xFFFFu);
    session_prefix_ = prefix;
}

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
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = session_prefix_ + std::to_string(++next_session_);
    }
    auto session = std::make_shared<RecognitionSession>(id, settings, std::move(decoder));
    if (!session->ready()) {
        DecoderPool::instance().release(session->close());
        set(error_code, MSC_ERROR_ENGINE);
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const char* handed = session->id().c_str();
    sessions_.emplace(session->id(), std::move(session));
    set(error_code, MSC_OK);
    return handed;
}

std::shared_ptr<RecognitionSession> RecognitionService::find(const char* session_id) {
    if (!session_id) return nullptr;
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(std::string_view(session_id));
    return it == sessions_.end() ? nullptr : it->second;
}

int RecognitionService::write_audio(const char* session_id, const void* audio, unsigned int length,
                                    int audio_status, int* ep_status, int* rec_status) {
    const auto session = find(session_id);
    if (!session) {
        set(ep_status, MSC_EP_LOOKING_FOR_SPEECH);
        set(rec_status, MSC_REC_INCOMPLETE);
        return MSC_ERROR_INVALID_SESSION;
    }
    return session->write(audio, length, audio_status, ep_status, rec_status);
}

const char* RecognitionService::get_result(const char* session_id, int* result_status,
                                           int* error_code) {
    const auto session = find(session_id);
    if (!session) {
        set(result_status, MSC_REC_INCOMPLETE);
        set(error_code, MSC_ERROR_INVALID_SESSION);
        return nullptr;
    }
    return session->result(result_status, error_code);
}

int RecognitionService::end_session(const char* session_id) {
    std::shared_ptr<RecognitionSession> session;
    {
        std::lock_guard lock(mutex_);
        if (!session_id) return MSC_ERROR_INVALID_SESSION;
        const auto it = sessions_.find(std::string_view(session_id));
        if (it == sessions_.end()) return MSC_ERROR_INVALID_SESSION;
        session = std::move(it->second);
        sessions_.erase(it);
    }
    DecoderPool::instance().release(session->close());
    return MSC_OK;
}

}  // namespace vokalin::msc_standin

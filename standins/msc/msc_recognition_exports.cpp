/*
 * Exposes the C entry points for recognition. Each one forwards straight to the single
 * RecognitionService instance, which owns the sessions. A caller begins a session, writes audio
 * and fetches results in turns, then ends the session.
 */
#include "standins/msc/msc_api.h"
#include "standins/msc/recognition_service.h"

using vokalin::msc_standin::RecognitionService;

extern "C" {

MSC_API const char* QISRSessionBegin(const char* grammar_list, const char* params,
                                     int* error_code) {
    return RecognitionService::instance().begin_session(grammar_list, params, error_code);
}

MSC_API int QISRAudioWrite(const char* session_id, const void* audio, unsigned int audio_length,
                           int audio_status, int* ep_status, int* rec_status) {
    return RecognitionService::instance().write_audio(session_id, audio, audio_length, audio_status,
                                                      ep_status, rec_status);
}

// The unnamed int and, in QISRSessionEnd, the unnamed string are accepted and ignored.
MSC_API const char* QISRGetResult(const char* session_id, int* result_status, int,
                                  int* error_code) {
    return RecognitionService::instance().get_result(session_id, result_status, error_code);
}

MSC_API int QISRSessionEnd(const char* session_id, const char*) {
    return RecognitionService::instance().end_session(session_id);
}

}  // extern "C"

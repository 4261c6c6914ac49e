#include "tests/speech/fake_msc.h"

#include <algorithm>

#include "standins/msc/msc_api.h"

using vokalin::test::FakeMscState;

namespace {

FakeMscState& state() {
    static FakeMscState instance;
    return instance;
}

std::string handed_out;

}  // namespace

extern "C" {

MSC_API FakeMscState* fake_msc_state() {
    return &state();
}

MSC_API int MSPLogin(const char*, const char*, const char*) {
    return 0;
}
MSC_API int MSPLogout(void) {
    return 0;
}
MSC_API const char* QTTSSessionBegin(const char*, int* error_code) {
    *error_code = MSC_ERROR_ENGINE;
    return nullptr;
}
MSC_API int QTTSTextPut(const char*, const char*, unsigned int, const char*) {
    return MSC_ERROR_INVALID_SESSION;
}
MSC_API const void* QTTSAudioGet(const char*, unsigned int*, int*, int* error_code) {
    *error_code = MSC_ERROR_INVALID_SESSION;
    return nullptr;
}
MSC_API int QTTSSessionEnd(const char*, const char*) {
    return MSC_ERROR_INVALID_SESSION;
}

MSC_API const char* QISRSessionBegin(const char* grammar_list, const char* params,
                                     int* error_code) {
    FakeMscState& s = state();
    ++s.begins;
    s.grammar = grammar_list ? grammar_list : "(null)";
    s.params = params ? params : "(null)";
    *error_code = s.begin_error;
    return s.begin_id;
}

MSC_API int QISRAudioWrite(const char* session_id, const void* audio, unsigned int audio_length,
                           int audio_status, int* ep_status, int* rec_status) {
    FakeMscState& s = state();
    const auto* bytes = static_cast<const unsigned char*>(audio);
    s.writes.push_back({session_id, {bytes, bytes + audio_length}, audio_status});
    const auto n = static_cast<unsigned int>(s.writes.size());
    *ep_status = n == s.end_point_at ? 3 : 1;
    *rec_status = std::count(s.ready_at.begin(), s.ready_at.end(), n) ? 0 : 2;
    return n == s.write_error_at ? s.write_error : 0;
}

MSC_API const char* QISRGetResult(const char*, int* result_status, int wait_time, int* error_code) {
    FakeMscState& s = state();
    const std::size_t index = s.fetch_waits.size();
    s.fetch_waits.push_back(wait_time);
    if (index >= s.pieces.size()) {
        *result_status = s.never_complete ? 2 : 5;
        *error_code = 0;
        return "";
    }
    const auto& piece = s.pieces[index];
    *result_status = piece.result_status;
    *error_code = piece.error;
    handed_out = piece.text;
    return piece.null_text ? nullptr : handed_out.c_str();
}

MSC_API int QISRSessionEnd(const char* session_id, const char* hint) {
    FakeMscState& s = state();
    s.ends.push_back(session_id);
    s.end_hints.push_back(hint);
    return s.end_result;
}

}  // extern "C"

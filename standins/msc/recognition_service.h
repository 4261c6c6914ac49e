#pragma once

#include <memory>
#include <string>

#include "standins/msc/recognition_session.h"
#include "standins/msc/session_table.h"

namespace vokalin::msc_standin {

// The open recognition sessions behind the QISR functions. Every member may be
// called from any thread; calls on different sessions run in parallel.
class RecognitionService {
  public:
    static RecognitionService& instance();

    const char* begin_session(const char* grammar_list, const char* params, int* error_code);
    int write_audio(const char* session_id, const void* audio, unsigned int length,
                    int audio_status, int* ep_status, int* rec_status);
    const char* get_result(const char* session_id, int* result_status, int* error_code);
    int end_session(const char* session_id);

  private:
    RecognitionService();

    SessionTable<RecognitionSession> sessions_;
};

}  // namespace vokalin::msc_standin

#pragma once

#include <string_view>

namespace vokalin::msc_standin {

enum class ResultType { plain, json, xml };
enum class ResultEncoding { utf8, gb2312, utf16le };

// What a recognition session's parameter text asks for.
struct RecognitionSettings {
    int sample_rate = 16000;  // of the audio written; 16000 or 8000
    ResultType result_type = ResultType::plain;
    ResultEncoding result_encoding = ResultEncoding::utf8;
    int vad_bos_ms = 10000;  // no speech by then: the end-point is reached; 0 = never
    int vad_eos_ms = 2000;   // this much silence after speech ends it; 0 = never
};

// Longest vad_bos or vad_eos accepted, in milliseconds.
inline constexpr int LONGEST_VAD_MS = 600'000;

// Reads the parameter text of a recognition session; 0 or an error code of
// msc_api.h (MSC_ERROR_UNSUPPORTED_LANGUAGE for any language but en_us,
// MSC_ERROR_INVALID_PARAMETER for a known key with an impossible value).
int parse_recognition_settings(std::string_view params, RecognitionSettings& settings);

}  // namespace vokalin::msc_standin

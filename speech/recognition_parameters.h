#pragma once

#include <cstdint>
#include <string>

namespace vokalin {

// The optional arguments of a recognition session. Selectors left out are 0;
// an empty text takes its default (aue "speex-wb;7", vad_bos "10000",
// vad_eos "2000").
struct RecognitionOptions {
    std::int32_t sub = 0;          // 1 "asr", else "iat"
    std::int32_t domain = 0;       // 1 "asr", 2 "search", 3 "video", 4 "poi", 5 "music", else "iat"
    std::int32_t result_type = 0;  // 1 "json", 2 "xml", else "plain"
    std::int32_t result_encoding = 0;  // 1 "gb2312", 2 "unicode", else "utf8"
    std::int32_t language = 0;         // 1 "zh_tw", 2 "en_us", else "zh_cn"
    std::int32_t accent = 0;           // 1 "cantonese", 2 "lmz", else "mandarin"
    std::int32_t sample_rate = 0;      // 1 "8000", else "16000"
    std::int32_t ptt = 0;              // 1 "0", else "1"
    std::string aue{};
    std::string vad_bos{};
    std::string vad_eos{};
};

// The session's parameter text, starting with ",ptt=": every key in its fixed
// order, each followed by its value as it stands.
std::string recognition_parameter_text(const RecognitionOptions& options);

}  // namespace vokalin

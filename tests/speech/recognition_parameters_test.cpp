#include "speech/recognition_parameters.h"

#include <gtest/gtest.h>

namespace vokalin {
namespace {

const std::string DEFAULTS =
    ",ptt=1,sub=iat,aue=speex-wb;7,result_type=plain,result_encoding=utf8,language=zh_cn,"
    "accent=mandarin,sample_rate=16000,domain=iat,vad_bos=10000,vad_eos=2000";

// DEFAULTS with one "key=value" replaced.
std::string with(const std::string& key, const std::string& value) {
    std::string text = DEFAULTS;
    const std::size_t start = text.find("," + key + "=") + key.size() + 2;
    const std::size_t end = text.find(',', start);
    return text.replace(start, end == std::string::npos ? std::string::npos : end - start, value);
}

TEST(RecognitionParameters, EverySelectorLeftOutGivesTheDefaultsInKeyOrder) {
    EXPECT_EQ(recognition_parameter_text({}), DEFAULTS);
    EXPECT_EQ(recognition_parameter_text({.aue = "", .vad_bos = "", .vad_eos = ""}), DEFAULTS);
}

TEST(RecognitionParameters, SelectorsChooseTheirValueAndAnythingElseTheDefault) {
    struct Case {
        RecognitionOptions options;
        std::string key;
        std::string value;
    } cases[] = {
        {{.ptt = 1}, "ptt", "0"},
        {{.ptt = 2}, "ptt", "1"},
        {{.sub = 1}, "sub", "asr"},
        {{.sub = 2}, "sub", "iat"},
        {{.result_type = 1}, "result_type", "json"},
        {{.result_type = 2}, "result_type", "xml"},
        {{.result_type = 3}, "result_type", "plain"},
        {{.result_encoding = 1}, "result_encoding", "gb2312"},
        {{.result_encoding = 2}, "result_encoding", "unicode"},
        {{.result_encoding = -1}, "result_encoding", "utf8"},
        {{.language = 1}, "language", "zh_tw"},
        {{.language = 2}, "language", "en_us"},
        {{.language = 3}, "language", "zh_cn"},
        {{.accent = 1}, "accent", "cantonese"},
        {{.accent = 2}, "accent", "lmz"},
        {{.accent = 9}, "accent", "mandarin"},
        {{.sample_rate = 1}, "sample_rate", "8000"},
        {{.sample_rate = 2}, "sample_rate", "16000"},
        {{.domain = 1}, "domain", "asr"},
        {{.domain = 2}, "domain", "search"},
        {{.domain = 3}, "domain", "video"},
        {{.domain = 4}, "domain", "poi"},
        {{.domain = 5}, "domain", "music"},
        {{.domain = 6}, "domain", "iat"},
        {{.domain = 7}, "domain", "iat"},
        {{.domain = -2147483647 - 1}, "domain", "iat"},
        {{.aue = "raw"}, "aue", "raw"},
        {{.vad_bos = "3000"}, "vad_bos", "3000"},
        {{.vad_eos = "500"}, "vad_eos", "500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognition_parameter_text(c.options), with(c.key, c.value))
            << c.key << "=" << c.value;
}

}  // namespace
}  // namespace vokalin

/*
 * Builds the recognition session's parameter text from numeric selectors and optional texts.
 * select maps a selector to a table entry or to the default, and or_default fills in empty texts.
 * recognition_parameter_text joins all eleven keys in a fixed order, each one preceded by a comma.
 */
#include "speech/recognition_parameters.h"

#include <initializer_list>

namespace vokalin {
namespace {

// values[selector - 1] for a selector in the table, otherwise fallback.
std::string select(std::int32_t selector, const char* fallback,
                   std::initializer_list<const char*> values) {
    // Selector 2 with {"json", "xml"} gives "xml". A selector of 0, 3 or any negative value gives
    // the fallback, so an out-of-range value never indexes the table.
    if (selector >= 1 && static_cast<std::size_t>(selector) <= values.size())
        return values.begin()[selector - 1];
    return fallback;
}

const std::string& or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

std::string recognition_parameter_text(const RecognitionOptions& o) {
    static const std::string default_aue = "speex-wb;7";
    static const std::string default_bos = "10000";
    static const std::string default_eos = "2000";
    std::string text;
    // Every key is written even when it keeps its default, so default options yield
    // ",ptt=1,sub=iat,aue=speex-wb;7,result_type=plain,..." with the leading comma.
    text += ",ptt=" + select(o.ptt, "1", {"0"});
    text += ",sub=" + select(o.sub, "iat", {"asr"});
    text += ",aue=" + or_default(o.aue, default_aue);
    text += ",result_type=" + select(o.result_type, "plain", {"json", "xml"});
    text += ",result_encoding=" + select(o.result_encoding, "utf8", {"gb2312", "unicode"});
    text += ",language=" + select(o.language, "zh_cn", {"zh_tw", "en_us"});
    text += ",accent=" + select(o.accent, "mandarin", {"cantonese", "lmz"});
    text += ",sample_rate=" + select(o.sample_rate, "16000", {"8000"});
    text += ",domain=" + select(o.domain, "iat", {"asr", "search", "video", "poi", "music"});
    text += ",vad_bos=" + or_default(o.vad_bos, default_bos);
    text += ",vad_eos=" + or_default(o.vad_eos, default_eos);
    return text;
}

}  // namespace vokalin

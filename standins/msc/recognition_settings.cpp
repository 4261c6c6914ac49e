/*
 * Parses a recognition session's parameter text into RecognitionSettings, starting from the
 * defaults and reading each key with a fallback when it is absent. Only en_us is accepted as the
 * language. Sample rate, result type, encoding and the two silence limits are kept, while the
 * remaining keys are only checked against their allowed values. The first bad value returns its
 * error.
 */
#include "standins/msc/recognition_settings.h"

#include <charconv>
#include <initializer_list>

#include "standins/msc/msc_api.h"
#include "standins/msc/session_settings.h"

namespace vokalin::msc_standin {
namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    for (const std::string_view a : allowed)
        if (value == a) return true;
    return false;
}

// A whole decimal number from 0 to LONGEST_VAD_MS.
bool read_milliseconds(std::string_view text, int& out) {
    int value = 0;
    // from_chars accepts a leading minus but no plus or space, and the whole text must be used:
    // "2000" passes, while "2000ms" and "" fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return false;
    if (value < 0 || value > LONGEST_VAD_MS) return false;
    out = value;
    return true;
}

// "raw", "speex" or "speex-wb", optionally followed by ";" and a quality 0-10.
bool valid_aue(std::string_view value) {
    // "speex-wb;7" passes; "speex;11" and "raw;" fail, since the quality must be a whole number
    // from 0 to 10.
    const std::size_t semicolon = value.find(';');
    if (semicolon != std::string_view::npos) {
        const std::string_view quality = value.substr(semicolon + 1);
        int q = 0;
        const auto [end, ec] = std::from_chars(quality.data(), quality.data() + quality.size(), q);
        if (quality.empty() || ec != std::errc{} || end != quality.data() + quality.size() ||
            q < 0 || q > 10)
            return false;
        value = value.substr(0, semicolon);
    }
    return one_of(value, {"raw", "speex", "speex-wb"});
}

}  // namespace

int parse_recognition_settings(std::string_view params, RecognitionSettings& settings) {
    // Resetting first means no value from an earlier parse remains; on failure, fields read before
    // the bad key are already set.
    settings = RecognitionSettings{};
    auto value = [&](std::string_view key, std::string_view fallback) {
        return parameter_value(params, key).value_or(fallback);
    };

    // The fallback is zh_cn, so parameters without a language key are refused with
    // MSC_ERROR_UNSUPPORTED_LANGUAGE.
    const std::string_view language = value("language", "zh_cn");
    if (language != "en_us") return MSC_ERROR_UNSUPPORTED_LANGUAGE;

    const std::string_view rate = value("sample_rate", "16000");
    if (!one_of(rate, {"16000", "8000"})) return MSC_ERROR_INVALID_PARAMETER;
    settings.sample_rate = rate == "8000" ? 8000 : 16000;

    const std::string_view type = value("result_type", "plain");
    if (type == "json")
        settings.result_type = ResultType::json;
    else if (type == "xml")
        settings.result_type = ResultType::xml;
    else if (type != "plain")
        return MSC_ERROR_INVALID_PARAMETER;

    const std::string_view encoding = value("result_encoding", "utf8");
    if (encoding == "gb2312")
        settings.result_encoding = ResultEncoding::gb2312;
    else if (encoding == "unicode")
        settings.result_encoding = ResultEncoding::utf16le;
    else if (encoding != "utf8")
        return MSC_ERROR_INVALID_PARAMETER;

    if (!read_milliseconds(value("vad_bos", "10000"), settings.vad_bos_ms) ||
        !read_milliseconds(value("vad_eos", "2000"), settings.vad_eos_ms))
        return MSC_ERROR_INVALID_PARAMETER;

    if (!valid_aue(value("aue", "raw")) || !one_of(value("ptt", "1"), {"0", "1"}) ||
        !one_of(value("sub", "iat"), {"iat", "asr"}) ||
        !one_of(value("domain", "iat"), {"iat", "asr", "search", "video", "poi", "music"}) ||
        !one_of(value("accent", "mandarin"), {"mandarin", "cantonese", "lmz"}))
        return MSC_ERROR_INVALID_PARAMETER;
    return MSC_OK;
}

}  // namespace vokalin::msc_standin

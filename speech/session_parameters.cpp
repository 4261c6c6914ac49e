/*
 * Turns synthesis options into the session's parameter text. voice_name_for_index maps a list
 * position to the library's voice name, and speed_increase_value maps a selector to its value.
 * session_parameter_text writes fifteen keys in a fixed order and fills only the resource path and
 * the text encoding with defaults.
 */
#include "speech/session_parameters.h"

#include "speech/voices.h"

namespace vokalin {

std::string voice_name_for_index(std::int32_t index) {
    // Index -3 or 0 gives "xiaoyan", 5 gives "babyxu", and 17 or beyond gives the empty text.
    if (index <= 0) return std::string(VOICES[0].name);
    if (index >= VOICE_COUNT) return {};
    return std::string(VOICES[static_cast<std::size_t>(index)].name);
}

std::string speed_increase_value(std::int32_t selector) {
    if (selector <= 1) return "1";
    if (selector == 2) return "2";
    if (selector == 3) return "4";
    return {};
}

std::string session_parameter_text(const std::string& voice_name, const SessionOptions& options) {
    const std::string& res_path =
        options.tts_res_path.empty() ? std::string(DEFAULT_TTS_RES_PATH) : options.tts_res_path;
    const std::string& encoding =
        options.text_encoding.empty() ? std::string(DEFAULT_TEXT_ENCODING) : options.text_encoding;
    std::string text;
    // Other empty options still write their key, as in "engine_type=,voice_name=xiaoyan".
    text += "engine_type=" + options.engine_type;
    text += ",voice_name=" + voice_name;
    text += ",speed=" + options.speed;
    text += ",volume=" + options.volume;
    text += ",pitch=" + options.pitch;
    text += ",tts_res_path=" + res_path;
    text += ",rdn=" + options.rdn;
    text += ",rcn=" + options.rcn;
    text += ",text_encoding=" + encoding;
    text += ",sample_rate=" + options.sample_rate;
    text += ",background_sound=" + options.background_sound;
    text += ",aue=" + options.aue;
    text += ",ttp=" + options.ttp;
    text += ",speed_increase=" + speed_increase_value(options.speed_increase);
    text += ",effect=" + options.effect;
    return text;
}

}  // namespace vokalin

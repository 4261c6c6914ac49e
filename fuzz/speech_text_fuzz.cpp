// The speech side of a text: split_text cuts the edit box's text into
// segments; the speech library reads its session parameters and cuts each
// segment at its pause marks.

#include "fuzz/fuzz_input.h"
#include "job/split_text.h"
#include "standins/msc/session_settings.h"
#include "standins/msc/text_pieces.h"
#include "text/text_encoding.h"
#include "text/text_search.h"

using namespace vokalin;
using namespace vokalin::msc_standin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);
    // The edit box's text ends at its first zero byte.
    const std::string text = in[0].substr(0, in[0].find('\0'));
    const std::string& lengths = in[2];

    // Segment lengths drawn from the input, within 200 to 400 as the program draws them.
    std::size_t next = 0;
    const SegmentLengthSource source = [&] {
        const int drawn =
            lengths.empty()
                ? 300
                : 200 + static_cast<unsigned char>(lengths[next++ % lengths.size()]) % 201;
        return drawn;
    };
    std::vector<std::string> segments{"stale"};
    split_text(text, segments, source);
    FUZZ_CHECK(!segments.empty());
    // Without blanks (one is kept between two Latin words) and CR LF pairs at
    // character starts, as every search of the program counts them.
    std::string cleaned;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        cleaned.push_back(text[i]);
    }
    cleaned = replace_all(cleaned, "\r\n", "");
    const auto without_blanks = [](std::string s) {
        std::erase(s, ' ');
        return s;
    };
    const std::string pause = gbk("[3秒]");
    bool ascii = true;
    for (const char c : cleaned) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        const bool last = i + 1 == segments.size();
        FUZZ_CHECK(segment.size() <= 2 * 400 + pause.size());
        joined += segments.size() > 1 && last && segment.size() >= pause.size() &&
                          segment.compare(segment.size() - pause.size(), pause.size(), pause) == 0
                      ? segment.substr(0, segment.size() - pause.size())
                      : segment;
    }
    if (ascii || segments.size() == 1)
        FUZZ_CHECK(without_blanks(joined) == without_blanks(cleaned));

    // The session parameters: every value within its range, whatever the text.
    const std::string& params = in[1];
    SessionSettings settings;
    if (parse_session_settings(params, settings) == 0) {
        FUZZ_CHECK(settings.voice != nullptr);
        for (const int value : {settings.speed, settings.pitch, settings.volume}) {
            FUZZ_CHECK(value >= 0 && value <= 100);
        }
        FUZZ_CHECK(settings.speed_increase == 1 || settings.speed_increase == 2 ||
                   settings.speed_increase == 4);
    }
    const int prosody = prosody_value(params);
    FUZZ_CHECK(prosody >= 0 && prosody <= 100);
    if (const auto value = parameter_value(params, in[3])) {
        FUZZ_CHECK(value->data() >= params.data() &&
                   value->data() + value->size() <= params.data() + params.size());
    }

    // Pause marks in any segment, in each of the library's encodings.
    for (const TextEncoding encoding :
         {TextEncoding::gb18030, TextEncoding::utf8, TextEncoding::utf16le}) {
        const std::vector<TextPiece> pieces = split_pause_marks(decode_text(text, encoding));
        std::uint64_t total = 0;
        for (const TextPiece& piece : pieces) {
            FUZZ_CHECK(piece.silence_ms <= LONGEST_PAUSE_MS);
            total += piece.silence_ms;
        }
        FUZZ_CHECK(total <= TOTAL_PAUSE_MS);
    }
    return 0;
}

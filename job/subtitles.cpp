/*
 * Turns a segment of text and the PCM synthesized for it into subtitles. cue_pieces cuts a segment
 * into pieces at sentence ends or pauses; each piece keeps the speech library's marks in its
 * speech and leaves them out of its caption. For each piece, in the order its audio plays,
 * SubtitleTrack::add_piece receives the caption and that piece's PCM. It times a cue from the loud
 * samples and moves its running sample count on, so calls out of order shift every later cue. srt
 * and lrc render the collected cues, and write_subtitle_file saves the text.
 */
#include "job/subtitles.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "text/text_search.h"

namespace vokalin {
namespace {

// A piece's caption is cut before it would pass two caption lines, so caption_lines can fit it
// into two.
constexpr std::size_t CUE_BYTES = 2 * CAPTION_LINE_BYTES;
// The PCM rate of the speech (16-bit mono), used to turn sample counts into times.
constexpr std::uint64_t SAMPLE_RATE = 16000;
// Quieter samples than this are the pauses around the speech.
constexpr int SOUND_LEVEL = 256;
// The longest mark the speech library reads: "[500毫秒]", "[=zhuang1]".
constexpr std::size_t LONGEST_MARK = 14;

bool one_of(std::string_view character, std::initializer_list<const char*> utf8_marks) {
    for (const char* mark : utf8_marks) {
        if (character == gbk(mark)) return true;
    }
    return false;
}

bool ends_sentence(std::string_view c) {
    return one_of(c, {"。", "！", "？", "…", "!", "?", "；", ";"});
}
bool is_pause(std::string_view c) {
    return ends_sentence(c) || one_of(c, {"，", "、", "：", ",", ":", "—"});
}
// Closing quotes and brackets stay with the sentence they close.
bool closes(std::string_view c) {
    return one_of(c, {"”", "’", "」", "』", "）", "》", "\"", "'", ")"});
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of a pause mark ("[3秒]", "[1.5秒]", "[500毫秒]", "[p500]") at
// text[at], or 0.
std::size_t pause_mark_length(std::string_view text, std::size_t at) {
    // "[3秒]": digits "3", unit "秒", then "]", so the length is 5 plus the GBK unit's bytes.
    // "[p500]" takes digits only. The unit is optional, so "[3]" counts too; a decimal point is
    // allowed only without "p".
    std::size_t i = at + 1;
    const bool milliseconds = i < text.size() && (text[i] == 'p' || text[i] == 'P');
    if (milliseconds) ++i;
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits) return 0;
    if (!milliseconds && i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    if (!milliseconds) {
        for (const char* unit : {"秒", "毫秒"}) {
            if (text.substr(i).starts_with(gbk(unit))) {
                i += gbk(unit).size();
                break;
            }
        }
    }
    return i < text.size() && text[i] == ']' ? i + 1 - at : 0;
}

// The length of a reading mark ("[=hang2]") after a double-byte character, or 0.
std::size_t reading_mark_length(std::string_view text, std::size_t at, bool after_wide) {
    // Letters, then a tone digit 1 to 5, then "]", at most LONGEST_MARK bytes: "[=hang2]" is 8
    // bytes. Without a double-byte character before it, the "[" is ordinary text.
    if (!after_wide || text.substr(at, 2) != "[=") return 0;
    std::size_t i = at + 2;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || text[i] == 'v')) ++i;
    if (i == at + 2 || i >= text.size() || text[i] < '1' || text[i] > '5') return 0;
    ++i;
    return i < text.size() && text[i] == ']' && i + 1 - at <= LONGEST_MARK ? i + 1 - at : 0;
}

// A caption of at most two lines: cut at the pause nearest the middle that
// leaves both within a line, or where the first line is full.
std::string caption_lines(const std::string& caption) {
    // A caption that fits one line is returned unchanged.
    if (caption.size() <= CAPTION_LINE_BYTES) return caption;
    std::size_t best = 0;
    std::size_t last_fit = 0;
    for (std::size_t i = 0; i < caption.size();) {
        const std::size_t length = char_length(caption, i);
        i += length;
        // last_fit is the end of the last whole character within the first line, so a double-byte
        // character is never split.
        if (i <= CAPTION_LINE_BYTES) last_fit = i;
        const bool fits = i <= CAPTION_LINE_BYTES && caption.size() - i <= CAPTION_LINE_BYTES;
        if (fits && i < caption.size() &&
            is_pause(std::string_view(caption).substr(i - length, length))) {
            const auto distance = [&](std::size_t at) {
                return at > caption.size() / 2 ? at - caption.size() / 2 : caption.size() / 2 - at;
            };
            // On a tie the earlier cut is kept, since only a strictly nearer one replaces it.
            if (best == 0 || distance(i) < distance(best)) best = i;
        }
    }
    const std::size_t cut = best != 0 ? best : last_fit;
    return caption.substr(0, cut) + "\n" + caption.substr(cut);
}

std::string clock_text(std::uint64_t samples, char separator) {
    // Rounded to the nearest millisecond: 24008 samples give (24008000 + 8000) / 16000 = 1501 ms,
    // "00:00:01,501".
    const std::uint64_t ms = (samples * 1000 + SAMPLE_RATE / 2) / SAMPLE_RATE;
    char text[40];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%03llu",
                  static_cast<unsigned long long>(ms / 3'600'000),
                  static_cast<unsigned long long>(ms / 60'000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60), separator,
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// LRC's "[mm:ss.xx]": minutes go on past 59, hundredths of a second.
std::string lrc_time(std::uint64_t samples) {
    // 975360 samples give (97536000 + 8000) / 16000 = 6096 hundredths, "[01:00.96]".
    const std::uint64_t cs = (samples * 100 + SAMPLE_RATE / 2) / SAMPLE_RATE;
    char text[40];
    std::snprintf(
        text, sizeof text, "[%02llu:%02llu.%02llu]", static_cast<unsigned long long>(cs / 6000),
        static_cast<unsigned long long>(cs / 100 % 60), static_cast<unsigned long long>(cs % 100));
    return text;
}

}  // namespace

std::vector<CuePiece> cue_pieces(const std::string& segment) {
    std::vector<CuePiece> pieces;
    CuePiece current;
    // where the current piece may be cut after its last pause: bytes of speech and caption
    std::size_t pause_speech = 0, pause_caption = 0;
    bool sentence_ended = false;
    bool after_wide = false;
    // Takes the first speech_bytes and caption_bytes off the current piece. A piece whose caption
    // is empty after trimming, such as a lone trailing "[3秒]", adds its speech to the piece before
    // it, so that piece's audio takes in the pause. Only when no piece exists yet does it stand
    // alone. Either way the saved pause position is cleared, because it pointed into the text just
    // removed.
    auto emit = [&](std::size_t speech_bytes, std::size_t caption_bytes) {
        CuePiece piece{current.speech.substr(0, speech_bytes),
                       current.caption.substr(0, caption_bytes)};
        current.speech.erase(0, speech_bytes);
        current.caption.erase(0, caption_bytes);
        // the blank between two English sentences is spoken, not shown
        piece.caption.erase(0, piece.caption.find_first_not_of(' ') == std::string::npos
                                   ? piece.caption.size()
                                   : piece.caption.find_first_not_of(' '));
        while (!piece.caption.empty() && piece.caption.back() == ' ') piece.caption.pop_back();
        if (piece.caption.empty() && !pieces.empty()) {
            pieces.back().speech += piece.speech;
        } else if (!piece.speech.empty()) {
            pieces.push_back(std::move(piece));
        }
        pause_speech = pause_caption = 0;
    };
    for (std::size_t i = 0; i < segment.size();) {
        // Marks go into the speech only: the library reads them, the caption must not show them.
        if (segment[i] == '[') {
            std::size_t mark = pause_mark_length(segment, i);
            if (mark == 0) mark = reading_mark_length(segment, i, after_wide);
            if (mark != 0) {
                current.speech.append(segment, i, mark);
                i += mark;
                continue;
            }
        }
        const std::size_t length = char_length(segment, i);
        const std::string_view c = std::string_view(segment).substr(i, length);
        // A sentence end is held until a character that neither ends a sentence nor closes one, so
        // "。”" and "！？" stay with their sentence and the cut falls before the next word.
        if (sentence_ended && !ends_sentence(c) && !closes(c)) {
            emit(current.speech.size(), current.caption.size());
            sentence_ended = false;
        }
        // Before the caption passes CUE_BYTES the piece is cut after its last pause, or right here
        // when it has none since the last cut.
        if (current.caption.size() + length > CUE_BYTES) {
            if (pause_speech != 0) {
                emit(pause_speech, pause_caption);
            } else {
                emit(current.speech.size(), current.caption.size());
            }
        }
        current.speech.append(c);
        current.caption.append(c);
        after_wide = length == 2;
        i += length;
        // an ASCII "." ends a sentence only before a blank or the end: not in "3.5"
        const bool full_stop = c == "." && (i == segment.size() || segment[i] == ' ');
        if (ends_sentence(c) || full_stop) sentence_ended = true;
        // The piece may later be cut right after this character, so both lengths are saved as the
        // cut point.
        if (is_pause(c) || full_stop) {
            pause_speech = current.speech.size();
            pause_caption = current.caption.size();
        }
    }
    emit(current.speech.size(), current.caption.size());
    // Lines are split only after cutting, since each piece's caption is within CUE_BYTES by then.
    for (CuePiece& piece : pieces) piece.caption = caption_lines(piece.caption);
    return pieces;
}

void SubtitleTrack::add_piece(const std::string& caption, std::span<const std::uint8_t> audio) {
    const std::size_t count = audio.size() / 2;
    std::size_t first = count, last = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Little-endian 16-bit samples; the cast to int16_t restores the sign. An odd last byte is
        // left out by the halving above.
        const int sample = static_cast<std::int16_t>(audio[2 * i] | audio[2 * i + 1] << 8);
        // The cue spans from the first to just past the last sample at or above SOUND_LEVEL. After
        // 16000 earlier samples, loud samples 1600 to 30399 of this piece give a cue from 17600 to
        // 46400.
        if (std::abs(sample) >= SOUND_LEVEL) {
            if (first == count) first = i;
            last = i + 1;
        }
    }
    if (first == count) first = last = 0;  // silent: a cue of no length where it lies
    // A piece with an empty caption gets no cue, but its samples still move the later cues on.
    if (!caption.empty()) cues_.push_back({caption, samples_ + first, samples_ + last});
    samples_ += count;
}

std::string SubtitleTrack::srt() const {
    std::string out;
    std::size_t number = 0;
    for (const Cue& cue : cues_) {
        out += std::to_string(++number) + "\r\n";
        out += clock_text(cue.start, ',') + " --> " + clock_text(cue.end, ',') + "\r\n";
        std::string text = to_utf8(cue.caption);
        // Each line break between the two caption lines becomes CR LF; stepping 2 skips the
        // inserted CR and the LF.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
            text.insert(at, "\r");
        }
        out += text + "\r\n\r\n";
    }
    return out;
}

std::string SubtitleTrack::lrc() const {
    std::string out;
    for (std::size_t i = 0; i < cues_.size(); ++i) {
        std::string text = to_utf8(cues_[i].caption);
        for (char& c : text) {
            if (c == '\n') c = ' ';
        }
        out += lrc_time(cues_[i].start) + text + "\r\n";
        // the line goes once its speech ends, unless the next one follows at once
        if (i + 1 == cues_.size() || cues_[i + 1].start - cues_[i].end >= SAMPLE_RATE) {
            out += lrc_time(cues_[i].end) + "\r\n";
        }
    }
    return out;
}

bool write_subtitle_file(const std::filesystem::path& path, const std::string& text,
                         int& error_number) {
    platform::FileReplacement file(path, platform::FileAccess::as_umask);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // True only when both the write and the commit succeed; otherwise the file's errno is handed
    // back.
    if (file.write(std::span(bytes, text.size())) && file.commit()) return true;
    error_number = file.error_number();
    return false;
}

}  // namespace vokalin

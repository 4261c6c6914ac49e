#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vokalin {

// A run of a segment that is synthesized on its own, so that where its speech
// lies in the audio is known to the sample: a sentence, or a part of a long
// one cut at a pause.
struct CuePiece {
    std::string speech;   // GBK text for the speech library, marks included
    std::string caption;  // GBK text as shown: no pause or reading marks; "\n" between lines
};

// The longest caption line in bytes of GBK text: about 20 Chinese characters.
inline constexpr std::size_t CAPTION_LINE_BYTES = 40;

// Cuts a segment into the pieces of its subtitles: one per sentence, a
// sentence longer than two caption lines cut at its last pause that keeps it
// within them, or where it fills them when it has none. A piece that shows
// nothing (a pause mark at the end) is spoken with the piece before it.
std::vector<CuePiece> cue_pieces(const std::string& segment);

// One subtitle, in samples of the job's audio (16000 per second).
struct Cue {
    std::string caption;  // GBK
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The cues of a job, collected as its segments are made.
class SubtitleTrack {
  public:
    // The next piece's audio (16-bit PCM) follows all audio added so far; its
    // cue lasts from its first to its last sound.
    void add_piece(const std::string& caption, std::span<const std::uint8_t> audio);
    // Audio without a caption.
    void add_silence(std::size_t audio_bytes) { samples_ += audio_bytes / 2; }

    const std::vector<Cue>& cues() const { return cues_; }

    // The cues as an SRT or LRC file, UTF-8.
    std::string srt() const;
    std::string lrc() const;

  private:
    std::vector<Cue> cues_;
    std::uint64_t samples_ = 0;
};

// Writes text to path, replacing it only once all of it is written; false
// with the errno when it could not.
bool write_subtitle_file(const std::filesystem::path& path, const std::string& text,
                         int& error_number);

}  // namespace vokalin

#include "job/subtitles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "text/text_encoding.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

TEST(CuePieces, OnePerSentenceWithMarksSpokenButNotShown) {
    struct Case {
        const char* segment;
        std::vector<std::pair<std::string, std::string>> pieces;  // speech, caption
    };
    for (const Case& c : {
             Case{"今天很好。我们去公园！",
                  {{"今天很好。", "今天很好。"}, {"我们去公园！", "我们去公园！"}}},
             // closing quotes and runs of end marks stay with their sentence
             Case{"他说：“走吧。”好吗？！对",
                  {{"他说：“走吧。”", "他说：“走吧。”"}, {"好吗？！", "好吗？！"}, {"对", "对"}}},
             // pause and reading marks are spoken, not shown
             Case{"银行[=hang2]到了[500毫秒]。再见[p300]。",
                  {{"银行[=hang2]到了[500毫秒]。", "银行到了。"}, {"再见[p300]。", "再见。"}}},
             // the pause the last segment ends with goes with the sentence before it
             Case{"结束了。[3秒]", {{"结束了。[3秒]", "结束了。"}}},
             // a reading mark needs a Chinese character before it; other brackets stay
             Case{"a[=hang2]和[注]。", {{"a[=hang2]和[注]。", "a[=hang2]和[注]。"}}},
             // a "." inside a number or an abbreviation ends nothing
             Case{"Version 3.5 is out. Yes",
                  {{"Version 3.5 is out.", "Version 3.5 is out."}, {" Yes", "Yes"}}},
         }) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const CuePiece& p : cue_pieces(gbk(c.segment))) {
            got.emplace_back(to_utf8(p.speech), to_utf8(p.caption));
        }
        EXPECT_EQ(got, c.pieces) << c.segment;
    }
}

// A long sentence is cut at a pause into cues of at most two lines of about
// 20 characters; one without any pause where the two lines are full.
TEST(CuePieces, LongSentencesBecomeCuesOfTwoShortLines) {
    const std::string clause = "今天天气很好我们一起去公园散步，";  // 16 characters
    std::string sentence;
    for (int i = 0; i < 6; ++i) sentence += clause;
    sentence += "然后回家。";
    std::string no_pause(150, 'x');
    for (const std::string& text : {sentence, std::string(130, 'a') + "。", no_pause}) {
        const std::vector<CuePiece> pieces = cue_pieces(gbk(text.c_str()));
        ASSERT_GT(pieces.size(), 1u) << text;
        std::string spoken, shown;
        for (const CuePiece& p : pieces) {
            spoken += p.speech;
            std::size_t lines = 0;
            for (std::size_t start = 0; start <= p.caption.size(); ++lines) {
                std::size_t end = p.caption.find('\n', start);
                if (end == std::string::npos) end = p.caption.size();
                EXPECT_LE(end - start, CAPTION_LINE_BYTES + 2) << to_utf8(p.caption);
                shown += p.caption.substr(start, end - start);
                start = end + 1;
            }
            EXPECT_LE(lines, 2u) << to_utf8(p.caption);
        }
        EXPECT_EQ(spoken, gbk(text.c_str())) << "every character is spoken once";
        EXPECT_EQ(shown, gbk(text.c_str())) << "and shown once";
    }
    // cut at the pauses: every cue but the last ends with a comma
    const std::vector<CuePiece> pieces = cue_pieces(gbk(sentence.c_str()));
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_TRUE(pieces[i].speech.ends_with(gbk("，"))) << to_utf8(pieces[i].speech);
    }
    // the two lines of a cue are cut at a pause too, where there is one
    EXPECT_EQ(to_utf8(pieces[0].caption),
              "今天天气很好我们一起去公园散步，\n今天天气很好我们一起去公园散步，");
}

// Audio of silence, then sound, then silence, in samples.
Bytes burst(std::size_t before, std::size_t sound, std::size_t after) {
    Bytes audio(2 * (before + sound + after), 0);
    for (std::size_t i = before; i < before + sound; ++i) {
        const std::int16_t s = i % 2 ? 3000 : -3000;
        audio[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
        audio[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
    return audio;
}

TEST(SubtitleTrack, CuesRunFromEachPiecesFirstToItsLastSound) {
    SubtitleTrack track;
    track.add_piece(gbk("第一句。"), burst(1600, 16000, 3200));  // 0.1 s in, 1 s long
    track.add_silence(2 * 8000);                                 // half a second without text
    track.add_piece(gbk("第二句，\n很长。"), burst(16, 40000, 0));
    track.add_piece("", burst(0, 100, 100));   // nothing to show
    track.add_piece("x", burst(500, 0, 500));  // no sound at all
    ASSERT_EQ(track.cues().size(), 3u);
    EXPECT_EQ(track.cues()[0].start, 1600u);
    EXPECT_EQ(track.cues()[0].end, 17600u);
    EXPECT_EQ(track.cues()[1].start, 20800u + 8000 + 16);
    EXPECT_EQ(track.cues()[1].end, 20800u + 8000 + 16 + 40000);
    EXPECT_EQ(track.cues()[2].start, track.cues()[2].end);

    EXPECT_EQ(track.srt(),
              "1\r\n00:00:00,100 --> 00:00:01,100\r\n第一句。\r\n\r\n"
              "2\r\n00:00:01,801 --> 00:00:04,301\r\n第二句，\r\n很长。\r\n\r\n"
              "3\r\n00:00:04,314 --> 00:00:04,314\r\nx\r\n\r\n");
    // LRC: one line per cue; the line is cleared where a pause of a second or more follows
    EXPECT_EQ(track.lrc(),
              "[00:00.10]第一句。\r\n"
              "[00:01.80]第二句， 很长。\r\n"
              "[00:04.31]x\r\n[00:04.31]\r\n");
}

TEST(SubtitleTrack, TimesGoPastAnHour) {
    SubtitleTrack track;
    track.add_silence(2 * 16000 * 3725);  // 1 h 2 min 5 s
    track.add_piece("x", burst(0, 16, 0));
    EXPECT_EQ(track.srt().substr(0, 34), "1\r\n01:02:05,000 --> 01:02:05,001\r\n");
    EXPECT_EQ(track.lrc().substr(0, 10), "[62:05.00]");
}

TEST(SubtitleFile, WrittenWholeOrNotAtAll) {
    const fs::path folder =
        fs::temp_directory_path() / ("subtitles_test_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    int error_number = 0;
    EXPECT_TRUE(write_subtitle_file(folder / "a.srt", "1\r\n", error_number));
    std::ifstream in(folder / "a.srt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "1\r\n");
    EXPECT_FALSE(write_subtitle_file(folder / "missing" / "a.srt", "1\r\n", error_number));
    EXPECT_EQ(error_number, ENOENT);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vokalin

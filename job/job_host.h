#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "job/audio_format.h"
#include "platform/user_messages.h"

namespace vokalin {

// The voice settings as the job reads them before each segment.
struct VoiceSettings {
    int voice = 0;       // index in the voice list
    std::string speed;   // text of the speed box
    std::string pitch;   // text of the pitch box
    std::string volume;  // slider position as decimal text
};

// How a job saves its speech, chosen when play/save is pressed: the file is
// encoded from the job's first segment on.
struct OutputChoice {
    AudioFormat format = AudioFormat::WAV;
    int quality = -1;  // the format's default
    // Subtitle files beside the audio, under its name.
    bool srt = false;
    bool lrc = false;
};

// What the synthesis job and the segment player need from the main window.
// Every function may be called from any thread: reads return the controls'
// current values, changes are posted to the GUI thread. The job tells the
// user of its failures through tell: an error holds the job until it is read.
class JobHost : public UserMessages {
  public:
    virtual ~JobHost() = default;
    // The text to speak (GBK). Off the GUI thread, the text as it was when
    // typing last paused: a long text is not copied at every keystroke.
    virtual std::string text() = 0;
    virtual VoiceSettings voice_settings() = 0;
    virtual std::string file_name() = 0;  // the saved file's name, without its extension
    virtual OutputChoice output_choice() { return {}; }
    virtual void show_status(const std::string& gbk_text) = 0;
    // The output file could not be saved at path (errno error_number). By
    // default the status bar and a notice say so, with the reason and the path.
    virtual void save_failed(int error_number, const std::filesystem::path& path);
    virtual void job_finished() = 0;     // the output file has been written
    virtual void player_finished() = 0;  // playback is over; the buttons come back
    // Segments 1 … done of count are synthesized, the last one giving
    // audio_bytes of PCM; called with done 0 once the text is cut.
    virtual void segment_synthesized(std::size_t done, std::size_t count, std::size_t audio_bytes) {
        (void)done, (void)count, (void)audio_bytes;
    }
};

}  // namespace vokalin

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vokalin {

class Canvas;  // drawing surface of draw_spectrum, see audio/canvas.h

// A stream or channel handle of the audio library; 0 means no stream.
using StreamHandle = std::uint32_t;

// A thin class over the audio library ("bass.dll"). It keeps no stream handle
// of its own; the only state is what draw_spectrum needs between calls.
// Construction places the library in the private temporary folder when it is
// not there yet; the library is loaded at its first call.
//
// The first group of operations is what the program plays with (this file's
// source, audio_player.cpp). The rest of the library's surface sits below it:
// the program has no use for it, it is defined in audio_player_extras.cpp and
// audio_player_spectrum.cpp.
class AudioPlayer {
  public:
    static constexpr int BANDS = 128;

    AudioPlayer();
    AudioPlayer(const AudioPlayer& other) = default;  // shares the private canvas
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    virtual ~AudioPlayer();

    // Releases the spectrum drawing's heights.
    virtual void destroy();
    virtual bool init(int device = -1, int frequency = 44100, int flags = 0,
                      void* window = nullptr);
    bool free();
    // The first of these that can be opened: the file at path (GBK text), the
    // bytes of data, the address url. data is used by address and must
    // outlive the stream.
    virtual StreamHandle create_stream(const std::string& path = {},
                                       std::span<const std::uint8_t> data = {},
                                       const std::string& url = {}, std::int32_t offset = 0);
    virtual bool play(StreamHandle handle, std::int32_t restart = 1);
    bool pause(StreamHandle handle);
    std::int64_t get_position(StreamHandle handle);
    bool set_position(StreamHandle handle, std::int64_t position);
    // 0 stopped, 1 playing, 3 paused (the library's codes, unchanged)
    virtual int is_active(StreamHandle handle);
    virtual bool free_stream(StreamHandle handle);

    // Has proc called on the mixing thread when the stream has played to its
    // end (user is its last argument); a stream proc starts there sounds from
    // the next sample. False when the stream does not exist.
    using EndProc = void (*)(std::uint32_t sync, std::uint32_t stream, std::uint32_t data,
                             void* user);
    bool on_end(StreamHandle handle, EndProc proc, void* user);

    // Not used by the program.
    // A new player sharing the private canvas, with copies of the heights.
    virtual std::unique_ptr<AudioPlayer> copy() const;
    bool stop(StreamHandle handle);
    std::int64_t get_length(StreamHandle handle);
    std::string get_tags(StreamHandle handle);
    bool set_volume(float volume);
    float get_volume();
    double bytes_to_seconds(StreamHandle handle, std::int64_t position);
    std::int64_t seconds_to_bytes(StreamHandle handle, double seconds);
    // The BANDS magnitudes of the stream's spectrum, always replacing values.
    int get_spectrum(StreamHandle handle, std::vector<float>& values);
    static std::int32_t color_channel(std::int32_t colour, std::int32_t which);
    void draw_spectrum(Canvas& target, StreamHandle handle, std::int32_t colour1 = 0,
                       std::int32_t colour2 = 0, std::int32_t bar_colour = 65535,
                       std::int32_t step = 3);

  protected:
    // What draw_spectrum keeps from one call to the next.
    struct SpectrumState {
        std::shared_ptr<Canvas> canvas;  // made from the first target
        bool canvas_ready = false;
        bool has_background_picture = false;
        std::vector<float> bar_heights = std::vector<float>(BANDS, 0.0f);
        std::vector<float> peak_heights = std::vector<float>(BANDS, 0.0f);
    };
    SpectrumState spectrum_;

  private:
    StreamHandle create_url_stream(const std::string& url, std::int32_t offset);
};

}  // namespace vokalin

// The parts of AudioPlayer that the program itself does not call: address
// streams, copies, and the channel and device queries beyond playing.

#include "audio/audio_player.h"
#include "audio/bass_binding.h"

namespace vokalin {

// The offset is cast to unsigned 32 bits, so -1 reaches the library as 4294967295; no callback or
// user data is given.
StreamHandle AudioPlayer::create_url_stream(const std::string& url, std::int32_t offset) {
    const BassBinding* bass = bass_binding();
    if (!bass) return 0;
    return bass->stream_create_url(url.c_str(), static_cast<std::uint32_t>(offset), 0, nullptr,
                                   nullptr);
}

std::unique_ptr<AudioPlayer> AudioPlayer::copy() const {
    // The copy constructor copies spectrum_: the canvas shared_ptr is shared, while the height
    // vectors are copied.
    return std::make_unique<AudioPlayer>(*this);
}

bool AudioPlayer::stop(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    return bass && bass->channel_stop(handle);
}

std::int64_t AudioPlayer::get_length(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    // -1 both when the library is missing and when it reports its all-ones error value.
    return bass ? static_cast<std::int64_t>(bass->channel_get_length(handle, BASS_POS_BYTE)) : -1;
}

std::string AudioPlayer::get_tags(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    if (!bass) return {};
    // A null tag pointer gives the same empty string as a missing library.
    const char* tags = bass->channel_get_tags(handle, 0);
    return tags ? std::string(tags) : std::string();
}

bool AudioPlayer::set_volume(float volume) {
    const BassBinding* bass = bass_binding();
    return bass && bass->set_volume(volume);
}

float AudioPlayer::get_volume() {
    const BassBinding* bass = bass_binding();
    // -1.0f marks a missing library.
    return bass ? bass->get_volume() : -1.0f;
}

double AudioPlayer::bytes_to_seconds(StreamHandle handle, std::int64_t position) {
    const BassBinding* bass = bass_binding();
    // A negative position wraps to a huge unsigned value before it reaches the library.
    return bass ? bass->channel_bytes_to_seconds(handle, static_cast<std::uint64_t>(position))
                : -1.0;
}

std::int64_t AudioPlayer::seconds_to_bytes(StreamHandle handle, double seconds) {
    const BassBinding* bass = bass_binding();
    return bass ? static_cast<std::int64_t>(bass->channel_seconds_to_bytes(handle, seconds)) : -1;
}

}  // namespace vokalin

/*
 * Implements AudioPlayer's playing operations over the function table returned by bass_binding().
 * Each method fetches the table per call and reports failure (false, 0 or -1) when it is null, so
 * the library need not be loaded beforehand. Paths and addresses arrive as GBK text and are
 * converted to UTF-8 before they reach the library or the file system.
 */
#include "audio/audio_player.h"

#include <filesystem>

#include "audio/bass_binding.h"
#include "platform/library_placement.h"
#include "platform/platform.h"

namespace vokalin {
namespace {

// GBK program text to the encoding the library and the file system expect.
std::string native_text(const std::string& gbk) {
    return platform::wide_to_multibyte(platform::multibyte_to_wide(gbk, platform::CODE_PAGE_GBK),
                                       platform::CODE_PAGE_UTF8);
}

}  // namespace

AudioPlayer::AudioPlayer() {
    std::string error;
    platform::place_library(BASS_LIBRARY_FILE, /*replace=*/false, error);
}

AudioPlayer::~AudioPlayer() = default;

// shrink_to_fit also returns the memory; draw_spectrum later resizes the heights back to BANDS
// zeros.
void AudioPlayer::destroy() {
    spectrum_.bar_heights.clear();
    spectrum_.bar_heights.shrink_to_fit();
    spectrum_.peak_heights.clear();
    spectrum_.peak_heights.shrink_to_fit();
}

bool AudioPlayer::init(int device, int frequency, int flags, void* window) {
    const BassBinding* bass = bass_binding();
    // frequency and flags are cast to the library's unsigned 32-bit types, while device stays
    // signed so that -1 reaches the library unchanged.
    return bass && bass->init(device, static_cast<std::uint32_t>(frequency),
                              static_cast<std::uint32_t>(flags), window, nullptr);
}

bool AudioPlayer::free() {
    const BassBinding* bass = bass_binding();
    return bass && bass->free();
}

StreamHandle AudioPlayer::create_stream(const std::string& path, std::span<const std::uint8_t> data,
                                        const std::string& url, std::int32_t offset) {
    // With nothing to open, 0 is returned without touching the library.
    if (path.empty() && data.empty() && url.empty()) return 0;
    const BassBinding* bass = bass_binding();
    if (!bass) return 0;
    // The offset is sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF, not 4294967295.
    const auto start = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
    if (!path.empty()) {
        const std::string file = native_text(path);
        std::error_code ec;
        // The error_code overload never throws; a missing path, a directory or a query error falls
        // through to data, then to url.
        if (std::filesystem::is_regular_file(std::filesystem::path(file), ec)) {
            return bass->stream_create_file(0, file.c_str(), start, 0, 0);
        }
    }
    // A first argument of 1 makes the library read data.size() bytes from memory instead of
    // opening a file name.
    if (!data.empty()) return bass->stream_create_file(1, data.data(), start, data.size(), 0);
    if (!url.empty()) return create_url_stream(native_text(url), offset);
    return 0;
}

bool AudioPlayer::play(StreamHandle handle, std::int32_t restart) {
    if (handle == 0) return false;
    const BassBinding* bass = bass_binding();
    return bass && bass->channel_play(handle, restart);
}

bool AudioPlayer::pause(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    return bass && bass->channel_pause(handle);
}

std::int64_t AudioPlayer::get_position(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    // The library's own error value, all bits set, also comes out as -1 after the cast.
    return bass ? static_cast<std::int64_t>(bass->channel_get_position(handle, BASS_POS_BYTE)) : -1;
}

bool AudioPlayer::set_position(StreamHandle handle, std::int64_t position) {
    const BassBinding* bass = bass_binding();
    return bass &&
           bass->channel_set_position(handle, static_cast<std::uint64_t>(position), BASS_POS_BYTE);
}

int AudioPlayer::is_active(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    return bass ? static_cast<int>(bass->channel_is_active(handle)) : 0;
}

bool AudioPlayer::free_stream(StreamHandle handle) {
    const BassBinding* bass = bass_binding();
    return bass && bass->stream_free(handle);
}

bool AudioPlayer::on_end(StreamHandle handle, EndProc proc, void* user) {
    const BassBinding* bass = bass_binding();
    // Also false when the table lacks channel_set_sync, so a partial binding fails quietly.
    if (!bass || !bass->channel_set_sync || handle == 0 || !proc) return false;
    // The library returns a nonzero sync handle on success.
    return bass->channel_set_sync(handle, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, proc, user) != 0;
}

}  // namespace vokalin

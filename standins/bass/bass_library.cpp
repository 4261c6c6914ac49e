// The exported functions: one output device over SDL2, any number of decoded
// streams mixed into it.

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "standins/bass/bass_api.h"
#include "standins/bass/sound.h"
#include "standins/bass/spectrum.h"
#include "standins/bass/url_fetch.h"

namespace vokalin::bass {
namespace {

// All bits set: the API's failure value for counts and handles.
constexpr std::uint64_t FAILED64 = ~std::uint64_t{0};
constexpr std::uint32_t FAILED32 = ~std::uint32_t{0};
// Files are read into memory whole; a range larger than 1 GiB fails.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{1} << 30;
// The device buffer is always interleaved stereo float.
constexpr int OUTPUT_CHANNELS = 2;

// One registered end sync: the handle BASS_ChannelSetSync returned, the function and its user
// pointer.
struct Sync {
    std::uint32_t handle;
    bass_sync_proc proc;
    void* user;
};

struct Stream {
    Sound sound;
    // Kept fractional because resampling steps are usually not whole frames.
    double position = 0.0;  // in frames of the stream's own rate
    std::uint32_t state = BASS_ACTIVE_STOPPED;
    std::vector<Sync> end_syncs;
    // Compared with lib.mix_pass so that a stream is mixed at most once per device buffer,
    // although mix sweeps repeatedly.
    std::uint64_t mixed_in = 0;  // the mixing pass that took this stream last
    int mix_from = 0;            // output frame it starts at when started by a sync

    // Truncation gives the source frame at or before the play point.
    std::size_t frame() const { return static_cast<std::size_t>(position); }
};

struct Library {
    std::mutex device_mutex;  // serialises opening and closing the device
    // Everything below. The mixer holds it while it mixes, also while it calls
    // a sync, whose function may call back into the library on that thread.
    std::recursive_mutex mutex;
    SDL_AudioDeviceID device = 0;
    int output_rate = 0;
    float volume = 1.0f;
    std::map<std::uint32_t, std::unique_ptr<Stream>> streams;
    // Handles start above this, so the first stream gets 0x10001.
    std::uint32_t last_handle = 0x10000;
    std::uint32_t last_sync = 0;
    std::uint64_t mix_pass = 0;
    int sync_frame = -1;  // while a sync runs: the output frame after the end
};

// Never destroyed: the device thread may still run while the process exits.
Library& library() {
    static Library* instance = new Library;
    return *instance;
}

// Null for unknown handles, including 0.
Stream* find(Library& lib, std::uint32_t handle) {
    const auto it = lib.streams.find(handle);
    return it == lib.streams.end() ? nullptr : it->second.get();
}

// Mixes into out until the stream ends or out is full; the number of output
// frames the stream covered.
int mix_stream(Stream& stream, float* out, int frames, int output_rate) {
    const Sound& sound = stream.sound;
    const std::size_t total = sound.frames();
    // Source frames advanced per output frame: 16000 into 48000 gives 1/3, so each source frame
    // spans three output frames.
    const double step = static_cast<double>(sound.rate) / output_rate;
    int f = 0;
    for (; f < frames && stream.frame() < total; ++f) {
        const std::size_t i = stream.frame();
        // The last frame interpolates with itself.
        const std::size_t j = i + 1 < total ? i + 1 : i;
        const auto frac = static_cast<float>(stream.position - static_cast<double>(i));
        const float a = sound.sample(i, 0);
        const float left = a + (sound.sample(j, 0) - a) * frac;
        // Mono is copied to both output sides.
        float right = left;
        if (sound.channels > 1) {
            const float b = sound.sample(i, 1);
            right = b + (sound.sample(j, 1) - b) * frac;
        }
        out[OUTPUT_CHANNELS * f] += left;
        out[OUTPUT_CHANNELS * f + 1] += right;
        stream.position += step;
    }
    // Pinning to the end and stopping is what mix checks to fire end syncs.
    if (stream.frame() >= total) {
        stream.position = static_cast<double>(total);
        stream.state = BASS_ACTIVE_STOPPED;
    }
    // E.g. 100 source frames left at step 1/3 cover 300 output frames.
    return f;
}

// SDL's callback: length is in bytes, so 512 frames × 2 channels × 4 bytes = 4096.
void mix(void*, Uint8* bytes, int length) {
    auto* out = reinterpret_cast<float*>(bytes);
    const int frames = length / static_cast<int>(sizeof(float) * OUTPUT_CHANNELS);
    // Cleared first because streams are added into the buffer.
    std::fill(out, out + frames * OUTPUT_CHANNELS, 0.0f);
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    // After BASS_Free the rate is 0 and the buffer stays silent.
    if (lib.output_rate <= 0) return;
    const std::uint64_t pass = ++lib.mix_pass;
    // A stream that an end sync starts joins this same buffer, so the passes
    // repeat until no stream is left to take.
    for (bool again = true; again;) {
        again = false;
        // Handles are copied because a sync may create or free streams; find checks each again.
        std::vector<std::uint32_t> handles;
        handles.reserve(lib.streams.size());
        for (const auto& entry : lib.streams) handles.push_back(entry.first);
        for (const std::uint32_t handle : handles) {
            Stream* stream = find(lib, handle);
            if (!stream || stream->state != BASS_ACTIVE_PLAYING || stream->mixed_in == pass)
                continue;
            stream->mixed_in = pass;
            // mix_from is consumed here, so later buffers start the stream at frame 0.
            const int from = std::clamp(stream->mix_from, 0, frames);
            stream->mix_from = 0;
            const int covered =
                mix_stream(*stream, out + OUTPUT_CHANNELS * from, frames - from, lib.output_rate);
            // Still playing means it did not end; a stream only reaches STOPPED here by running
            // out, because it was PLAYING before.
            if (stream->state != BASS_ACTIVE_STOPPED || stream->end_syncs.empty()) continue;
            // Copied because a sync function may remove syncs or free the stream itself.
            const std::vector<Sync> syncs = stream->end_syncs;
            // E.g. from 0 with 300 covered gives 300; a stream the sync plays starts at output
            // frame 300.
            lib.sync_frame = from + covered;
            for (const Sync& sync : syncs) sync.proc(sync.handle, handle, 0, sync.user);
            lib.sync_frame = -1;
            // Another sweep lets streams started by the sync, whose mixed_in was reset, join this
            // buffer.
            again = true;
        }
    }
    // Volume scales the sum, which is then clamped to the float range −1..1.
    for (int i = 0; i < frames * OUTPUT_CHANNELS; ++i) {
        out[i] = std::clamp(out[i] * lib.volume, -1.0f, 1.0f);
    }
}

bool device_open() {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    return lib.device != 0;
}

// An empty optional (a failed decode) gives 0. The device is checked again under the lock, since
// BASS_Free may have run after the caller's check. Handles skip 0, all ones and handles in use,
// also after wrapping.
std::uint32_t add_stream(std::optional<Sound> sound) {
    if (!sound) return 0;
    auto stream = std::make_unique<Stream>();
    stream->sound = std::move(*sound);
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.device == 0) return 0;
    do {
        ++lib.last_handle;
    } while (lib.last_handle == 0 || lib.last_handle == FAILED32 ||
             lib.streams.count(lib.last_handle) != 0);
    lib.streams.emplace(lib.last_handle, std::move(stream));
    return lib.last_handle;
}

// Only regular files; an offset at or past the end fails. E.g. size 1000, offset 200, length 0
// reads 800 bytes; a short read shrinks the vector.
std::optional<std::vector<std::uint8_t>> read_file(const char* name, std::uint64_t offset,
                                                   std::uint64_t length) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return std::nullopt;
    struct stat info {};
    std::optional<std::vector<std::uint8_t>> result;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (offset < size) {
            std::uint64_t count = size - offset;
            if (length != 0) count = std::min(count, length);
            if (count <= MAX_FILE_BYTES &&
                fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
                bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
                result = std::move(bytes);
            }
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace
}  // namespace vokalin::bass

using namespace vokalin::bass;

extern "C" {

// device_mutex is held throughout, so Init and Free never overlap. Device −1 and 1 open SDL's
// default output; device n > 1 opens SDL output n − 1, e.g. 2 opens index 1; 0 and other negatives
// fail.
int BASS_Init(int device, uint32_t freq, uint32_t, void*, const void*) {
    Library& lib = library();
    std::lock_guard guard(lib.device_mutex);
    if (device_open()) return 0;
    if (freq == 0) freq = 44100;
    if (freq < 1000 || freq > 384000) return 0;
    if (device != -1 && device < 1) return 0;
    // A library must leave the host program's signals alone: without this SDL
    // turns SIGINT and SIGTERM into quit events nobody reads, and the program
    // could no longer be ended by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Each later failure quits the subsystem again.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    std::string name;
    if (device > 1) {
        const char* listed = device - 1 < SDL_GetNumAudioDevices(0)
                                 ? SDL_GetAudioDeviceName(device - 1, 0)
                                 : nullptr;
        if (!listed) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
        name = listed;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(freq);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = OUTPUT_CHANNELS;
    // Buffer length in frames per callback.
    wanted.samples = 512;
    wanted.callback = mix;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &obtained, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    {
        std::lock_guard lock(lib.mutex);
        lib.device = id;
        // The obtained rate may differ from freq; mixing resamples to the actual one.
        lib.output_rate = obtained.freq;
        lib.volume = 1.0f;
    }
    // Unpausing starts the mix callbacks.
    SDL_PauseAudioDevice(id, 0);
    return 1;
}

int BASS_Free(void) {
    Library& lib = library();
    std::lock_guard guard(lib.device_mutex);
    SDL_AudioDeviceID id = 0;
    {
        std::lock_guard lock(lib.mutex);
        id = lib.device;
        lib.device = 0;
        lib.output_rate = 0;
    }
    if (id == 0) return 0;
    SDL_CloseAudioDevice(id);  // waits for the mixer to finish
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Streams are taken out under the lock and destroyed when released leaves scope, after the
    // lock is given back.
    std::map<std::uint32_t, std::unique_ptr<Stream>> released;
    {
        std::lock_guard lock(lib.mutex);
        released.swap(lib.streams);
    }
    return 1;
}

uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length,
                               uint32_t) {
    if (!file || !device_open()) return 0;
    if (mem) {
        // In memory, length is the buffer's size and offset skips into it: length 1000, offset 44
        // decodes 956 bytes.
        if (length == 0 || offset >= length) return 0;
        const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(file) + offset,
                                                  static_cast<std::size_t>(length - offset));
        return add_stream(decode_sound(bytes));
    }
    const char* name = static_cast<const char*>(file);
    if (offset == 0 && length == 0) {
        // Whole-file reads try the plain PCM reader first and fall back to a general decode.
        if (auto plain = read_plain_pcm16_file(name)) return add_stream(std::move(plain));
    }
    const auto bytes = read_file(name, offset, length);
    if (!bytes) return 0;
    return add_stream(decode_sound(*bytes));
}

uint32_t BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t, bass_download_proc proc,
                              void* user) {
    if (!url || !*url || !device_open()) return 0;
    // The whole body is fetched before decoding; proc sees each piece.
    const auto body = fetch_url(url, offset, proc, user);
    if (!body) return 0;
    return add_stream(decode_sound(*body));
}

int BASS_StreamFree(uint32_t handle) {
    Library& lib = library();
    // Declared before the lock guard, so the stream is destroyed after the lock is released.
    std::unique_ptr<Stream> released;
    std::lock_guard lock(lib.mutex);
    const auto it = lib.streams.find(handle);
    if (it == lib.streams.end()) return 0;
    released = std::move(it->second);
    lib.streams.erase(it);
    return 1;
}

int BASS_ChannelPlay(uint32_t handle, int restart) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    if (!stream) return 0;
    // A finished stream or a restart begins at frame 0; otherwise it resumes from its position.
    if (restart || stream->frame() >= stream->sound.frames()) stream->position = 0.0;
    stream->state = BASS_ACTIVE_PLAYING;
    if (lib.sync_frame >= 0) {
        // started by an end sync: it sounds from the frame after that end
        stream->mix_from = lib.sync_frame;
        // Resetting mixed_in lets a stream its own end sync restarts, e.g. to loop, rejoin the
        // current pass.
        stream->mixed_in = 0;
    }
    return 1;
}

int BASS_ChannelPause(uint32_t handle) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    // Only a playing stream can pause.
    if (!stream || stream->state != BASS_ACTIVE_PLAYING) return 0;
    stream->state = BASS_ACTIVE_PAUSED;
    return 1;
}

int BASS_ChannelStop(uint32_t handle) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    if (!stream) return 0;
    // Position is kept: a later play without restart resumes there.
    stream->state = BASS_ACTIVE_STOPPED;
    return 1;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    return stream ? stream->state : BASS_ACTIVE_STOPPED;
}

uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, bass_sync_proc proc,
                             void* user) {
    // Only END syncs are accepted, with or without MIXTIME; param is ignored.
    if ((type & ~BASS_SYNC_MIXTIME) != BASS_SYNC_END || !proc) return 0;
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    if (!stream) return 0;
    // One counter for all streams; it skips 0 when it wraps.
    if (++lib.last_sync == 0) ++lib.last_sync;
    stream->end_syncs.push_back({lib.last_sync, proc, user});
    return lib.last_sync;
}

int BASS_ChannelRemoveSync(uint32_t handle, uint32_t sync) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    if (!stream) return 0;
    auto& syncs = stream->end_syncs;
    const auto it =
        std::find_if(syncs.begin(), syncs.end(), [&](const Sync& s) { return s.handle == sync; });
    if (it == syncs.end()) return 0;
    syncs.erase(it);
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    if (!stream || mode != BASS_POS_BYTE) return FAILED64;
    return static_cast<std::uint64_t>(stream->frame()) * stream->sound.bytes_per_frame();
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t position, uint32_t mode) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    Stream* stream = find(lib, handle);
    if (!stream || mode != BASS_POS_BYTE) return 0;
    // A position inside a frame rounds down; the end itself (frame == frames) is allowed.
    const std::uint64_t frame = position / stream->sound.bytes_per_frame();
    if (frame > stream->sound.frames()) return 0;
    stream->position = static_cast<double>(frame);
    return 1;
}

uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    if (!stream || mode != BASS_POS_BYTE) return FAILED64;
    return static_cast<std::uint64_t>(stream->sound.frames()) * stream->sound.bytes_per_frame();
}

const char* BASS_ChannelGetTags(uint32_t handle, uint32_t tags) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    if (!stream || tags != 0 || stream->sound.tags.empty()) return nullptr;
    return stream->sound.tags.c_str();
}

uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
    // Only the FFT256 request is served.
    if (!buffer || length != BASS_DATA_FFT256) return FAILED32;
    std::array<float, FFT_SIZE> mono{};
    {
        Library& lib = library();
        std::lock_guard lock(lib.mutex);
        const Stream* stream = find(lib, handle);
        if (!stream) return FAILED32;
        const Sound& sound = stream->sound;
        const std::size_t start = stream->frame();
        // Up to 256 frames from the play point are averaged to mono under the lock; frames past
        // the end stay zero. The FFT runs after the lock is released.
        const std::size_t count =
            std::min<std::size_t>(FFT_SIZE, sound.frames() > start ? sound.frames() - start : 0);
        for (std::size_t n = 0; n < count; ++n) {
            float sum = 0.0f;
            for (int c = 0; c < sound.channels; ++c) sum += sound.sample(start + n, c);
            mono[n] = sum / static_cast<float>(sound.channels);
        }
    }
    const auto bins = spectrum_of(mono);
    std::memcpy(buffer, bins.data(), sizeof bins);
    return static_cast<uint32_t>(sizeof bins);
}

int BASS_SetVolume(float volume) {
    // NaN and values outside 0..1 are refused.
    if (!std::isfinite(volume) || volume < 0.0f || volume > 1.0f) return 0;
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (lib.device == 0) return 0;
    lib.volume = volume;
    return 1;
}

float BASS_GetVolume(void) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    // −1 means no device is open.
    return lib.device == 0 ? -1.0f : lib.volume;
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    if (!stream) return -1.0;
    // Bytes ÷ (bytes per frame × rate): 64000 bytes of 16-bit stereo at 16000 is 64000 / (4 ×
    // 16000) = 1 second.
    return static_cast<double>(position) /
           (static_cast<double>(stream->sound.bytes_per_frame()) * stream->sound.rate);
}

uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    const Stream* stream = find(lib, handle);
    if (!stream || !std::isfinite(seconds) || seconds < 0.0) return FAILED64;
    // The small addition keeps a product that rounding puts just below a whole frame from losing
    // that frame.
    const double frames = std::floor(seconds * stream->sound.rate + 1e-7);
    // The cap keeps the conversion and the byte product within 64 bits.
    if (frames > 1e15) return FAILED64;
    return static_cast<std::uint64_t>(frames) * stream->sound.bytes_per_frame();
}

}  // extern "C"

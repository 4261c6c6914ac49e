// A stand-in for the audio library that records every call and answers with
// fixed, recognisable results.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "standins/bass/bass_api.h"

namespace {

// All fake state lives here, shared by every exported function and guarded by this one mutex;
// calls gains one text line per recorded call.
std::mutex mutex;
std::string calls;
// BASS_ChannelGetData hands back these 128 values and spectrum_result; 512 is the default result.
float spectrum[128] = {};
std::uint32_t spectrum_result = 512;
std::string tags;
// Separates "no tags", where BASS_ChannelGetTags returns nullptr, from a set but empty tag string.
bool has_tags = false;

// The format attribute lets the compiler check each call's arguments against its printf string.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends without locking, so each caller already holds mutex; vsnprintf cuts any line longer than
// 511 characters.
void record(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls += line;
    calls += '\n';
}

}  // namespace

// Keeps these names unmangled and exported from the shared object even when symbols are hidden by
// default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The pointer goes into calls and stays valid only until the next recorded call or reset changes
// it.
FAKE_EXPORT const char* fake_bass_calls() {
    std::lock_guard lock(mutex);
    return calls.c_str();
}

// Puts every value back to its initializer, so one test's setup does not reach the next.
FAKE_EXPORT void fake_bass_reset() {
    std::lock_guard lock(mutex);
    calls.clear();
    for (float& v : spectrum) v = 0.0f;
    spectrum_result = 512;
    tags.clear();
    has_tags = false;
}

// values must hold at least 128 floats; passing all ones as result makes BASS_ChannelGetData leave
// the buffer unwritten.
FAKE_EXPORT void fake_bass_set_spectrum(const float* values, std::uint32_t result) {
    std::lock_guard lock(mutex);
    for (int i = 0; i < 128; ++i) spectrum[i] = values[i];
    spectrum_result = result;
}

// nullptr makes BASS_ChannelGetTags return nullptr; any other text, even empty, is returned as
// set.
FAKE_EXPORT void fake_bass_set_tags(const char* text) {
    std::lock_guard lock(mutex);
    has_tags = text != nullptr;
    tags = text ? text : "";
}

extern "C" {

// Each function returns a fixed number, so a test can tell which call produced a result.
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid) {
    std::lock_guard lock(mutex);
    record("BASS_Init(%d,%u,%u,%p,%p)", device, freq, flags, window, clsid);
    return 1;
}

int BASS_Free(void) {
    std::lock_guard lock(mutex);
    record("BASS_Free()");
    return 1;
}

// mem picks the log form: memory data is logged by address and returns 102, a path is logged as
// text and returns 101.
uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length,
                               uint32_t flags) {
    std::lock_guard lock(mutex);
    if (mem) {
        record("BASS_StreamCreateFile(1,%p,%llu,%llu,%u)", file,
               static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
               flags);
        return 102;
    }
    record("BASS_StreamCreateFile(0,%s,%llu,%llu,%u)", static_cast<const char*>(file),
           static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length), flags);
    return 101;
}

uint32_t BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                              bass_download_proc proc, void* user) {
    std::lock_guard lock(mutex);
    record("BASS_StreamCreateURL(%s,%u,%u,%p,%p)", url, offset, flags,
           reinterpret_cast<void*>(proc), user);
    return 103;
}

int BASS_StreamFree(uint32_t handle) {
    std::lock_guard lock(mutex);
    record("BASS_StreamFree(%u)", handle);
    return 1;
}

int BASS_ChannelPlay(uint32_t handle, int restart) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelPlay(%u,%d)", handle, restart);
    return 1;
}

int BASS_ChannelPause(uint32_t handle) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelPause(%u)", handle);
    return 1;
}

int BASS_ChannelStop(uint32_t handle) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelStop(%u)", handle);
    // Returns 0, unlike the others, so a stop through this fake reports failure.
    return 0;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelIsActive(%u)", handle);
    return 3;
}

uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param, bass_sync_proc proc,
                             void* user) {
    std::lock_guard lock(mutex);
    // The callback is logged only as proc or null, since its address differs between runs.
    record("BASS_ChannelSetSync(%u,0x%x,%llu,%s,%p)", handle, type,
           static_cast<unsigned long long>(param), proc ? "proc" : "null", user);
    return 77;
}

int BASS_ChannelRemoveSync(uint32_t handle, uint32_t sync) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelRemoveSync(%u,%u)", handle, sync);
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelGetPosition(%u,%u)", handle, mode);
    // 0x123456789 needs more than 32 bits; a 32-bit truncation would show up as 0x23456789.
    return 0x123456789ull;
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t position, uint32_t mode) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelSetPosition(%u,%llu,%u)", handle, static_cast<unsigned long long>(position),
           mode);
    return 1;
}

uint64_t BASS_ChannelGetLength(uint32_t handle, uint32_t mode) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelGetLength(%u,%u)", handle, mode);
    // All 64 bits set.
    return ~uint64_t{0};
}

const char* BASS_ChannelGetTags(uint32_t handle, uint32_t type) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelGetTags(%u,%u)", handle, type);
    return has_tags ? tags.c_str() : nullptr;
}

uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelGetData(%u,%#x)", handle, length);
    // When spectrum_result is not all ones, 128 floats are copied whatever length says, so the
    // buffer must hold 128.
    if (spectrum_result != ~uint32_t{0}) {
        auto* out = static_cast<float*>(buffer);
        for (int i = 0; i < 128; ++i) out[i] = spectrum[i];
    }
    return spectrum_result;
}

int BASS_SetVolume(float volume) {
    std::lock_guard lock(mutex);
    record("BASS_SetVolume(%g)", static_cast<double>(volume));
    return 1;
}

float BASS_GetVolume(void) {
    std::lock_guard lock(mutex);
    record("BASS_GetVolume()");
    return 0.25f;
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t position) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelBytes2Seconds(%u,%llu)", handle, static_cast<unsigned long long>(position));
    return 1.5;
}

uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) {
    std::lock_guard lock(mutex);
    record("BASS_ChannelSeconds2Bytes(%u,%g)", handle, seconds);
    return 48000;
}

}  // extern "C"

/*
 * Turns encoded sound into a Sound in one of two ways. A plain 16-bit PCM WAV file, whose fixed
 * 44-byte header matches exactly, has its samples copied straight into pcm16. Any other input is
 * read by libsndfile through virtual I/O over the in-memory bytes and decoded to floats in
 * samples, chunk by chunk. read_plain_pcm16_file takes the same fast path from a file, using its
 * stat size in place of the span's length. Limits on channels, rate and sample count hold on both
 * paths, so a header cannot ask for unbounded memory.
 */
#include "standins/bass/sound.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vokalin::bass {
namespace {

// Bounds checked against every header. MAX_SAMPLES counts interleaved samples over all channels:
// 2^28 = 268,435,456, so a float decode stops at 1 GiB.
constexpr int MAX_CHANNELS = 64;
constexpr int MAX_RATE = 1'000'000;
constexpr std::size_t MAX_SAMPLES = std::size_t{1} << 28;

// A read cursor over a span that libsndfile reads through the callbacks below; the span must
// outlive the SNDFILE opened on it.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// A SEEK_SET, or any whence other than SEEK_CUR and SEEK_END, counts from 0. A target before the
// start or past the end returns -1 and leaves position unchanged: with size 100 and position 40,
// SEEK_CUR by -50 gives -10, so -1.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = size;
    const sf_count_t target = base + offset;
    if (target < 0 || target > size) return -1;
    file->position = target;
    return target;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    // Seeks never pass the end, so size - position is never negative. With size 100, position 90
    // and count 32, only 10 bytes are read; at the end a read gives 0.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - file->position);
    if (n > 0) std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

// Nothing is written: the data is only opened with SFM_READ.
sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// The size of one sample in the source encoding, which positions are counted in. Float and double
// both count 4; PCM_16 and every other subformat, compressed ones included, count 2.
int source_bytes_per_sample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return 4;
        default:
            return 2;
    }
}

// Joins the tags that are present and non-empty as "name=value" lines in table order, with no
// newline after the last one.
std::string read_tags(SNDFILE* file) {
    static constexpr struct {
        int id;
        const char* name;
    } names[] = {{SF_STR_TITLE, "title"},       {SF_STR_ARTIST, "artist"},
                 {SF_STR_ALBUM, "album"},       {SF_STR_DATE, "date"},
                 {SF_STR_COMMENT, "comment"},   {SF_STR_GENRE, "genre"},
                 {SF_STR_TRACKNUMBER, "track"}, {SF_STR_COPYRIGHT, "copyright"},
                 {SF_STR_SOFTWARE, "software"}, {SF_STR_LICENSE, "license"}};
    std::string tags;
    for (const auto& entry : names) {
        const char* value = sf_get_string(file, entry.id);
        if (!value || !*value) continue;
        if (!tags.empty()) tags += '\n';
        tags += entry.name;
        tags += '=';
        tags += value;
    }
    return tags;
}

// Reads little-endian values byte by byte, so the result is the same on any host.
std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t u16_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The common case without libsndfile: a plain RIFF/WAVE file of 16-bit PCM,
// a "fmt " chunk and then a "data" chunk that ends exactly with the file.
// Anything else (tags, odd sizes, other chunks) is left to libsndfile.
constexpr std::size_t PLAIN_HEADER_SIZE = 44;

// The sound without its samples and the size of its data, when header (the
// first PLAIN_HEADER_SIZE bytes of a file of file_size bytes) is plain.
std::optional<Sound> plain_pcm16_header(const std::uint8_t* p, std::uint64_t file_size,
                                        std::size_t& data_size) {
    // The size is checked before any byte is read, so a span shorter than the header is rejected
    // without reading past it. "WAVEfmt " at offset 8 requires the fmt chunk to follow WAVE
    // directly.
    if (file_size < PLAIN_HEADER_SIZE || std::memcmp(p, "RIFF", 4) != 0 ||
        std::memcmp(p + 8, "WAVEfmt ", 8) != 0)
        return std::nullopt;
    // A fmt chunk of exactly 16 bytes has no extension, so "data" must start at offset 36.
    const std::uint32_t fmt_size = u32_at(p + 16);
    if (fmt_size != 16) return std::nullopt;
    const std::uint16_t tag = u16_at(p + 20);
    const std::uint16_t channels = u16_at(p + 22);
    const std::uint32_t rate = u32_at(p + 24);
    const std::uint16_t bits = u16_at(p + 34);
    // Format tag 1 is integer PCM; only mono and stereo take this path.
    if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 1 || rate > MAX_RATE)
        return std::nullopt;
    if (std::memcmp(p + 36, "data", 4) != 0) return std::nullopt;
    const std::uint64_t size = u32_at(p + 40);
    // The data must be non-empty, run exactly to the end of the file and hold whole frames: a
    // stereo file needs a multiple of 4 bytes, so 1002 is rejected.
    if (size == 0 || size != file_size - PLAIN_HEADER_SIZE || size % (2u * channels) != 0)
        return std::nullopt;
    if (size / 2 > MAX_SAMPLES) return std::nullopt;
    // data_size is set only once every check has passed.
    data_size = static_cast<std::size_t>(size);
    Sound sound;
    sound.channels = channels;
    sound.rate = static_cast<int>(rate);
    sound.bytes_per_sample = 2;
    return sound;
}

// The samples are stored little-endian, as they are in the file.
void to_native_order(std::vector<std::int16_t>& samples) {
    // On little-endian hosts this is compiled away; on big-endian hosts each sample has its two
    // bytes swapped.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int16_t& v : samples) {
            const auto u = static_cast<std::uint16_t>(v);
            v = static_cast<std::int16_t>(static_cast<std::uint16_t>(u >> 8 | u << 8));
        }
    }
}

std::optional<Sound> decode_plain_pcm16(std::span<const std::uint8_t> bytes) {
    std::size_t data_size = 0;
    std::optional<Sound> sound = plain_pcm16_header(bytes.data(), bytes.size(), data_size);
    if (!sound) return std::nullopt;
    // data_size holds whole frames, so halving it gives an exact sample count.
    sound->pcm16.resize(data_size / 2);
    std::memcpy(sound->pcm16.data(), bytes.data() + PLAIN_HEADER_SIZE, data_size);
    to_native_order(sound->pcm16);
    return sound;
}

}  // namespace

std::optional<Sound> read_plain_pcm16_file(const char* name) {
    // The file is closed by the unique_ptr on every return.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name, "rb"),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    struct stat info {};
    std::uint8_t header[PLAIN_HEADER_SIZE];
    // Only a regular file's st_size can be compared with the header's data size.
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode) ||
        std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        return std::nullopt;
    }
    std::size_t data_size = 0;
    std::optional<Sound> sound =
        plain_pcm16_header(header, static_cast<std::uint64_t>(info.st_size), data_size);
    if (!sound) return std::nullopt;
    sound->pcm16.resize(data_size / 2);
    // A file shorter than stat reported gives std::nullopt rather than a partly filled sound.
    if (std::fread(sound->pcm16.data(), 1, data_size, file.get()) != data_size) return std::nullopt;
    to_native_order(sound->pcm16);
    return sound;
}

std::optional<Sound> decode_sound(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    // Plain PCM16 input keeps its samples in pcm16 and never reaches libsndfile.
    if (auto plain = decode_plain_pcm16(bytes)) return plain;
    // source lives on the stack while the file is open; each path below closes the file before
    // returning.
    MemoryFile source{bytes, 0};
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!file) return std::nullopt;
    if (info.channels < 1 || info.channels > MAX_CHANNELS || info.samplerate < 1 ||
        info.samplerate > MAX_RATE) {
        sf_close(file);
        return std::nullopt;
    }
    Sound sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.bytes_per_sample = source_bytes_per_sample(info.format);
    sound.tags = read_tags(file);

    // The frame count in a header may lie (truncated or padded files): read what is there.
    constexpr sf_count_t CHUNK_FRAMES = 4096;
    // Holds CHUNK_FRAMES interleaved frames: 4096 × 2 = 8192 floats for stereo.
    std::vector<float> chunk(static_cast<std::size_t>(CHUNK_FRAMES * info.channels));
    for (;;) {
        // sf_readf_float counts frames, not samples.
        const sf_count_t got = sf_readf_float(file, chunk.data(), CHUNK_FRAMES);
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels);
        // Checked before inserting, so samples never grows past MAX_SAMPLES. An oversized sound
        // fails as a whole; it is not cut short.
        if (sound.samples.size() + count > MAX_SAMPLES) {
            sf_close(file);
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isfinite(chunk[i])) chunk[i] = 0.0f;  // float files may hold anything
        }
        sound.samples.insert(sound.samples.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
    sf_close(file);
    return sound;
}

}  // namespace vokalin::bass

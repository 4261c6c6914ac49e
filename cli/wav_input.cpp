/*
 * Reads the audio of a WAV file held whole in memory. The RIFF header is checked, then the chunks
 * are walked in order. A fmt chunk must pass the format check before a data chunk is accepted, and
 * that chunk's bytes become the PCM.
 */
#include "cli/wav_input.h"

#include <cstdint>

namespace vokalin::cli {
namespace {

// Gives the little-endian 32-bit value at offset at; the caller makes sure four bytes are there.
std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

bool read_wav(std::string_view file, WavAudio& audio, std::string& error) {
    if (file.size() < 12 || (file.substr(0, 4) != "RIFF" && file.substr(0, 4) != "RF64") ||
        file.substr(8, 4) != "WAVE") {
        error = "not a WAV file";
        return false;
    }
    bool have_format = false;
    std::size_t at = 12;
    // Each chunk is a 4-byte id and a 32-bit little-endian size, followed by its body. The walk
    // stops when fewer than 8 header bytes remain.
    while (at + 8 <= file.size()) {
        const std::string_view id = file.substr(at, 4);
        const std::uint64_t size = u32(file, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = file.size() - body;
        if (id == "fmt ") {
            if (size < 16 || available < 16) break;
            const std::uint16_t format = u16(file, body);
            const std::uint16_t channels = u16(file, body + 2);
            const std::uint32_t rate = u32(file, body + 4);
            const std::uint16_t bits = u16(file, body + 14);
            // Format 1 is PCM. Only mono 16-bit audio at the two rates is accepted, and the
            // message names what the file has.
            if (format != 1 || channels != 1 || bits != 16 || (rate != 16000 && rate != 8000)) {
                error = "the audio must be 16-bit mono PCM at 16000 or 8000 Hz (it has format " +
                        std::to_string(format) + ", " + std::to_string(channels) + " channel(s), " +
                        std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits)";
                return false;
            }
            audio.sample_rate = static_cast<int>(rate);
            have_format = true;
        } else if (id == "data") {
            // A data chunk that comes before any fmt chunk ends the walk with the missing-format
            // error.
            if (!have_format) break;
            // RF64 and unfinished recordings give sizes the file does not hold.
            const std::size_t length =
                size > available ? available : static_cast<std::size_t>(size);
            const auto* begin = reinterpret_cast<const std::uint8_t*>(file.data() + body);
            // The length is rounded down to whole 16-bit samples: 1001 bytes available gives 1000.
            audio.pcm.assign(begin, begin + (length & ~std::size_t{1}));
            return true;
        }
        if (size > available) break;
        // A chunk body of odd size is followed by one pad byte. A 15-byte chunk at 12 therefore
        // moves the walk to 12 + 8 + 15 + 1 = 36.
        at = body + static_cast<std::size_t>(size) + (size & 1);
    }
    error = have_format ? "no audio data in the WAV file" : "not a WAV file: no format chunk";
    return false;
}

}  // namespace vokalin::cli

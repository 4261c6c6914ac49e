#include "job/embedded_libraries.h"

#include <cstdint>
#include <span>

#include "platform/library_placement.h"

// The two libraries are built first and pulled into the executable's
// read-only data as they are (vokalin_embed_file).
extern "C" const std::uint8_t vokalin_bass_image_begin[];
extern "C" const std::uint8_t vokalin_bass_image_end[];
extern "C" const std::uint8_t vokalin_msc_image_begin[];
extern "C" const std::uint8_t vokalin_msc_image_end[];

namespace vokalin {

void register_embedded_libraries() {
    platform::register_library_image(
        "bass.dll",
        std::span<const std::uint8_t>(vokalin_bass_image_begin, vokalin_bass_image_end));
    platform::register_library_image(
        "msc.dll", std::span<const std::uint8_t>(vokalin_msc_image_begin, vokalin_msc_image_end));
}

}  // namespace vokalin

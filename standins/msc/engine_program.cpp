#include "standins/msc/engine_program.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The program is built first and pulled into the library's read-only data as
// it is (vokalin_embed_file).
extern "C" const std::uint8_t vokalin_engine_program_begin[];
extern "C" const std::uint8_t vokalin_engine_program_end[];

namespace vokalin::msc_standin {
namespace {

// Systems that make files in memory unexecutable by default want it asked for.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

int make_program() {
    int fd = memfd_create("msc-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    // kernels before 6.3 know no MFD_EXEC, and their files in memory can run
    if (fd < 0 && errno == EINVAL) fd = memfd_create("msc-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const auto* at = vokalin_engine_program_begin;
    while (at < vokalin_engine_program_end) {
        const ssize_t n = write(fd, at, static_cast<std::size_t>(vokalin_engine_program_end - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        at += n;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // A file open for writing cannot be run: the program is run through a
    // descriptor that only reads.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int reading = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    close(fd);
    return reading;
}

}  // namespace

int engine_program() {
    static std::once_flag made;
    static int program = -1;
    std::call_once(made, [] { program = make_program(); });
    return program;
}

}  // namespace vokalin::msc_standin

#pragma once

namespace vokalin::msc_standin {

// The engine's program ("msc-engine") travels inside this library and is
// handed to the system as a sealed file in memory, never written to disk.
// Returns a read-only descriptor of it, made at the first call (close-on-exec),
// or -1 when the system does not allow it.
int engine_program();

}  // namespace vokalin::msc_standin

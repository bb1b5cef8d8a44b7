// What the engine asks of the host process: its current directory, the
// directory for temporary files and the calling thread's identifier.
#pragma once

#include <cstdint>
#include <string>

namespace strata {

// The process's current directory, or empty text when the host cannot tell.
std::string CurrentDirectory();

// The host's directory for temporary files: TMPDIR when set and not empty,
// otherwise "/tmp".
std::string TemporaryDirectory();

// The calling thread's identifier as the host numbers threads (positive).
int64_t CurrentThreadId();

}  // namespace strata

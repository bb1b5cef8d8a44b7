// What the engine asks of the host process: its current directory, the
// directory for temporary files, the calling thread's identifier and the
// local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace strata {

// The process's current directory, or empty text when the host cannot tell.
std::string CurrentDirectory();

// The host's directory for temporary files: TMPDIR when set and not empty,
// otherwise "/tmp".
std::string TemporaryDirectory();

// The calling thread's identifier as the host numbers threads (positive).
int64_t CurrentThreadId();

// The moment in the host's local time zone (zeros when it cannot be
// converted). Safe from any thread, and cheap enough for every header write:
// the zone is not looked up again on each call.
std::tm LocalTime(std::time_t when);

}  // namespace strata

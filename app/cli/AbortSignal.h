// Ctrl-C (SIGINT) and SIGTERM during a command-line run: like the window's
// Abort button they only ask the run to stop; the running step notices it
// at its next record, closes its tables and the report ends with the abort
// line.
#pragma once

namespace morvasync::cli {

// Installs the handlers for SIGINT and SIGTERM (once per process).
void InstallAbortHandlers();

// Whether one of the signals has arrived since the handlers were installed.
bool AbortSignalled();

}  // namespace morvasync::cli

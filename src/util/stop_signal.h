#pragma once

#include "util/status.h"

namespace cimport {

// The command line's way to be asked to stop: the interrupt and terminate signals (Ctrl+C, kill) raise a flag
// that the run reads before every row and step, so it can end cleanly instead of dying mid-step.
//
// After the first of these signals the program's default action is back for both, so a second one ends the
// program at once. A blocking read (the answer to a confirmation) is not restarted after the signal: it
// returns with an error, which the caller takes as No.

// Installs the handlers for the interrupt and terminate signals. Call once, from the main thread, before the
// run starts.
Status InstallStopSignalHandlers();

// True once one of those signals has arrived (since the last reset).
bool StopSignalled();

// Lowers the flag and gives both signals their default action back; for tests.
void ResetStopSignalForTests();

}  // namespace cimport

#pragma once

namespace cimport::app {

// Interrupts this program as Ctrl+C on its terminal does, and returns once the stop handlers the program
// installed have been called: on POSIX the interrupt signal, raised in this thread; on Windows the console's
// Ctrl+C event, which the system delivers by running the console's control routine on a thread of its own
// (here started in this process alone, so no other program on the console sees it), waited for.
void RaiseCtrlC();

}  // namespace cimport::app

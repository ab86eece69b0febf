#include <windows.h>

#include <atomic>

#include "util/stop_signal.h"

namespace cimport {
namespace {

std::atomic<bool> g_stop_signalled{false};

// Ctrl+C, Ctrl+Break and the console's closing: the first raises the flag and is taken as handled; any
// later one is passed on, which ends the program.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_stop_signalled.exchange(true)) return FALSE;
  return TRUE;
}

}  // namespace

Status InstallStopSignalHandlers() {
  if (!SetConsoleCtrlHandler(&OnConsoleEvent, TRUE))
    return Status::IOError("cannot install the console's stop handler (error " +
                           std::to_string(GetLastError()) + ")");
  return Status::OK();
}

bool StopSignalled() { return g_stop_signalled.load(); }

void ResetStopSignalForTests() {
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  g_stop_signalled = false;
}

}  // namespace cimport

#include "app/ctrl_c.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace cimport::app {

void RaiseCtrlC() {
  // kernel32's own entry for a console event: it calls the handlers of SetConsoleCtrlHandler in turn.
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
  if (found == nullptr) {
    ADD_FAILURE() << "kernel32 has no CtrlRoutine";
    return;
  }
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(found));
  HANDLE thread = CreateThread(nullptr, 0, routine,
                               reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_C_EVENT)), 0, nullptr);
  if (thread == nullptr) {
    ADD_FAILURE() << "cannot start the console's control routine: error " << GetLastError();
    return;
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace cimport::app

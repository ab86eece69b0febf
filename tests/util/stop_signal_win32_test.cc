// The stop signal on Windows: Ctrl+C and Ctrl+Break reach a program as console events, delivered to every
// process of a console. So each case runs in a child process of this program with a console of its own,
// which raises the event on that console; nothing else (CTest, a terminal) shares it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "testing/backend.h"
#include "util/stop_signal.h"

namespace cimport {
namespace {

// The command-line flag that makes this program the child, followed by "C" or "B" (Ctrl+C or Ctrl+Break),
// "1" or "2" (the events to raise) and ":" and the name of the event the child sets once the flag is up.
constexpr wchar_t kChildFlag[] = L"--cimport-stop-signal-child=";

// How the child ends by itself; a child ended by the console's default handler has another code (on
// Windows STATUS_CONTROL_C_EXIT).
enum ChildExit : DWORD {
  kStoppedCleanly = 40,  // the flag came up and the program went on to end by itself
  kSurvivedSecondEvent = 41,
  kFlagUpTooEarly = 42,
  kCannotInstall = 43,
  kCannotRaise = 44,
  kFlagNeverCame = 45,
  kFlagStuck = 46,  // ResetStopSignalForTests left it up
  kBadArguments = 47,
};

// Waits for the flag, for as long as a loaded machine could take to deliver the event (not a test of speed).
bool AwaitFlag() {
  for (int i = 0; i < 3000 && !StopSignalled(); ++i) Sleep(10);
  return StopSignalled();
}

[[noreturn]] void RunChild(const wchar_t* args) {
  if (args[0] == L'\0' || args[1] == L'\0' || args[2] != L':') ExitProcess(kBadArguments);
  const DWORD event = args[0] == L'B' ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  const int times = args[1] == L'2' ? 2 : 1;
  HANDLE raised = OpenEventW(EVENT_MODIFY_STATE, FALSE, args + 3);
  if (raised == nullptr) ExitProcess(kBadArguments);

  if (StopSignalled()) ExitProcess(kFlagUpTooEarly);
  if (!InstallStopSignalHandlers().ok()) ExitProcess(kCannotInstall);
  if (StopSignalled()) ExitProcess(kFlagUpTooEarly);
  // Group 0: every process of this console, which is this one alone.
  if (GenerateConsoleCtrlEvent(event, 0) == 0) ExitProcess(kCannotRaise);
  if (!AwaitFlag()) ExitProcess(kFlagNeverCame);
  SetEvent(raised);
  if (times == 1) {
    ResetStopSignalForTests();
    ExitProcess(StopSignalled() ? kFlagStuck : kStoppedCleanly);
  }

  // A second event ends the program at once.
  if (GenerateConsoleCtrlEvent(event, 0) == 0) ExitProcess(kCannotRaise);
  Sleep(30000);
  ExitProcess(kSurvivedSecondEvent);
}

// Before the tests start: the child's part when this program was started as the child.
[[maybe_unused]] const bool kIsChild = [] {
  if (const wchar_t* flag = std::wcsstr(GetCommandLineW(), kChildFlag))
    RunChild(flag + std::wcslen(kChildFlag));
  return false;
}();

struct Child {
  DWORD exit_code = 0;
  bool flag_raised = false;  // the child set the event: its flag came up
};

// Runs this program as the child with `args`, in a console of its own that nobody sees.
Child RunAsChild(const std::wstring& args) {
  Child child;
  static int serial = 0;
  const std::wstring event_name =
      L"cimport-stop-signal-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
  HANDLE raised = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  EXPECT_NE(raised, nullptr) << GetLastError();
  if (raised == nullptr) return child;

  wchar_t program[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  EXPECT_TRUE(n > 0 && n < MAX_PATH * 4);
  std::wstring command = L"\"" + std::wstring(program, n) + L"\" " + kChildFlag + args + L":" + event_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A new console without a window.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &startup, &process) == 0) {
    ADD_FAILURE() << "cannot start the child: error " << GetLastError();
    CloseHandle(raised);
    return child;
  }
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end";
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &child.exit_code);
  child.flag_raised = WaitForSingleObject(raised, 0) == WAIT_OBJECT_0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(raised);
  return child;
}

// Wine's consoles raise Ctrl+C but no Ctrl+Break for a program.
using testing::UnderWine;

struct EventCase {
  const char* name;
  const wchar_t* code;  // as the child's arguments name it
};

class StopSignalTest : public ::testing::TestWithParam<EventCase> {
 protected:
  // The child's run with this event raised `times` times; skips the test where the system cannot raise it.
  Child Run(int times) {
    const Child child = RunAsChild(std::wstring(GetParam().code) + std::to_wstring(times));
    if (child.exit_code == kCannotRaise && UnderWine()) skipped_ = true;
    return child;
  }
  bool skipped_ = false;
};

// Taken as handled: the program goes on, to end by itself once the run has stopped.
TEST_P(StopSignalTest, RaisesTheFlagAndIsTakenAsHandled) {
  const Child child = Run(1);
  if (skipped_) GTEST_SKIP() << "Wine cannot raise " << GetParam().name << " on a console";
  EXPECT_EQ(child.exit_code, kStoppedCleanly);
  EXPECT_TRUE(child.flag_raised);
}

TEST_P(StopSignalTest, ASecondOneEndsTheProgram) {
  const Child child = Run(2);
  if (skipped_) GTEST_SKIP() << "Wine cannot raise " << GetParam().name << " on a console";
  EXPECT_TRUE(child.flag_raised) << "exit code " << child.exit_code;
  // Ended by the console, not by any way of the child's own.
  for (DWORD own = kStoppedCleanly; own <= kBadArguments; ++own) EXPECT_NE(child.exit_code, own);
  EXPECT_NE(child.exit_code, STILL_ACTIVE);
}

INSTANTIATE_TEST_SUITE_P(Events, StopSignalTest,
                         ::testing::Values(EventCase{"Ctrl+C", L"C"}, EventCase{"Ctrl+Break", L"B"}),
                         [](const auto& info) {
                           return std::string(info.param.code[0] == L'C' ? "CtrlC" : "CtrlBreak");
                         });

}  // namespace
}  // namespace cimport

#include "app/win32/window_main_win32.h"

#include <objbase.h>
#include <windows.h>

#include "app/win32/form_window_win32.h"
#include "config/settings.h"
#include "context/audit_log.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::app::win32 {
namespace {

// The folder given with --start-folder DIR or --start-folder=DIR, made absolute, or empty.
std::string StartFolderArgument(const std::vector<std::string>& args) {
  const std::string option = "--start-folder";
  std::string folder;
  if (args.size() == 2 && args[0] == option) folder = args[1];
  if (args.size() == 1 && args[0].rfind(option + "=", 0) == 0) folder = args[0].substr(option.size() + 1);
  if (folder.empty()) return {};
  const std::wstring wide = Wide(folder);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return folder;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(got);
  return Narrow(full);
}

// Whether the console is this program's alone: Windows made it for a program started from the desktop.
bool OwnsItsConsole() {
  DWORD processes[2];
  return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

std::optional<int> RunWindow(const std::vector<std::string>& args, const std::string& system_ini_folder) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto store = config::Settings::OpenUserStore();
  config::Settings settings(store.get());

  WindowServices services;
  services.dialogs = PlatformDialogs();
  services.settings = &settings;
  services.run = {DefaultFileSystem(), SystemClock(), context::HostDateTimeFormat()};
  services.system_ini_folder = system_ini_folder;
  services.start_folder = StartFolderArgument(args);

  std::optional<int> status;
  {
    FormWindow window(services);
    if (window.hwnd() != nullptr) {
      // Started by a double-click, the program has a console of its own that nobody reads: let it go.
      if (OwnsItsConsole()) {
        ShowWindow(GetConsoleWindow(), SW_HIDE);
        FreeConsole();
      }
      window.LoadAndShow();
      status = FormWindow::MessageLoop();
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}

}  // namespace cimport::app::win32

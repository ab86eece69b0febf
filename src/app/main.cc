#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_options.h"
#include "app/connect_from_settings.h"
#include "config/ini_reader.h"
#include "config/settings.h"
#include "context/audit_log.h"
#include "util/arguments.h"
#include "util/stop_signal.h"

#ifdef CIMPORT_WITH_WINDOW
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "app/file_dialog.h"
#include "app/frm_mervane.h"
#include "app/message_service.h"
#endif
#ifdef CIMPORT_WITH_WIN32_WINDOW
#include "app/win32/window_main_win32.h"
#endif

namespace {

#ifdef CIMPORT_WITH_WINDOW
// The folder given with --start-folder DIR or --start-folder=DIR, or empty. The command line has already
// told these arguments apart from its own (WantsCommandLine).
std::string StartFolderArgument(const std::vector<std::string>& args) {
  const std::string option = "--start-folder";
  if (args.size() == 2 && args[0] == option) return args[1];
  if (args.size() == 1 && args[0].rfind(option + "=", 0) == 0) return args[0].substr(option.size() + 1);
  return {};
}

// Whether a window can be shown: a display to show it on, or a Qt platform chosen explicitly (offscreen).
bool HaveDisplay() {
#if defined(__linux__)
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#else
  return true;
#endif
}

// Shows the import window and returns when it has closed.
int RunWindow(int argc, char** argv, const std::vector<std::string>& args) {
  if (!HaveDisplay()) {
    std::cerr
        << "complaint-import: there is no display to show the window on; the command line works without "
           "one (complaint-import --help)\n";
    return cimport::app::kExitUsage;
  }
  QApplication app(argc, argv);
  // Ties the window to the installed menu entry and icon (a Wayland desktop matches the entry by this name;
  // on X11 the icon comes from the window). Not installed, the theme has no such icon and nothing changes.
  QGuiApplication::setDesktopFileName(QStringLiteral("complaint-import"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("complaint-import")));
  auto store = cimport::config::Settings::OpenUserStore();
  cimport::config::Settings settings(store.get());

  cimport::app::WindowServices services;
  services.messages = cimport::app::PlatformMessageBoxes();
  services.dialog = cimport::app::PlatformFileDialog();
  services.settings = &settings;
  services.run = {cimport::DefaultFileSystem(), cimport::SystemClock(),
                  cimport::context::HostDateTimeFormat()};
  services.system_ini_folder = CIMPORT_SYSTEM_INI_DIR;
  if (std::string folder = StartFolderArgument(args); !folder.empty()) {
    services.start_folder =
        QDir::toNativeSeparators(QDir(QString::fromStdString(folder)).absolutePath()).toStdString();
  }

  cimport::app::FrmMervane window(services);
  window.show();
  return app.exec();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = cimport::ProcessArguments(argc, argv);
  if (cimport::app::WantsCommandLine(args)) {
    auto store = cimport::config::Settings::OpenUserStore();
    cimport::config::Settings settings(store.get());

    cimport::app::CliEnvironment env;
    env.services = {cimport::DefaultFileSystem(), cimport::SystemClock(),
                    cimport::context::HostDateTimeFormat()};
    env.terminal = cimport::app::ProcessTerminal();
    cimport::Result<std::string> folder = cimport::config::ProgramFolder();
    env.connect = cimport::app::ConnectFromSettings(*cimport::DefaultFileSystem(), settings,
                                                    folder.ok() ? *folder : std::string());
    // Ctrl+C or a terminate signal stops the run at the next row; a second one ends the program. The window
    // has its own way to stop (a close or Esc) and keeps the default actions.
    if (cimport::Status s = cimport::InstallStopSignalHandlers(); !s.ok()) {
      std::cerr << "complaint-import: " << s.message() << '\n';
    }
    return cimport::app::RunCommandLine(args, std::cout, std::cerr, env);
  }
#ifdef CIMPORT_WITH_WINDOW
  return RunWindow(argc, argv, args);
#elif defined(CIMPORT_WITH_WIN32_WINDOW)
  // The native window; where none can be made (no desktop), the usage as without one.
  if (std::optional<int> ended = cimport::app::win32::RunWindow(args, CIMPORT_SYSTEM_INI_DIR)) return *ended;
  std::cout << cimport::app::UsageText();
  return cimport::app::kExitUsage;
#else
  // Built without the window: say how to use the command line.
  std::cout << cimport::app::UsageText();
  return cimport::app::kExitUsage;
#endif
}

#include <QSettings>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "config/settings.h"
#include "run/audit_log.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto store = cimport::config::Settings::OpenUserStore();
  cimport::config::Settings settings(store.get());

  cimport::app::CliEnvironment env;
  env.services = {cimport::DefaultFileSystem(), cimport::SystemClock(), cimport::run::HostDateTimeFormat()};
  env.terminal = cimport::app::ProcessTerminal();
  env.connect = settings.ConnectString();

  if (cimport::app::WantsCommandLine(args)) return cimport::app::RunCommandLine(args, std::cout, std::cerr, env);
  // The window comes with the GUI front end; without it, say how to use the command line.
  std::cout << cimport::app::UsageText();
  return cimport::app::kExitUsage;
}

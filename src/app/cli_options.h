#pragma once

#include <string>
#include <vector>

namespace cimport::app {

// The command line's options as given.
struct CliOptions {
  std::string source, target, from, to, user;
  bool update = false, yes = false, verbose = false, json = false, help = false, version = false;
  bool check = false, force = false, self_test = false;
  std::string list_accounts, list_users, undo, list_backups;
  std::string odbc_driver, jet_driver, odbc_connect;
};

// Reads `args` (without the program name) into `options`; an error text when they are not usable, else empty.
std::string ParseOptions(const std::vector<std::string>& args, CliOptions* options);

// True when `args` (without the program name) ask for the command line rather than the window.
bool WantsCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

}  // namespace cimport::app

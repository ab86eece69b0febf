#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/engine.h"
#include "run/driver.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::app {

// Exit statuses of the command line.
enum ExitCode : int {
  kExitCompleted = 0,  // the run ended with "Import Completed"
  kExitCancelled = 1,  // a step failed and the run was cancelled
  kExitUsage = 2,      // bad usage, or the databases could not be backed up or opened; nothing imported
  kExitDeclined = 3,   // a confirmation was answered No
  kExitStopped = 4,    // an interrupt or terminate signal stopped the run; what was committed stays
};

// The terminal the command line talks to; tests replace it.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Whether standard input and standard error are terminals.
  virtual bool InputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;
  // Reads one answer line from the terminal; false at the end of input.
  virtual bool ReadLine(std::string* line) = 0;
  // The width of the terminal in columns.
  virtual int Columns() = 0;
};

Terminal* ProcessTerminal();

// What the command line needs of the machine and of the program's settings.
struct CliEnvironment {
  run::RunServices services;
  Terminal* terminal = nullptr;
  db::ConnectOptions
      connect;  // the connect string with the database password (never printed), and the engines
};

// How the databases are reached by the settings: the connect string with the password, the ODBC drivers
// (jetOdbcDriver, odbcDriver), and the letter-case module. The module is the one beside the program in
// `program_folder` (a build folder, the Windows zip), else that of an installed program in its library folder
// (CIMPORT_INSTALLED_MODULE_DIR, relative to the program's folder), else the one beside it all the same
// (whose absence an opening through ODBC then reports).
db::ConnectOptions ConnectFromSettings(FileSystem& fs, const config::Settings& settings,
                                       const std::string& program_folder);

// True when `args` (without the program name) ask for the command line rather than the window.
bool WantsCommandLine(const std::vector<std::string>& args);

// Runs the command line: message texts go to `out`, one per line; progress, prompts and errors to `err`.
// Returns the exit status. A run stops at the next row once StopSignalled() (util/stop_signal.h) is true;
// installing the handlers is the caller's business.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const CliEnvironment& env);

// The text of --help.
std::string UsageText();

}  // namespace cimport::app

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/terminal.h"
#include "db/engine.h"
#include "run/driver.h"

namespace cimport::app {

// Exit statuses of the command line.
enum ExitCode : int {
  kExitCompleted = 0,  // the run ended with "Import Completed"
  kExitCancelled = 1,  // a step failed and the run was cancelled
  kExitUsage = 2,      // bad usage, or the databases could not be backed up or opened; nothing imported
  kExitDeclined = 3,   // a confirmation was answered No
  kExitStopped = 4,    // an interrupt or terminate signal stopped the run; what was committed stays
};

// What the command line needs of the machine and of the program's settings.
struct CliEnvironment {
  run::RunServices services;
  Terminal* terminal = nullptr;
  db::ConnectOptions
      connect;  // the connect string with the database password (never printed), and the engines
};

// Runs the command line: message texts go to `out`, one per line (to `err` with --json, which puts its
// document alone on `out`); progress, prompts and errors to `err`.
// Returns the exit status. A run stops at the next row once StopSignalled() (util/stop_signal.h) is true;
// installing the handlers is the caller's business.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const CliEnvironment& env);

}  // namespace cimport::app

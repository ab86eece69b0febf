#pragma once

#include <iosfwd>
#include <string>

#include "app/cli.h"
#include "app/cli_options.h"

namespace cimport::app {

// The command line's commands, each on options RunCommandLine has checked, returning the exit status. What
// a command finds goes to `out`, its errors to `err`.

// An import: the messages one per line on `out`; with --json the JSON document alone is on `out`, and the
// messages go to `err`.
int ImportFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                          const CliEnvironment& env);

// --check: the run as it would go, on working copies, with nothing written; its findings as the import's
// messages are.
int CheckFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                         const CliEnvironment& env);

// --undo BACKUP: the target put back as it was when the backup was made; the report on `out`.
int UndoFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err, const CliEnvironment& env);

// --list-backups TGT: each backup with its date, whether it has a manifest, and the runs that followed.
int ListBackupsFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                               const CliEnvironment& env);

// --list-accounts DB, --list-users DB: the active accounts or users of `path`, one per line.
int ListFromDatabase(const std::string& path, bool users, std::ostream& out, std::ostream& err,
                     const CliEnvironment& env);

// --self-test: the runs through a driver on scratch sample databases, compared with the built-in engine's; a
// table of the steps, then the verdict.
int SelfTestFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                            const CliEnvironment& env);

}  // namespace cimport::app

#pragma once

#include <string>

#include "context/audit_log.h"
#include "context/operator.h"
#include "db/database.h"
#include "db/open_db.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::run {

// How a run ended.
enum class RunOutcome {
  kCompleted,   // every step succeeded: "Import Completed"
  kDeclined,    // a confirmation was answered No; nothing was done
  kNotStarted,  // no databases open, or an empty account or user text; nothing was done
  kCancelled,   // the preparation, the audit file or a step failed; what was written before stays
  kStopped,     // the operator asked the run to stop; what was committed before the stop stays
};

// The databases a run works on, as the last opening left them. Not owned.
struct OpenDatabases {
  db::Database* dbSource = nullptr;
  db::Database* dbTarget = nullptr;
  // The backup the opening made of the target; target files a run replaces are kept beside it.
  std::string backupFile;
  // The folders whose ScanDocs, Photos and Notes the run copies between and whose source folder gets the
  // audit file, ending in a separator; empty means the folder of the database file (a check runs on copies
  // of the databases but looks at the real folders).
  std::string sourceFolder;
  std::string targetFolder;
  // How the databases were opened; a check opens its working copies of them the same way.
  db::ConnectOptions connect;
};

// The databases and backup of an opening, for a run or a check.
OpenDatabases OpenedForRun(const db::OpenedDatabases& opened);

// What a run needs of the machine. Not owned; each must outlive the run.
struct RunServices {
  FileSystem* fs = nullptr;
  Clock* clock = nullptr;
  context::DateTimeFormat* format = nullptr;
};

// The handler of "Go Ahead and Import": asks the two confirmations, prepares the run's tables, opens the
// audit file beside the source database and runs every step in its fixed order, ending at the first step that
// fails.
//
// `op.StopRequested()` is asked before every step (and, by the steps, before every row). Once it is true the
// run ends as stopped: the rows committed so far and their audit lines stay, the step under way writes its
// closing line, and the audit file gets "Import Stopped by the context::Operator" and is closed. A stop
// before the audit file is open ends with the message only, nothing written.
RunOutcome cmdImport(const OpenDatabases& open, context::Operator& op, const RunServices& services);

// The folder kept beside a target backup for the target files a run replaces, ending in a separator.
std::string ReplacedFilesFolder(const std::string& backupFile);

}  // namespace cimport::run

#pragma once

#include <string>
#include <vector>

#include "context/audit_log.h"
#include "context/operator.h"
#include "context/run_report.h"
#include "db/database.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::context {

// What every step of one run shares: the two open databases, their folders, the operator, the audit file and
// the stamps of the run. Owned by the driver for the length of one run; every pointer outlives it.
struct RunContext {
  db::Database* dbSource = nullptr;
  db::Database* dbTarget = nullptr;
  // Folders of the two database files, ending in a separator.
  std::string impFilePath;
  std::string targetFilePath;
  // Where target files that a run replaces are kept, ending in a separator (beside the target's backup).
  std::string replacedFilesFolder;

  Operator* op = nullptr;
  AuditLog* audit = nullptr;
  FileSystem* fs = nullptr;
  Clock* clock = nullptr;
  // The folders the run's file copies reach, held open for the run; null: each copy opens its own.
  FolderCache* folders = nullptr;
  // How many threads a step may copy its files on beside its rows, where the file system lets copies
  // overlap; 0: each file is copied in its turn.
  int copy_threads = 2;

  // The stamps of the run, set by the account set-up.
  std::string CretDate;
  std::string LUseDate;
  std::string LastUser;

  // The row the step under way is at, as its progress shows it (a key, reference or name); empty before its
  // first row.
  std::string current_row;

  // What each step did so far, in the driver's order; the step under way is the last.
  std::vector<StepCounts> counts;
  // The counts of the step under way (a scratch entry before the first step).
  StepCounts& step_counts() {
    if (counts.empty()) counts.emplace_back();
    return counts.back();
  }
};

// The date text of a day: day, month and year as eight digits, "ddmmyyyy".
std::string DateText(const LocalDateTime& when);

}  // namespace cimport::context

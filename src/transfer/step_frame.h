#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "db/database.h"
#include "run/audit_log.h"
#include "run/run_context.h"
#include "util/status.h"

namespace cimport::transfer {

// Groups the rows a step writes to one database into transactions, for speed, while keeping the step's
// promise: a row is in the database once its Update returned, and the audit file names it only once it is
// committed.
//
// Call BeginRow before a row is written and RowWritten(line) after it, with the row's audit line; Finish
// before any other audit line is written, at the end of the step and in its error trap. Finish commits what
// was written and then writes the held lines; a group that the engine rolled back by itself (a full disk)
// drops them.
class RowGroup {
 public:
  // A group ends after `rows_per_group` rows or when it has been open for `max_open`, whichever comes first:
  // large groups keep commits (each a rewrite of every page the group touched) rare on large accounts, and the
  // time bound keeps the audit file close behind the rows.
  RowGroup(db::Database& db, run::AuditLog& audit, int rows_per_group = 50000,
           std::chrono::milliseconds max_open = std::chrono::milliseconds(3000));
  ~RowGroup();
  RowGroup(const RowGroup&) = delete;
  RowGroup& operator=(const RowGroup&) = delete;

  cimport::Status BeginRow();
  cimport::Status RowWritten(std::string_view audit_line);
  // After a row that has no audit line of its own was written.
  cimport::Status RowDone();
  cimport::Status Finish();

 private:
  db::Database& db_;
  run::AuditLog& audit_;
  int rows_per_group_;
  std::chrono::milliseconds max_open_;
  bool open_ = false;
  int rows_ = 0;
  std::chrono::steady_clock::time_point opened_at_;
};

// The error trap of a transfer step. Runs `body`, which sets `result` true at its very end. When `body`
// returns an error, `group` (may be null) is finished, then the audit lines "Error Occured: " + the
// description and `closing_line` are written. Returns `result` as it then stands: false, unless the error
// came after it was set.
bool RunTrapped(run::RunContext& ctx, RowGroup* group, const std::string& closing_line,
                const std::function<cimport::Status(bool& result)>& body);

}  // namespace cimport::transfer

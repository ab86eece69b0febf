#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "context/audit_log.h"
#include "context/run_context.h"
#include "db/database.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::transfer {

// Groups the rows a step writes to one database into transactions, for speed, while keeping the step's
// promise: a row is in the database once its Update returned, and the audit file names it only once it is
// committed.
//
// Call BeginRow before a row is written and RowWritten(line) after it, with the row's audit line; Finish
// before any other audit line is written, at the end of the step and in its error trap. Finish commits what
// was written and then writes the held lines; a group that the engine rolled back by itself (a full disk) or
// whose commit failed drops them and undoes the files its rows placed.
class RowGroup {
 public:
  // A group ends after `rows_per_group` rows (0: as many as the engine's transactions hold,
  // db.RowsPerGroup()) or when it has been open for `max_open`, whichever comes first: large groups keep
  // commits (each a rewrite of every page the group touched) rare on large accounts, and the time bound keeps
  // the audit file close behind the rows. It also ends once what it holds until its commit (its audit lines
  // and what undoes its files) reaches `max_held_bytes`, so that memory stays flat however fast rows come.
  RowGroup(db::Database& db, context::AuditLog& audit, int rows_per_group = 0,
           std::chrono::milliseconds max_open = std::chrono::milliseconds(3000),
           std::size_t max_held_bytes = std::size_t{2} << 20);
  ~RowGroup();
  RowGroup(const RowGroup&) = delete;
  RowGroup& operator=(const RowGroup&) = delete;

  Status BeginRow();
  // Records a file the row under way placed in the target: if the group's rows are lost, the file is removed
  // again through `fs` (and the file it replaced put back), so files and rows agree. `fs` must outlive the
  // group.
  void FilePlaced(FileSystem& fs, const PlacedFile& placed);
  // An audit line about the row under way, written before its own line and, like it, only once committed.
  void Note(std::string_view line);
  Status RowWritten(std::string_view audit_line);
  // After a row that has no audit line of its own was written.
  Status RowDone();
  Status Finish();

 private:
  // Undoes the files of a group whose rows were lost; `why` is the loss, which the result carries.
  Status UndoFiles(Status why);

  db::Database& db_;
  context::AuditLog& audit_;
  int rows_per_group_;
  std::chrono::milliseconds max_open_;
  std::size_t max_held_bytes_;
  std::size_t held_bytes_ = 0;
  bool open_ = false;
  int rows_ = 0;
  std::chrono::steady_clock::time_point opened_at_;
  // What undoes one placed file, kept small: a group can place tens of thousands of files.
  struct Placed {
    std::size_t folders;    // index into folders_
    std::string name;       // the file in its folder
    std::string kept_name;  // what the file it replaced is called in the kept folder; empty for none
    FileId written;
  };
  FileSystem* fs_ = nullptr;
  std::vector<std::pair<Beneath, Beneath>> folders_;  // the target and kept folders the group's files went to
  std::vector<Placed> placed_;                        // files the open group placed, in order
};

// The stopped status when the operator has asked the run to stop, else ok. The row loops ask it before each
// row, so a run stops between two rows, never inside one.
Status CheckStop(context::RunContext& ctx);

// The error trap of a transfer step. Runs `body`, which sets `result` true at its very end. When `body`
// returns an error, `group` (may be null) is finished, then the audit lines "Error Occured: " + the
// description and `closing_line` are written. Returns ok when `result` is then set (an error that came after
// it was set ends the step all the same), else the error: the step's cause, as its "Error Occured: " line
// says.
//
// When `body` returns the stopped status (CheckStop), the group is finished (its rows committed and their
// audit lines written), only `closing_line` is written and the result is the stopped status; when the group
// cannot be finished, its error.
Status RunTrapped(context::RunContext& ctx, RowGroup* group, const std::string& closing_line,
                  const std::function<Status(bool& result)>& body);

}  // namespace cimport::transfer

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "db/database.h"
#include "transfer/step_frame.h"

namespace cimport::transfer {

// A query text of the dialect and its parameters.
struct Query {
  std::string sql;
  std::vector<db::Value> params;
};

// The columns every written row gets from the run.
struct Stamp {
  bool LUseDate = true;
  bool LastUser = true;
  bool Account = true;  // the target account box's text as typed
};

// The copy of every column by name from a source row into a target row, and the stamp. The column mapping is
// worked out on the first row and reused, so the per-row path does no name lookups; every later pair must
// have the same columns as the first.
class ColumnCopier {
 public:
  explicit ColumnCopier(Stamp stamp) : stamp_(stamp) {}

  // Sets each target column to the source column of the same name (the item-not-found error, naming the
  // column, when the source lacks one), then the stamp.
  Status Copy(const db::Recordset& source, db::Recordset& target, const context::RunContext& ctx);

 private:
  Status Prepare(const db::Recordset& source, const db::Recordset& target);

  Stamp stamp_;
  bool prepared_ = false;
  std::vector<int> source_of_;  // per target ordinal
  int LUseDate_ = -1, LastUser_ = -1, Account_ = -1;
};

// What one step's row loop does differently from the others.
struct RowTransfer {
  // The rows walked, open and standing on the first; every row is handled completely before the next is read.
  db::Recordset* walk = nullptr;
  long total_rows = 0;  // for the progress display
  // New rows are added through this recordset when no match is looked up; null when every row is matched.
  db::Recordset* base_target = nullptr;

  // Progress text of a walked row: the prefix and the walked row's column at this ordinal, taken as text.
  std::string progress_prefix;
  int progress_ordinal = 0;

  // The row to copy for a walked row; when null the walked row itself is copied. Leaving `row` null skips the
  // walked row: nothing is written and no audit line is written.
  std::function<Status(db::Recordset& walked, std::unique_ptr<db::Recordset>* holder, db::Recordset** row)>
      source_row;

  // The target match for a row. With `match_always` false it is looked up only while "Check For Updates" is
  // ticked, read anew for every row. The first matched row is changed; with no match a new row is added
  // through it.
  std::function<Status(db::Recordset& walked, db::Recordset& source, Query* match)> match;
  bool match_always = false;

  Stamp stamp;
  // The row's audit line, written once the row is committed.
  std::function<Status(db::Recordset& walked, db::Recordset& source, std::string* line)> audit_line;
  // Runs after the row is written and before its audit line (the file copies), in the row's group.
  std::function<Status(db::Recordset& source, RowGroup& group)> after_write;
  // Runs once the rows end, whether they all went well or not, before the group's last rows are committed
  // (the copies made ahead of rows never reached are taken back); its failure is the step's.
  std::function<Status()> after_rows;
};

// A step that copies the source account's rows of one table: its texts, its two queries and its part of the
// row loop. The frame is shared: entry line; "Getting Target Recordset" and the target query (the rows new
// rows are added through); "Getting Source Recordset" and the source query; the no-records ending; the rows;
// the closing line; all inside the step's error trap.
struct TableStep {
  std::string entry_line;
  std::string closing_line;
  Query target;
  Query source;
  std::function<Status(context::AuditLog& audit)> no_records;
  // Fills in the step's own parts of the row loop; `source` stands on its first row.
  std::function<Status(db::Recordset& source, RowTransfer& t)> configure;
};

Status RunTableStep(context::RunContext& ctx, const TableStep& step);

// Walks `t.walk` to its end, writing one target row per walked row through `group`.
Status RunRows(context::RunContext& ctx, RowGroup& group, RowTransfer& t);

// A column value taken as text; Null gives the invalid-use-of-Null error naming the column.
Status ValueText(const db::Recordset& rs, int ordinal, std::string* out);
Status ValueText(const db::Recordset& rs, std::string_view column, std::string* out);

// The rows `q` selects, for a progress display; 0 when they cannot be counted.
long CountForProgress(db::Database& db, const Query& q);

// Opens `q` on `db`.
Result<std::unique_ptr<db::Recordset>> OpenQuery(db::Database& db, const Query& q);

}  // namespace cimport::transfer

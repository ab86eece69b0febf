#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/value.h"
#include "util/result.h"
#include "util/status.h"

namespace cimport::db {

// The rows a query selected, walked forward, and the means to add or change rows of the table it selects
// from.
//
// A recordset is owned by its caller and must be closed or destroyed before the Database that opened it is
// closed. On opening it stands on the first selected row when there is one. Reading a value reads the current
// row; between AddNew or Edit and Update (or CancelUpdate) it reads the row being written instead.
//
// Column names are looked up without regard to letter case, as the complaint databases' own engine does. Look
// a name up once with FieldIndex and use the ordinal on the per-row path.
class Recordset {
 public:
  virtual ~Recordset() = default;

  // Zero exactly when the query selected nothing; otherwise the number of rows reached so far (at least one).
  virtual long RecordCount() const = 0;
  // True when there is no current row: nothing was selected, or the walk went past the last row.
  virtual bool Eof() const = 0;
  // Stands on the first selected row; the no-current-row error when nothing was selected.
  virtual Status MoveFirst() = 0;
  // Steps to the next row; past the last one Eof() becomes true. The no-current-row error at Eof().
  virtual Status MoveNext() = 0;

  // The columns, in the query's order, ordinals from 0.
  virtual int FieldCount() const = 0;
  virtual const std::string& FieldName(int ordinal) const = 0;
  // The ordinal of the column `name`, or nullopt.
  virtual std::optional<int> FieldIndex(std::string_view name) const = 0;
  // The ordinal of `name`; the item-not-found error, naming the column and the table, when it is absent.
  Result<int> FieldOrdinal(std::string_view name) const;

  // The value of a column of the current row (or of the row being written).
  virtual Status GetValue(int ordinal, Value* out) const = 0;
  Status GetValue(std::string_view name, Value* out) const;

  // Starts a new row holding the table's defaults.
  virtual Status AddNew() = 0;
  // Starts a change of the current row.
  virtual Status Edit() = 0;
  // Sets a column of the row being written; only between AddNew or Edit and Update.
  virtual Status SetValue(int ordinal, Value value) = 0;
  Status SetValue(std::string_view name, Value value);
  // Writes the row started by AddNew or Edit. A refused write leaves the row unwritten and ends the change.
  virtual Status Update() = 0;
  // Abandons the row started by AddNew or Edit.
  virtual void CancelUpdate() = 0;

  // The table rows are written to, for error texts; empty when the recordset cannot write.
  virtual const std::string& TableName() const = 0;

  // Releases the rows. Further calls fail with the no-current-row error.
  virtual void Close() = 0;
};

}  // namespace cimport::db

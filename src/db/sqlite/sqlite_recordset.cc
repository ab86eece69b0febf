/*
 * Walks the rows of a prepared SQLite statement and writes single rows back by rowid. Start binds
 * the parameters and steps to the first row; each move steps further through Stepped, which keeps
 * on_row_ and count_. AddNew or Edit fills a buffer, SetValue changes it and marks columns dirty,
 * and Update sends just the dirty columns, with SQL cached in the shape that recordsets of the
 * same query share. The statement itself is not rerun after a write, so the buffer stands in for
 * an edited row until the next move.
 */
#include "db/sqlite/sqlite_recordset.h"

#include "db/dialect/sqlite_dialect.h"

namespace cimport::db::sqlite {

using dialect::QuoteSqliteIdentifier;

// Members initialize in the order of their declaration, and several read shape_, so it has to be
// declared ahead of them.
SqliteRecordset::SqliteRecordset(std::shared_ptr<Connection> conn, std::shared_ptr<Connection::Shape> shape,
                                 std::string sql, std::vector<Value> params, StmtPtr stmt)
    : conn_(std::move(conn)),
      shape_(std::move(shape)),
      query_(shape_->query),
      sql_(std::move(sql)),
      params_(std::move(params)),
      stmt_(std::move(stmt)),
      visible_(shape_->visible),
      names_(shape_->names),
      origins_(shape_->origins) {}

SqliteRecordset::~SqliteRecordset() { Close(); }

Status SqliteRecordset::Start() {
  CIMPORT_RETURN_IF_ERROR(conn_->Bind(stmt_.get(), params_));
  return Stepped(sqlite3_step(stmt_.get()));
}

// A count_ of 0 means the query gave no row, and 1 while on a row means the first is already
// current, so neither reruns the query. Otherwise the reset starts it again with its bindings
// kept, and the rows may differ from the first pass.
Status SqliteRecordset::MoveFirst() {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  EndChange();
  if (count_ == 0) return NoCurrentRow();
  if (on_row_ && count_ == 1) return Status::OK();
  sqlite3_reset(stmt_.get());
  count_ = 0;
  return Stepped(sqlite3_step(stmt_.get()));
}

Status SqliteRecordset::MoveNext() {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  EndChange();
  // Stepping a finished statement again would make SQLite restart the query from its first row, so
  // a move past the end stops here.
  if (!on_row_) return NoCurrentRow();
  return Stepped(sqlite3_step(stmt_.get()));
}

const std::string& SqliteRecordset::FieldName(int ordinal) const {
  return names_.at(static_cast<std::size_t>(ordinal));
}

std::optional<int> SqliteRecordset::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (EqualsNoCase(names_[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

Status SqliteRecordset::GetValue(int ordinal, Value* out) const {
  if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
  // While a row is being added or edited, and after an edit is written, values come from the
  // buffer; otherwise they come from the statement's current row.
  if (mode_ != Mode::kNone || has_written_row_) {
    *out = buffer_[static_cast<std::size_t>(ordinal)];
    return Status::OK();
  }
  if (!on_row_) return NoCurrentRow();
  *out = Connection::ColumnValue(stmt_.get(), ordinal);
  return Status::OK();
}

Status SqliteRecordset::AddNew() {
  CIMPORT_RETURN_IF_ERROR(CheckWritable());
  Result<const std::vector<Value>*> defaults = conn_->Defaults(*shape_);
  if (!defaults.ok()) return defaults.status();
  // The defaults are there to be read back; none is marked dirty, so Update leaves untouched
  // columns to SQLite's own defaults.
  buffer_ = **defaults;
  dirty_.assign(static_cast<std::size_t>(visible_), false);
  mode_ = Mode::kAdding;
  has_written_row_ = false;
  return Status::OK();
}

Status SqliteRecordset::Edit() {
  CIMPORT_RETURN_IF_ERROR(CheckWritable());
  if (!on_row_) return NoCurrentRow();
  // After an earlier Update of this row the buffer already holds its newer values, which a fresh
  // copy from the statement would overwrite.
  if (!has_written_row_) {
    buffer_.clear();
    for (int i = 0; i < visible_; ++i) buffer_.push_back(Connection::ColumnValue(stmt_.get(), i));
  }
  // The rowid is the hidden column right after the visible ones: with three visible columns it is
  // column 3. CheckWritable has made sure that the query selects it.
  edit_rowid_ = sqlite3_column_int64(stmt_.get(), visible_);
  dirty_.assign(static_cast<std::size_t>(visible_), false);
  mode_ = Mode::kEditing;
  return Status::OK();
}

Status SqliteRecordset::SetValue(int ordinal, Value value) {
  if (mode_ == Mode::kNone) {
    return Status::Engine("Update or CancelUpdate without AddNew or Edit: no row of " + TableText() +
                          " is being written");
  }
  if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
  // An empty origin means there is no table column to write to, as WriteSql takes its column names
  // from origins_.
  if (origins_[static_cast<std::size_t>(ordinal)].empty()) {
    return Status::Engine("column " + names_[static_cast<std::size_t>(ordinal)] + " of " + TableText() +
                          " cannot be written");
  }
  buffer_[static_cast<std::size_t>(ordinal)] = std::move(value);
  dirty_[static_cast<std::size_t>(ordinal)] = true;
  return Status::OK();
}

// Ends the add or edit whatever the outcome, so a retry needs AddNew or Edit again. An edit with
// nothing dirty succeeds without touching the database, while an add with nothing dirty still
// inserts a row.
Status SqliteRecordset::Update() {
  if (mode_ == Mode::kNone) {
    return Status::Engine("Update without AddNew or Edit: no row of " + TableText() + " is being written");
  }
  const bool adding = mode_ == Mode::kAdding;
  mode_ = Mode::kNone;
  std::vector<Value> params;
  for (int i = 0; i < visible_; ++i) {
    if (!dirty_[static_cast<std::size_t>(i)]) continue;
    params.push_back(adding ? std::move(buffer_[static_cast<std::size_t>(i)])
                            : buffer_[static_cast<std::size_t>(i)]);
  }
  if (!adding) {
    has_written_row_ = true;  // the current row now reads as written
    if (params.empty()) return Status::OK();
    // Goes last because the UPDATE's final placeholder is the one for _rowid_.
    params.push_back(Value::Integer(edit_rowid_));
  }
  Status s = conn_->Run(WriteSql(adding), params, "writing a row of table " + query_.table);
  if (!s.ok()) has_written_row_ = false;
  // sqlite3_changes leaves out rows changed by triggers, so an edit that found its row gives
  // exactly 1, and 0 means the rowid is gone.
  if (s.ok() && !adding && sqlite3_changes(conn_->handle()) != 1) {
    has_written_row_ = false;
    return Status::Engine("the row of table " + query_.table + " being changed no longer exists (database " +
                          conn_->path() + ")");
  }
  return s;
}

// Gives the statement back under sql_, the text it was acquired with. An empty stmt_ is the mark
// of a closed recordset, so a second call releases nothing.
void SqliteRecordset::Close() {
  if (stmt_) conn_->Release(sql_, std::move(stmt_));
  on_row_ = false;
  mode_ = Mode::kNone;
}

// Cached by the pattern of dirty columns, in ordinal order to match the parameters Update
// collects. With columns a, b, c and the last two dirty, an edit gives UPDATE t SET b=?,c=? WHERE
// _rowid_=?, identifier quoting aside.
const std::string& SqliteRecordset::WriteSql(bool adding) {
  std::string& sql = shape_->writes[adding ? 0 : 1][dirty_];
  if (!sql.empty()) return sql;
  std::string cols, marks;
  for (int i = 0; i < visible_; ++i) {
    if (!dirty_[static_cast<std::size_t>(i)]) continue;
    const std::string column = QuoteSqliteIdentifier(origins_[static_cast<std::size_t>(i)]);
    if (adding) {
      cols += (cols.empty() ? "" : ",") + column;
      marks += marks.empty() ? "?" : ",?";
    } else {
      cols += (cols.empty() ? "" : ",") + column + "=?";
    }
  }
  const std::string table = QuoteSqliteIdentifier(query_.table);
  if (adding) {
    sql = "INSERT INTO " + table +
          (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")");
  } else {
    sql = "UPDATE " + table + " SET " + cols + " WHERE _rowid_=?";
  }
  return sql;
}

Status SqliteRecordset::CheckOpen() const {
  if (!stmt_) return Status::NoCurrentRow("No current record: the recordset is closed");
  return Status::OK();
}

Status SqliteRecordset::CheckWritable() const {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  if (query_.table.empty() || !query_.selects_rowid) {
    return Status::Engine("Cannot update: the query does not select from a single table: " + query_.sql);
  }
  return Status::OK();
}

Status SqliteRecordset::NoCurrentRow() const {
  return Status::NoCurrentRow("No current record in " + TableText());
}

Status SqliteRecordset::OutOfRange(int ordinal) const {
  return Status::ItemNotFound("Item not found in this collection: column " + std::to_string(ordinal) +
                              " of " + TableText());
}

// Each move calls this, so an add or edit without an Update is dropped silently and reads return
// to the statement.
void SqliteRecordset::EndChange() {
  mode_ = Mode::kNone;
  has_written_row_ = false;
}

// Reaching the end is a success with no current row. On failure the error is taken before the
// reset, which ends the statement's read.
Status SqliteRecordset::Stepped(int rc) {
  if (rc == SQLITE_ROW) {
    on_row_ = true;
    ++count_;
    return Status::OK();
  }
  on_row_ = false;
  if (rc == SQLITE_DONE) return Status::OK();
  Status s = conn_->Error("reading " + TableText());
  sqlite3_reset(stmt_.get());
  return s;
}

}  // namespace cimport::db::sqlite

/*
 * Walks the rows of one query forward and writes single rows back to the table it selects from.
 * Start comes first: it executes the statement, has the columns described once per shared entry,
 * and fetches the first row through Step, which does the later fetches too. A write takes three
 * calls: AddNew or Edit fills buffer_, SetValue changes it and marks dirty_, and Update sends the
 * marked columns as an INSERT, an UPDATE by row id or a change through the open cursor. mode_ and
 * has_written_row_ decide whether GetValue reads buffer_ or the fetched row_.
 */
#include "db/odbc/odbc_recordset.h"

#include <algorithm>

#include "db/names.h"

namespace cimport::db::odbc {

// query_ is read through entry_ because the parameter has been moved from by then; this relies on
// entry_ being declared before query_ in the class.
OdbcRecordset::OdbcRecordset(std::shared_ptr<Session> session, std::shared_ptr<Session::Query> query,
                             std::unique_ptr<Statement> stmt, std::vector<Value> params)
    : session_(std::move(session)),
      entry_(std::move(query)),
      query_(entry_->query),
      stmt_(std::move(stmt)),
      params_(std::move(params)) {}

OdbcRecordset::~OdbcRecordset() { Close(); }

Status OdbcRecordset::Start() {
  Status s = stmt_->Execute(params_);
  // An invalid-argument status goes back as it is; other failures get the session's wording and
  // the statement's text.
  if (s.code() == Status::Code::kInvalidArgument) return s;
  if (!s.ok()) return session_->Error("running " + stmt_->sql(), s.message());
  // Describe appends to the entry's vectors, so a second pass over the same entry would double its
  // columns.
  if (!entry_->described) Describe();
  visible_ = static_cast<int>(entry_->names.size());
  return Step();
}

void OdbcRecordset::Describe() {
  Session::Query& q = *entry_;
  const auto& columns = stmt_->columns();
  // A selected row id is the last result column and is hidden from callers: four result columns
  // with a row id give three visible ones.
  const int visible = static_cast<int>(columns.size()) - (query_->selects_rowid ? 1 : 0);
  const Session::TableInfo* table = nullptr;
  // If the table is not known, each column stays marked as not its own: reading works, but
  // SetValue refuses it.
  if (!query_->table.empty()) {
    Result<const Session::TableInfo*> info = session_->Table(query_->table);
    if (info.ok()) table = *info;
  }
  for (int i = 0; i < visible; ++i) {
    const std::string& name = columns[static_cast<std::size_t>(i)].name;
    q.names.push_back(name);
    q.own.push_back(false);
    q.defaults.emplace_back();
    if (table == nullptr) continue;
    for (std::size_t c = 0; c < table->columns.size(); ++c) {
      if (!EqualsNoCase(table->columns[c], name)) continue;
      q.own.back() = true;
      q.defaults.back() = table->defaults[c];
      break;
    }
  }
  q.described = true;
}

Status OdbcRecordset::Step() {
  Result<bool> got = stmt_->Fetch(&row_);
  if (!got.ok()) {
    on_row_ = false;
    return session_->Error("reading " + TableText(), got.status().message());
  }
  on_row_ = *got;
  // Counts the rows reached since the last execution, not the size of the result; at the end it
  // keeps its value.
  if (on_row_) ++count_;
  return Status::OK();
}

Status OdbcRecordset::MoveFirst() {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  mode_ = Mode::kNone;
  has_written_row_ = false;
  if (count_ == 0) return NoCurrentRow();
  // Already on the first row, so the query need not run again.
  if (on_row_ && count_ == 1) return Status::OK();
  // The cursor is only walked forward, so going back means executing again with the same
  // parameters. From the third row, count_ goes from 3 to 0, and Step makes it 1.
  count_ = 0;
  Status s = stmt_->Execute(params_);
  if (!s.ok()) return session_->Error("running " + stmt_->sql(), s.message());
  return Step();
}

Status OdbcRecordset::MoveNext() {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  mode_ = Mode::kNone;
  has_written_row_ = false;
  // Stepping off the last row succeeds and turns Eof true; calling again after that is the error.
  if (!on_row_) return NoCurrentRow();
  return Step();
}

const std::string& OdbcRecordset::FieldName(int ordinal) const {
  // at() throws for an ordinal out of range, a negative one included, since the cast makes it
  // huge.
  return entry_->names.at(static_cast<std::size_t>(ordinal));
}

std::optional<int> OdbcRecordset::FieldIndex(std::string_view name) const {
  // When two columns share a name, the first one wins.
  for (std::size_t i = 0; i < entry_->names.size(); ++i)
    if (EqualsNoCase(entry_->names[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

Status OdbcRecordset::GetValue(int ordinal, Value* out) const {
  if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
  // During AddNew or Edit, and after a written change until the recordset moves, the values come
  // from buffer_, so the caller sees what was set.
  if (mode_ != Mode::kNone || has_written_row_) {
    *out = buffer_[static_cast<std::size_t>(ordinal)];
    return Status::OK();
  }
  if (!on_row_) return NoCurrentRow();
  *out = row_[static_cast<std::size_t>(ordinal)];
  return Status::OK();
}

Status OdbcRecordset::AddNew() {
  CIMPORT_RETURN_IF_ERROR(CheckWritable());
  // The defaults are there to be read back; Insert sends only columns marked in dirty_, so an
  // untouched default is left to the engine.
  buffer_ = entry_->defaults;
  dirty_.assign(static_cast<std::size_t>(visible_), false);
  mode_ = Mode::kAdding;
  has_written_row_ = false;
  return Status::OK();
}

Status OdbcRecordset::Edit() {
  CIMPORT_RETURN_IF_ERROR(CheckWritable());
  if (!on_row_) return NoCurrentRow();
  if (session_->row_writes == RowWrites::kNone) {
    return Status::Engine("Cannot change a row of " + TableText() + " in database " + session_->path +
                          ": the ODBC driver " + session_->driver + " cannot change a row it has read");
  }
  // After a written change buffer_ already holds the row's newer values, and copying row_ again
  // would bring back the old ones.
  if (!has_written_row_) buffer_.assign(row_.begin(), row_.begin() + visible_);
  if (query_->selects_rowid) edit_rowid_ = row_.back();
  dirty_.assign(static_cast<std::size_t>(visible_), false);
  mode_ = Mode::kEditing;
  return Status::OK();
}

Status OdbcRecordset::SetValue(int ordinal, Value value) {
  if (mode_ == Mode::kNone) {
    return Status::Engine("Update or CancelUpdate without AddNew or Edit: no row of " + TableText() +
                          " is being written");
  }
  if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
  if (!entry_->own[static_cast<std::size_t>(ordinal)]) {
    return Status::Engine("column " + entry_->names[static_cast<std::size_t>(ordinal)] + " of " +
                          TableText() + " cannot be written");
  }
  buffer_[static_cast<std::size_t>(ordinal)] = std::move(value);
  dirty_[static_cast<std::size_t>(ordinal)] = true;
  return Status::OK();
}

Status OdbcRecordset::Update() {
  if (mode_ == Mode::kNone) {
    return Status::Engine("Update without AddNew or Edit: no row of " + TableText() + " is being written");
  }
  const bool adding = mode_ == Mode::kAdding;
  // Cleared before anything can fail, so a failed Update needs a new AddNew or Edit.
  mode_ = Mode::kNone;
  if (session_->closed) return session_->Closed();
  if (adding) return Insert();
  has_written_row_ = true;  // the current row now reads as written
  Status s = Change();
  if (!s.ok()) has_written_row_ = false;
  return s;
}

// The INSERT or UPDATE text for the columns set now; built once for each set of columns of the query.
Result<const std::string*> OdbcRecordset::WriteSql(bool adding) {
  // An empty string means not built yet, and a failed Quote leaves it so. With a and c set out of
  // a, b, c, the texts are, quoting aside, INSERT INTO t (a,c) VALUES (?,?) and UPDATE t SET
  // a=?,c=? WHERE _rowid_=?. Insert and Change must bind in that same column order.
  std::string& sql = entry_->writes[adding ? 0 : 1][dirty_];
  if (!sql.empty()) return &sql;
  std::string cols, marks;
  for (int i = 0; i < visible_; ++i) {
    if (!dirty_[static_cast<std::size_t>(i)]) continue;
    Result<std::string> column = session_->Quote(entry_->names[static_cast<std::size_t>(i)]);
    if (!column.ok()) return column.status();
    cols += (cols.empty() ? "" : ",") + *column + (adding ? "" : "=?");
    marks += marks.empty() ? "?" : ",?";
  }
  Result<std::string> table = session_->Quote(query_->table);
  if (!table.ok()) return table.status();
  if (adding) {
    sql = "INSERT INTO " + *table +
          (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")");
  } else {
    sql = "UPDATE " + *table + " SET " + cols + " WHERE _rowid_=?";
  }
  return &sql;
}

Status OdbcRecordset::Insert() {
  std::vector<Value> params;
  for (int i = 0; i < visible_; ++i)
    if (dirty_[static_cast<std::size_t>(i)])
      params.push_back(std::move(buffer_[static_cast<std::size_t>(i)]));
  Result<const std::string*> sql = WriteSql(/*adding=*/true);
  if (!sql.ok()) return sql.status();
  long long added = -1;
  CIMPORT_RETURN_IF_ERROR(session_->Run(**sql, params, "writing a row of table " + query_->table, &added));
  // A driver that cannot tell says -1; one that added no row, or more than one, did not write the row given.
  if (added >= 0 && added != 1) {
    return session_->Error(
        "writing a row of table " + query_->table,
        "the new row was not added: the driver reports " + std::to_string(added) + " rows added");
  }
  return Status::OK();
}

Status OdbcRecordset::Change() {
  if (session_->row_writes == RowWrites::kPositioned) {
    if (std::find(dirty_.begin(), dirty_.end(), true) == dirty_.end()) return Status::OK();
    std::vector<Value> values = row_;  // the row as read, the row id included
    // The row id's place stays false, so it is passed along but not marked as set.
    std::vector<bool> set(row_.size(), false);
    for (int i = 0; i < visible_; ++i) {
      values[static_cast<std::size_t>(i)] = buffer_[static_cast<std::size_t>(i)];
      set[static_cast<std::size_t>(i)] = dirty_[static_cast<std::size_t>(i)];
    }
    Status s = stmt_->UpdateCurrentRow(values, set);
    if (!s.ok())
      return session_->Error("changing the row of table " + query_->table + " " + RowText(), s.message());
    return s;
  }
  // Values are copied here, not moved as in Insert, because GetValue goes on reading buffer_ as
  // the written row.
  std::vector<Value> params;
  for (int i = 0; i < visible_; ++i)
    if (dirty_[static_cast<std::size_t>(i)]) params.push_back(buffer_[static_cast<std::size_t>(i)]);
  if (params.empty()) return Status::OK();
  // Bound last, to match the closing _rowid_=? of the UPDATE.
  params.push_back(edit_rowid_);
  Result<const std::string*> sql = WriteSql(/*adding=*/false);
  if (!sql.ok()) return sql.status();
  long long changed = -1;
  CIMPORT_RETURN_IF_ERROR(session_->Run(**sql, params, "writing a row of table " + query_->table, &changed));
  // Any count but one is an error, -1 included, whereas Insert lets a negative count pass.
  if (changed != 1) {
    return Status::Engine("the row of table " + query_->table + " being changed no longer exists (database " +
                          session_->path + ")");
  }
  return Status::OK();
}

std::string OdbcRecordset::RowText() const {
  // The first columns as read: in the complaint tables they hold the account and the row's key.
  std::string out;
  for (int i = 0; i < visible_ && i < 5; ++i) {
    std::string text;
    const Value& v = row_[static_cast<std::size_t>(i)];
    if (v.type() == Value::Type::kBlob) continue;
    if (!v.ToText(&text).ok()) text = "Null";
    if (text.size() > 40) {
      // Backs up over UTF-8 continuation bytes: if byte 40 is the second byte of a two-byte
      // letter, the cut moves to 39 and the whole letter is dropped.
      std::size_t cut = 40;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a letter
      text = text.substr(0, cut) + "...";
    }
    out += (out.empty() ? "" : ", ") + entry_->names[static_cast<std::size_t>(i)] + "=" + text;
  }
  return "read as " + out;
}

void OdbcRecordset::Close() {
  if (stmt_ != nullptr) {
    // The statement goes back to the connection while there is one; otherwise it is simply
    // destroyed. CheckOpen takes a null stmt_ to mean closed.
    if (session_->conn != nullptr) {
      session_->conn->Release(std::move(stmt_));
    } else {
      stmt_.reset();
    }
  }
  on_row_ = false;
  mode_ = Mode::kNone;
}

Status OdbcRecordset::CheckOpen() const {
  if (stmt_ == nullptr) return Status::NoCurrentRow("No current record: the recordset is closed");
  if (session_->closed) return session_->Closed();
  return Status::OK();
}

Status OdbcRecordset::CheckWritable() const {
  CIMPORT_RETURN_IF_ERROR(CheckOpen());
  // Writing by row id needs the id among the selected columns; a positioned write does not, as it
  // acts on the cursor's row.
  if (query_->table.empty() || (session_->row_writes == RowWrites::kByRowId && !query_->selects_rowid)) {
    return Status::Engine("Cannot update: the query does not select from a single table: " + query_->sql);
  }
  if (session_->read_only) return session_->RefuseWrite("a row of table " + query_->table);
  return Status::OK();
}

std::string OdbcRecordset::TableText() const {
  return query_->table.empty() ? "the query" : "table " + query_->table;
}

Status OdbcRecordset::NoCurrentRow() const {
  return Status::NoCurrentRow("No current record in " + TableText());
}

Status OdbcRecordset::OutOfRange(int ordinal) const {
  return Status::ItemNotFound("Item not found in this collection: column " + std::to_string(ordinal) +
                              " of " + TableText());
}

}  // namespace cimport::db::odbc

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/odbc/odbc_session.h"
#include "db/recordset.h"

namespace cimport::db::odbc {

// The rows of one query through ODBC, walked forward, with the means to add rows to the table it selects
// from and to change the row read (see RowWrites): by SQLite's row id, or in place through the cursor.
// Holds the statement until Close; the session keeps the connection alive meanwhile.
class OdbcRecordset final : public Recordset {
 public:
  OdbcRecordset(std::shared_ptr<Session> session, std::shared_ptr<Session::Query> query,
                std::unique_ptr<Statement> stmt, std::vector<Value> params);
  ~OdbcRecordset() override;

  // Runs the query and stands on its first row.
  Status Start();

  long RecordCount() const override { return count_; }
  bool Eof() const override { return !on_row_; }
  Status MoveFirst() override;
  Status MoveNext() override;

  int FieldCount() const override { return visible_; }
  const std::string& FieldName(int ordinal) const override;
  std::optional<int> FieldIndex(std::string_view name) const override;
  Status GetValue(int ordinal, Value* out) const override;

  Status AddNew() override;
  Status Edit() override;
  Status SetValue(int ordinal, Value value) override;
  Status Update() override;
  void CancelUpdate() override { mode_ = Mode::kNone; }

  const std::string& TableName() const override { return query_->table; }
  void Close() override;

 private:
  enum class Mode { kNone, kAdding, kEditing };

  Status Step();
  Status CheckOpen() const;
  Status CheckWritable() const;
  void Describe();
  Result<const std::string*> WriteSql(bool adding);
  Status Insert();
  Status Change();
  std::string TableText() const;
  // The row read, as its first columns' names and values, to name it in an error.
  std::string RowText() const;
  Status NoCurrentRow() const;
  Status OutOfRange(int ordinal) const;

  std::shared_ptr<Session> session_;
  std::shared_ptr<Session::Query> entry_;  // the query's shape, shared by every run of its text
  std::shared_ptr<const dialect::TranslatedQuery> query_;
  std::unique_ptr<Statement> stmt_;
  std::vector<Value> params_;
  int visible_ = 0;         // result columns, the row id not counted
  std::vector<Value> row_;  // the current row as read
  bool on_row_ = false;
  long count_ = 0;
  Mode mode_ = Mode::kNone;
  bool has_written_row_ = false;
  std::vector<Value> buffer_;
  std::vector<bool> dirty_;
  Value edit_rowid_;
};

}  // namespace cimport::db::odbc

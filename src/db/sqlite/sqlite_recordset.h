#pragma once

// The rows of one query of the SQLite backend, internal to it.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/recordset.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/value.h"
#include "util/result.h"

namespace cimport::db::sqlite {

// The rows of a query read through one prepared statement, and the rows it adds and changes in the query's
// table. It shares the connection and the query's shape, which it keeps alive, so it stays safe after its
// Database has closed; its statement goes back to the connection's cache when it closes.
class SqliteRecordset final : public Recordset {
 public:
  // `stmt` was prepared from `sql` (the query of `shape`, or the text a lookup table serves it by);
  // `params` are bound to it by Start.
  SqliteRecordset(std::shared_ptr<Connection> conn, std::shared_ptr<Connection::Shape> shape, std::string sql,
                  std::vector<Value> params, StmtPtr stmt);
  ~SqliteRecordset() override;

  // Binds the parameters and steps to the first row; called once, before anything else.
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

  const std::string& TableName() const override { return query_.table; }

  void Close() override;

 private:
  enum class Mode { kNone, kAdding, kEditing };

  // The INSERT or UPDATE text for the columns set now; built once for each set of columns.
  const std::string& WriteSql(bool adding);

  std::string TableText() const { return query_.table.empty() ? "the query" : "table " + query_.table; }

  Status CheckOpen() const;
  Status CheckWritable() const;
  Status NoCurrentRow() const;
  Status OutOfRange(int ordinal) const;

  void EndChange();

  Status Stepped(int rc);

  std::shared_ptr<Connection> conn_;
  std::shared_ptr<Connection::Shape> shape_;
  const dialect::TranslatedQuery& query_;
  std::string sql_;            // the text the statement was prepared from
  std::vector<Value> params_;  // bound to the statement without copies: never changed while it is open
  StmtPtr stmt_;
  int visible_ = 0;
  const std::vector<std::string>& names_;
  const std::vector<std::string>&
      origins_;  // the table column behind each visible column; empty for an expression
  bool on_row_ = false;
  long count_ = 0;
  Mode mode_ = Mode::kNone;
  bool has_written_row_ = false;
  std::vector<Value> buffer_;
  std::vector<bool> dirty_;
  sqlite3_int64 edit_rowid_ = 0;
};

}  // namespace cimport::db::sqlite

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/odbc/odbc_handles.h"
#include "db/value.h"
#include "util/result.h"
#include "util/status.h"

namespace cimport::db::odbc {

class Connection;

// The cursor a statement's result is walked with.
enum class Cursor {
  kForward,  // forward only, read only: the fastest
  kKeyset,   // keyset driven, so that the current row can be changed in place (SQLSetPos)
  kStatic,   // static, for a driver that changes rows in place only through a static cursor
};

// One result column: its name and how its values are read.
struct Column {
  enum class Kind {
    kText,     // characters (and dates, in the driver's own text form): read as text in chunks
    kInteger,  // whole numbers; read as text and taken as a number when it is one
    kReal,     // other numbers
    kBinary,   // bytes, read in chunks
  };
  std::string name;
  Kind kind = Kind::kText;
};

// A prepared statement on a Connection, with its parameters and its result.
//
// Values are always bound as parameters, never written into the text. Texts and bytes longer than a chunk go
// to the driver in chunks (SQLPutData) and come back in chunks (SQLGetData). Null stays Null both ways. The
// statement belongs to its caller and must be gone (or given back through Connection::Release) before the
// connection closes.
class Statement {
 public:
  // Prepares `sql` on `conn`, its result to be walked with `cursor`.
  static Result<std::unique_ptr<Statement>> Prepare(Connection& conn, const std::string& sql, Cursor cursor);

  const std::string& sql() const { return sql_; }
  Cursor cursor() const { return cursor_; }

  // Binds `params` (kept until the next Execute or Close) and runs the statement. The parameter count must
  // match the `?` marks of the text.
  Status Execute(const std::vector<Value>& params);
  // The result's columns; empty for a statement that selects nothing. Known after Execute.
  const std::vector<Column>& columns() const { return columns_; }
  // Steps to the next row and reads every column of it into `row`; false past the last row.
  Result<bool> Fetch(std::vector<Value>* row);
  // The rows the last insert, update or delete changed, or -1 when the driver cannot tell.
  long long RowsChanged();

  // Changes the current row in place (SQLSetPos SQL_UPDATE) to `values`, one per result column: the
  // columns not being changed get the values they were read with, since not every driver can leave a column
  // out. The cursor must be kKeyset or kStatic and stand on a row.
  Status UpdateCurrentRow(const std::vector<Value>& values);

  // Ends the result and lets the parameters go; the statement can run again.
  void Close();

  // "SQLSTATE ... " texts of the statement's last call.
  std::string Diagnostics() const;

 private:
  Statement(Handle stmt, std::string sql, Cursor cursor)
      : stmt_(std::move(stmt)), sql_(std::move(sql)), cursor_(cursor) {}
  Status Bind(const std::vector<Value>& params);
  Status SendLongValues(SQLRETURN rc);
  Status Describe();
  Status ReadColumn(int ordinal, Value* out);

  // What one bound parameter or column points at; kept alive until the statement's call is done.
  struct Buffer {
    std::u16string text;
    std::string bytes;
    std::int64_t integer = 0;
    double real = 0;
    SQLLEN length = 0;
    const Value* long_value = nullptr;  // sent in chunks when the driver asks for it

    // Takes `v` in, in the C form it is bound in (its length in `length`): the C type, where the value is,
    // and the room there in bytes.
    struct Held {
      SQLSMALLINT c_type;
      SQLPOINTER data;
      SQLLEN room;
    };
    Held Hold(const Value& v);
  };

  Handle stmt_;
  std::string sql_;
  Cursor cursor_;
  bool described_ = false;
  bool open_ = false;
  // Whether the last result was read to its end. A driver may go on where a result was left off when the
  // statement runs again (the SQLite driver does), so one left part way is prepared afresh first.
  bool exhausted_ = true;
  bool direct_ = false;  // the driver prepares nothing: each run passes the text
  std::vector<Column> columns_;
  std::vector<Value> params_;
  std::vector<Buffer> buffers_;
};

}  // namespace cimport::db::odbc

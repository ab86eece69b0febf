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

// What a connection's driver offers, asked once per connection: it decides how values are bound.
struct DriverCapabilities {
  bool describes_params = false;  // SQLDescribeParam: each parameter bound by the type the driver gives it
  bool has_bigint = false;        // a BIGINT type is listed (SQLGetTypeInfo); the Access driver has none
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
  SQLSMALLINT type = SQL_WVARCHAR;  // the SQL type the driver describes it by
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
  ~Statement();

  const std::string& sql() const { return sql_; }
  Cursor cursor() const { return cursor_; }

  // Binds `params` (kept until the next Execute or Close) and runs the statement. The parameter count must
  // match the `?` marks of the text. Each value is bound by the SQL type the driver describes its parameter
  // by (SQLDescribeParam) where it does, else by the value's own kind, never by a type the driver lacks. For
  // a cursor that can change rows, the cursor type and concurrency the driver actually gave are read back.
  Status Execute(const std::vector<Value>& params);
  // The result's columns; empty for a statement that selects nothing. Known after Execute.
  const std::vector<Column>& columns() const { return columns_; }
  // Steps to the next row and reads every column of it into `row`; false past the last row.
  Result<bool> Fetch(std::vector<Value>* row);
  // The rows the last insert, update or delete changed, or -1 when the driver cannot tell.
  long long RowsChanged();

  // Changes the current row in place (SQLSetPos SQL_UPDATE): each result column `i` with `set[i]` true
  // gets `values[i]`; every other column is sent as ignored (SQL_COLUMN_IGNORE) and stays as it is. The
  // cursor must be kKeyset or kStatic, stand on a row, and be one the driver really gave as able to change
  // it exactly (see Execute). Anything but exactly one row changed is an error, and so is a row that another
  // program changed since it was read (SQLSTATE 01001), which the driver then leaves as it was.
  Status UpdateCurrentRow(const std::vector<Value>& values, const std::vector<bool>& set);

  // Ends the result and lets the parameters go; the statement can run again.
  void Close();

  // "SQLSTATE ... " texts of the statement's last call.
  std::string Diagnostics() const;

 private:
  Statement(Handle stmt, std::string sql, Cursor cursor, const DriverCapabilities& caps)
      : stmt_(std::move(stmt)), sql_(std::move(sql)), cursor_(cursor), caps_(caps) {}
  struct Buffer;
  // The type the driver gives parameter `index` (from 0), or 0 when it describes none.
  SQLSMALLINT ParamType(std::size_t index);
  Status Bind(const std::vector<Value>& params);
  // Answers the driver's requests for the bound parameters that are sent in pieces, until the statement has
  // run: ok, or what failed (the driver's own failure to run it included).
  Status SendLongValues(SQLRETURN rc);
  Status Describe();
  Status ReadGrantedCursor();
  Status ReadColumn(int ordinal, Value* out);

  // What one bound parameter or column points at; kept alive until the statement's call is done.
  struct Buffer {
    std::u16string text;
    std::string bytes;
    std::int32_t whole = 0;    // a whole number bound as a 32-bit integer
    std::int64_t integer = 0;  // one bound as a 64-bit integer
    double real = 0;
    SQLLEN length = 0;
    bool long_value = false;  // sent in pieces (SQLPutData) when the driver asks for it

    // Takes `v` in, in the C form it is bound in for a parameter or column of the SQL type `sql_type` (0:
    // not known), with `caps` deciding what the driver can take; its length goes to `length`.
    struct Held {
      SQLSMALLINT c_type;
      SQLSMALLINT sql_type;  // the SQL type it is sent as
      SQLULEN size;          // the column size it is sent with
      SQLPOINTER data;
      SQLLEN room;  // bytes at `data`
    };
    Held Hold(const Value& v, SQLSMALLINT sql_type, const DriverCapabilities& caps);
    // Writes `v`, which Hold took in before, into the same places again, moving nothing.
    void Refill(const Value& v);
    // Where a value sent in pieces is, and its size in bytes.
    const char* Data() const;
    std::size_t Size() const;
  };

  Handle stmt_;
  std::string sql_;
  Cursor cursor_;
  const DriverCapabilities& caps_;
  // The parameters' types as the driver describes them (SQLDescribeParam), worked out at the first bind.
  bool params_described_ = false;
  std::vector<SQLSMALLINT> param_types_;
  // The cursor the driver gave, read back after each run of a statement whose rows may be changed.
  SQLULEN granted_cursor_ = SQL_CURSOR_FORWARD_ONLY;
  SQLULEN granted_concurrency_ = SQL_CONCUR_READ_ONLY;
  // The status of the row a positioned cursor stands on, as the driver sets it (SQL_ATTR_ROW_STATUS_PTR).
  SQLUSMALLINT row_status_ = SQL_ROW_SUCCESS;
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

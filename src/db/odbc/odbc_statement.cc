#include "db/odbc/odbc_statement.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "db/odbc/odbc_connection.h"
#include "util/text_case.h"

namespace cimport::db::odbc {
namespace {

// Values longer than this (UTF-16 units of a text, bytes of binary data) go to the driver in chunks.
constexpr std::size_t kInlineTextUnits = 4000;
constexpr std::size_t kInlineBytes = 8000;
// The size of one chunk sent or read.
constexpr std::size_t kChunkBytes = 32768;

Column::Kind KindOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return Column::Kind::kInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Column::Kind::kReal;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return Column::Kind::kBinary;
    default:
      return Column::Kind::kText;
  }
}

// A number column's text as the value it stands for: a whole number, else a real number, else (a database
// whose columns hold any type, as SQLite's do) the text itself.
Value NumberFromText(std::string text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::int64_t whole = 0;
  auto [p, ec] = std::from_chars(begin, end, whole);
  if (ec == std::errc() && p == end && !text.empty()) return Value::Integer(whole);
  double real = 0;
  auto [q, ec2] = std::from_chars(begin, end, real);
  if (ec2 == std::errc() && q == end && !text.empty()) return Value::Real(real);
  return Value::Text(std::move(text));
}

}  // namespace

Result<std::unique_ptr<Statement>> Statement::Prepare(Connection& conn, const std::string& sql,
                                                      Cursor cursor) {
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(conn.handle()), &raw)))
    return Status::Engine("Cannot make an ODBC statement: " + conn.Diagnostics());
  Handle stmt(SQL_HANDLE_STMT, raw);
  if (cursor != Cursor::kForward) {
    const SQLULEN type = cursor == Cursor::kKeyset ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_STATIC;
    if (!SQL_SUCCEEDED(SQLSetStmtAttrW(raw, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttrW(raw, SQL_ATTR_CONCURRENCY,
                                       reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CONCUR_LOCK}), 0)))
      return Status::Engine("The ODBC driver offers no cursor that can change a row: " +
                            odbc::Diagnostics(stmt));
  }
  std::u16string wide = Wide(sql);
  bool direct = false;
  if (!SQL_SUCCEEDED(SQLPrepareW(raw, WidePtr(wide), static_cast<SQLINTEGER>(wide.size())))) {
    // A driver without prepared statements (mdbtools') runs each text as it is given.
    if (!HasState(stmt, "IM001")) return Status::Engine("in query: " + sql + ": " + odbc::Diagnostics(stmt));
    direct = true;
  }
  auto prepared = std::unique_ptr<Statement>(new Statement(std::move(stmt), sql, cursor));
  prepared->direct_ = direct;
  return prepared;
}

std::string Statement::Diagnostics() const { return odbc::Diagnostics(stmt_); }

void Statement::Close() {
  // A result with a few rows left is read to its end, which is cheaper than preparing the statement afresh
  // (see exhausted_); a longer one is not.
  for (int left = 0; open_ && !exhausted_ && left < 8; ++left) {
    SQLRETURN rc = SQLFetch(stmt_.get());
    if (rc == SQL_NO_DATA) exhausted_ = true;
    if (!SQL_SUCCEEDED(rc)) break;
  }
  if (open_) SQLFreeStmt(stmt_.get(), SQL_CLOSE);
  SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
  open_ = false;
  params_.clear();
  buffers_.clear();
}

Statement::Buffer::Held Statement::Buffer::Hold(const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull:
      length = SQL_NULL_DATA;
      return {SQL_C_WCHAR, text.data(), sizeof(SQLWCHAR)};
    case Value::Type::kInteger:
      integer = v.integer();
      length = sizeof integer;
      return {SQL_C_SBIGINT, &integer, sizeof integer};
    case Value::Type::kReal:
      real = v.real();
      length = sizeof real;
      return {SQL_C_DOUBLE, &real, sizeof real};
    case Value::Type::kText:
      text = Wide(v.bytes());
      length = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
      return {SQL_C_WCHAR, text.data(), length + static_cast<SQLLEN>(sizeof(SQLWCHAR))};
    case Value::Type::kBlob:
      bytes = v.bytes();
      length = static_cast<SQLLEN>(bytes.size());
      return {SQL_C_BINARY, bytes.data(), std::max<SQLLEN>(length, 1)};
  }
  return {SQL_C_WCHAR, text.data(), 0};
}

Status Statement::Bind(const std::vector<Value>& params) {
  SQLSMALLINT expected = 0;
  if (SQL_SUCCEEDED(SQLNumParams(stmt_.get(), &expected)) &&
      static_cast<std::size_t>(expected) != params.size()) {
    return Status::InvalidArgument("query takes " + std::to_string(expected) + " parameters, " +
                                   std::to_string(params.size()) + " given: " + sql_);
  }
  params_ = params;
  buffers_.assign(params_.size(), Buffer());
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const Value& v = params_[i];
    Buffer& b = buffers_[i];
    const auto at = static_cast<SQLUSMALLINT>(i + 1);
    const bool is_text = v.type() == Value::Type::kText;
    const bool is_blob = v.type() == Value::Type::kBlob;
    // Long bytes, and a long text (counted in UTF-16 units), go to the driver in chunks when it asks for
    // them.
    const bool long_blob = is_blob && v.bytes().size() > kInlineBytes;
    const Buffer::Held held = long_blob ? Buffer::Held{SQL_C_BINARY, nullptr, 0} : b.Hold(v);
    const std::size_t size = is_text ? b.text.size() : is_blob ? v.bytes().size() : 0;
    SQLRETURN rc;
    if (long_blob || (is_text && size > kInlineTextUnits)) {
      b.long_value = &v;
      b.length = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(is_text ? size * sizeof(SQLWCHAR) : size));
      rc = SQLBindParameter(stmt_.get(), at, SQL_PARAM_INPUT, held.c_type,
                            is_text ? SQL_WLONGVARCHAR : SQL_LONGVARBINARY, size, 0,
                            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(i)), 0, &b.length);
    } else {
      SQLSMALLINT sql_type = is_blob ? SQL_LONGVARBINARY : SQL_WVARCHAR;
      SQLULEN column_size = std::max<SQLULEN>(size, 1);
      if (v.type() == Value::Type::kInteger) {
        const bool fits = b.integer >= std::numeric_limits<std::int32_t>::min() &&
                          b.integer <= std::numeric_limits<std::int32_t>::max();
        sql_type = fits ? SQL_INTEGER : SQL_BIGINT;
        column_size = 0;
      } else if (v.type() == Value::Type::kReal) {
        sql_type = SQL_DOUBLE;
        column_size = 0;
      }
      rc = SQLBindParameter(stmt_.get(), at, SQL_PARAM_INPUT, held.c_type, sql_type, column_size, 0,
                            held.data, held.room, &b.length);
    }
    if (!SQL_SUCCEEDED(rc))
      return Status::Engine("binding parameter " + std::to_string(i + 1) + " of " + sql_ + ": " +
                            Diagnostics());
  }
  return Status::OK();
}

// Answers the driver's requests for the values bound to be sent in chunks, until the statement has run.
Status Statement::SendLongValues(SQLRETURN rc) {
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(stmt_.get(), &token);
    if (rc != SQL_NEED_DATA) break;
    const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(token));
    if (index >= buffers_.size() || buffers_[index].long_value == nullptr) {
      SQLCancel(stmt_.get());
      return Status::Engine("the ODBC driver asked for a value that was not given, in " + sql_);
    }
    const Buffer& b = buffers_[index];
    const Value& v = *b.long_value;
    const char* data = v.bytes().data();
    std::size_t size = v.bytes().size();
    if (v.type() == Value::Type::kText) {  // converted when it was bound
      data = reinterpret_cast<const char*>(b.text.data());
      size = b.text.size() * sizeof(SQLWCHAR);
    }
    for (std::size_t at = 0; at < size; at += kChunkBytes) {
      const std::size_t n = std::min(kChunkBytes, size - at);
      if (!SQL_SUCCEEDED(SQLPutData(stmt_.get(), const_cast<char*>(data + at), static_cast<SQLLEN>(n))))
        return Status::Engine("sending parameter " + std::to_string(index + 1) + " of " + sql_ + ": " +
                              Diagnostics());
    }
  }
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return Status::Engine(Diagnostics());
  return Status::OK();
}

Status Statement::Execute(const std::vector<Value>& params) {
  Close();
  if (!exhausted_ && !direct_) {
    std::u16string wide = Wide(sql_);
    if (!SQL_SUCCEEDED(SQLPrepareW(stmt_.get(), WidePtr(wide), static_cast<SQLINTEGER>(wide.size()))))
      return Status::Engine("in query: " + sql_ + ": " + Diagnostics());
  }
  CIMPORT_RETURN_IF_ERROR(Bind(params));
  SQLRETURN rc;
  if (direct_) {
    std::u16string wide = Wide(sql_);
    rc = SQLExecDirectW(stmt_.get(), WidePtr(wide), static_cast<SQLINTEGER>(wide.size()));
  } else {
    rc = SQLExecute(stmt_.get());
  }
  if (rc == SQL_NEED_DATA) {
    CIMPORT_RETURN_IF_ERROR(SendLongValues(rc));
  } else if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    return Status::Engine(Diagnostics());
  }
  open_ = true;
  CIMPORT_RETURN_IF_ERROR(Describe());
  exhausted_ = columns_.empty();
  return Status::OK();
}

Status Statement::Describe() {
  if (described_) return Status::OK();
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_.get(), &n))) return Status::Engine(Diagnostics());
  columns_.clear();
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(n); ++c) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt_.get(), c, name, 512, &length, &type, &size, &digits, &nullable)))
      return Status::Engine("describing column " + std::to_string(c) + ": " + Diagnostics());
    columns_.push_back(
        Column{Narrow(name, std::min<std::size_t>(static_cast<std::size_t>(length), 511)), KindOf(type)});
  }
  described_ = true;
  return Status::OK();
}

Status Statement::ReadColumn(int ordinal, Value* out) {
  const auto c = static_cast<SQLUSMALLINT>(ordinal + 1);
  const Column::Kind kind = columns_[static_cast<std::size_t>(ordinal)].kind;
  auto failed = [&]() {
    return Status::Engine("reading column " + columns_[static_cast<std::size_t>(ordinal)].name + ": " +
                          Diagnostics());
  };
  if (kind == Column::Kind::kReal) {
    double v = 0;
    SQLLEN got = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt_.get(), c, SQL_C_DOUBLE, &v, sizeof v, &got))) return failed();
    *out = got == SQL_NULL_DATA ? Value::Null() : Value::Real(v);
    return Status::OK();
  }
  if (kind == Column::Kind::kBinary) {
    std::string bytes;
    for (;;) {
      char chunk[kChunkBytes];
      SQLLEN got = 0;
      SQLRETURN rc = SQLGetData(stmt_.get(), c, SQL_C_BINARY, chunk, sizeof chunk, &got);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return failed();
      if (got == SQL_NULL_DATA) {
        *out = Value::Null();
        return Status::OK();
      }
      const std::size_t n = got == SQL_NO_TOTAL || static_cast<std::size_t>(got) > sizeof chunk
                                ? sizeof chunk
                                : static_cast<std::size_t>(got);
      bytes.append(chunk, n);
      if (rc == SQL_SUCCESS) break;
    }
    *out = Value::Blob(std::move(bytes));
    return Status::OK();
  }
  std::u16string text;
  for (;;) {
    SQLWCHAR chunk[kChunkBytes / sizeof(SQLWCHAR)];
    SQLLEN got = 0;
    SQLRETURN rc = SQLGetData(stmt_.get(), c, SQL_C_WCHAR, chunk, sizeof chunk, &got);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return failed();
    if (got == SQL_NULL_DATA) {
      *out = Value::Null();
      return Status::OK();
    }
    // A whole chunk less its terminator when more follows (or the length is not known), else what is left.
    const std::size_t room = sizeof chunk / sizeof(SQLWCHAR) - 1;
    const std::size_t units = got == SQL_NO_TOTAL || static_cast<std::size_t>(got) / sizeof(SQLWCHAR) > room
                                  ? room
                                  : static_cast<std::size_t>(got) / sizeof(SQLWCHAR);
    text.append(reinterpret_cast<const char16_t*>(chunk), units);
    if (rc == SQL_SUCCESS) break;
  }
  *out = kind == Column::Kind::kInteger ? NumberFromText(FromUtf16(text)) : Value::Text(FromUtf16(text));
  return Status::OK();
}

Result<bool> Statement::Fetch(std::vector<Value>* row) {
  SQLRETURN rc = SQLFetch(stmt_.get());
  if (rc == SQL_NO_DATA) {
    exhausted_ = true;
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) return Status::Engine("reading a row: " + Diagnostics());
  row->resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i)
    CIMPORT_RETURN_IF_ERROR(ReadColumn(static_cast<int>(i), &(*row)[i]));
  return true;
}

long long Statement::RowsChanged() {
  SQLLEN n = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &n))) return -1;
  return n;
}

Status Statement::UpdateCurrentRow(const std::vector<Value>& values) {
  if (cursor_ == Cursor::kForward)
    return Status::Engine("a forward-only cursor cannot change a row: " + sql_);
  std::vector<Buffer> bound(values.size());
  Status s;
  for (std::size_t i = 0; i < values.size() && s.ok(); ++i) {
    const Buffer::Held held = bound[i].Hold(values[i]);
    if (!SQL_SUCCEEDED(SQLBindCol(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), held.c_type, held.data,
                                  held.room, &bound[i].length)))
      s = Status::Engine("binding column " + std::to_string(i + 1) + ": " + Diagnostics());
  }
  if (s.ok()) {
    SQLRETURN rc = SQLSetPos(stmt_.get(), 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    if (!SQL_SUCCEEDED(rc)) s = Status::Engine(Diagnostics());
  }
  SQLFreeStmt(stmt_.get(), SQL_UNBIND);
  return s;
}

}  // namespace cimport::db::odbc

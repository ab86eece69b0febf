/*
 * Runs one SQL text through an ODBC driver and carries values both ways: parameters from Value
 * into buffers the driver reads, result columns back into Value. Prepare sets the cursor and
 * prepares the text; Execute then closes the previous run, binds the parameters, runs, sends long
 * values in pieces and describes the result; Fetch reads the rows one at a time. UpdateCurrentRow
 * changes the row last fetched, and needs a cursor that the driver really granted as writable. The
 * driver keeps raw addresses of the buffers and of the row status, so these must stay in place
 * until they are unbound or reset. exhausted_ carries over from one run to the next and decides
 * whether the text must be prepared again.
 */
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

// SQL_DECIMAL and SQL_NUMERIC count as integers here only to choose how they are read: ReadColumn
// fetches that kind as text and NumberFromText decides, so a numeric 12.50 still comes out as the
// real 12.5. Types not listed, dates among them, are read as text.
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
  // The whole text must be consumed, not just a prefix: "42" gives the integer 42, "12.5" stops at
  // the point and becomes a real, and "12abc" stays text. Digits beyond 64 bits fail here with an
  // out-of-range error and become a rounded real below.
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
  // Cursor type and concurrency have to be set before SQLPrepareW, because ODBC refuses to change
  // them on a statement that is already prepared.
  if (cursor != Cursor::kForward) {
    const SQLULEN type = cursor == Cursor::kKeyset ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_STATIC;
    if (!SQL_SUCCEEDED(SQLSetStmtAttrW(raw, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)))
      return Status::Engine("The ODBC driver offers no cursor that can change a row: " +
                            odbc::Diagnostics(stmt));
    // Locking is asked for first; a driver without it may offer row versions or values to see whether
    // another program changed the row since it was read. A driver may also give another one itself
    // (01S02): what it gave is read back after each run.
    bool concurrency = false;
    for (SQLULEN c : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_ROWVER}, SQLULEN{SQL_CONCUR_VALUES}}) {
      concurrency =
          SQL_SUCCEEDED(SQLSetStmtAttrW(raw, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(c), 0));
      if (concurrency) break;
    }
    if (!concurrency)
      return Status::Engine("The ODBC driver offers no cursor that can change a row: " +
                            odbc::Diagnostics(stmt));
  }
  std::u16string wide = Wide(sql);
  bool direct = false;
  if (!SQL_SUCCEEDED(SQLPrepareW(raw, WidePtr(wide), static_cast<SQLINTEGER>(wide.size())))) {
    // A driver without prepared statements (mdbtools') runs each text as it is given.
    if (!HasState(stmt, "IM001")) return Status::Engine("in query: " + sql + ": " + odbc::Diagnostics(stmt));
    // Remembered for the statement's life: Execute then passes the text with each run, and
    // ParamType asks for no parameter descriptions, as nothing was prepared to describe.
    direct = true;
  }
  auto prepared =
      std::unique_ptr<Statement>(new Statement(std::move(stmt), sql, cursor, conn.capabilities()));
  prepared->direct_ = direct;
  // Done only once the object exists, since the driver stores the address of its row_status_
  // member. The object lives on the heap, so that address holds until the destructor takes it
  // back.
  if (cursor != Cursor::kForward &&
      !SQL_SUCCEEDED(
          SQLSetStmtAttrW(prepared->stmt_.get(), SQL_ATTR_ROW_STATUS_PTR, &prepared->row_status_, 0)))
    return Status::Engine("The ODBC driver cannot report the status of a row: " + prepared->Diagnostics());
  return prepared;
}

Statement::~Statement() {
  // The driver holds the address of the row status, which goes with this statement.
  if (cursor_ != Cursor::kForward) SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
}

std::string Statement::Diagnostics() const { return odbc::Diagnostics(stmt_); }

// At most eight fetches are spent, and the one that reports the end is among them: with seven rows
// left the result ends up exhausted, with eight it does not and Execute prepares the text again.
// Calling this with nothing open is harmless.
void Statement::Close() {
  // A result with a few rows left is read to its end, which is cheaper than preparing the statement afresh
  // (see exhausted_); a longer one is not.
  for (int left = 0; open_ && !exhausted_ && left < 8; ++left) {
    SQLRETURN rc = SQLFetch(stmt_.get());
    if (rc == SQL_NO_DATA) exhausted_ = true;
    if (!SQL_SUCCEEDED(rc)) break;
  }
  if (open_) SQLFreeStmt(stmt_.get(), SQL_CLOSE);
  // The driver must let go of the parameter addresses before buffers_ is cleared below, or it
  // would keep pointers into freed memory.
  SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
  open_ = false;
  params_.clear();
  buffers_.clear();
}

namespace {

bool IsTextType(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

// Decimal and numeric types are left out although KindOf groups them with the integers. A whole
// number meant for such a column is therefore sent by Hold as a double or as digits, under the
// column's own type.
bool IsWholeType(SQLSMALLINT t) {
  return t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

bool IsBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

}  // namespace

// Stores the value in this buffer and returns how to bind it. The result points into the buffer,
// so the buffer may not be moved or its strings resized while the driver holds those addresses. An
// sql_type of 0 means the column type is unknown, and the value's own type then decides.
Statement::Buffer::Held Statement::Buffer::Hold(const Value& v, SQLSMALLINT sql_type,
                                                const DriverCapabilities& caps) {
  auto as_text = [&](std::string utf8, SQLSMALLINT type) -> Held {
    text = Wide(utf8);
    // The length is in bytes without the terminator, the room includes it: "abc" has size 3,
    // length 6 and room 8. An empty text is still declared with size 1, as drivers may refuse a
    // size of 0.
    length = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
    return {SQL_C_WCHAR, type, std::max<SQLULEN>(text.size(), 1), text.data(),
            length + static_cast<SQLLEN>(sizeof(SQLWCHAR))};
  };
  switch (v.type()) {
    case Value::Type::kNull:
      // The null is carried by the length alone; the data pointer only has to be a valid address.
      length = SQL_NULL_DATA;
      return {SQL_C_WCHAR, sql_type != 0 ? sql_type : SQLSMALLINT{SQL_WVARCHAR}, 1, text.data(),
              sizeof(SQLWCHAR)};
    case Value::Type::kInteger: {
      const std::int64_t n = v.integer();
      // A whole number goes as the column's own type: as text into a text column, as a number elsewhere.
      if (IsTextType(sql_type)) return as_text(std::to_string(n), sql_type);
      const bool fits =
          n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
      const bool whole_column = sql_type == 0 || IsWholeType(sql_type);
      // A BIGINT column skips this branch even for small numbers and gets the 64-bit form below.
      // With an unknown type, 7 goes as a 32-bit integer, while 5000000000 goes as 64-bit if the
      // driver has that type and otherwise as a double.
      if (fits && whole_column && sql_type != SQL_BIGINT) {
        whole = static_cast<std::int32_t>(n);
        length = sizeof whole;
        return {SQL_C_LONG, sql_type != 0 ? sql_type : SQLSMALLINT{SQL_INTEGER}, 0, &whole, sizeof whole};
      }
      if (whole_column && (sql_type == SQL_BIGINT || caps.has_bigint)) {
        integer = n;
        length = sizeof integer;
        return {SQL_C_SBIGINT, SQL_BIGINT, 0, &integer, sizeof integer};
      }
      // A driver without 64-bit integers (the Access driver) or a column of another number type: as a real
      // number where that is exact, else as its digits.
      constexpr std::int64_t kExact = std::int64_t{1} << 53;
      // Up to 2^53 (9007199254740992) a double holds each whole number exactly. One more than that
      // would be rounded, so from there on the digits are sent as text.
      if (n >= -kExact && n <= kExact) {
        real = static_cast<double>(n);
        length = sizeof real;
        return {SQL_C_DOUBLE, sql_type != 0 && !IsWholeType(sql_type) ? sql_type : SQLSMALLINT{SQL_DOUBLE}, 0,
                &real, sizeof real};
      }
      return as_text(std::to_string(n), sql_type != 0 ? sql_type : SQLSMALLINT{SQL_WVARCHAR});
    }
    case Value::Type::kReal:
      if (IsTextType(sql_type)) {
        char digits[32];
        // to_chars writes the shortest digits that read back as the same double, and does so
        // whatever the locale: 0.1 gives "0.1". The longest such form fits well within the 32
        // characters.
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.real());
        return as_text(ec == std::errc() ? std::string(digits, end) : std::string(), sql_type);
      }
      real = v.real();
      length = sizeof real;
      return {SQL_C_DOUBLE, sql_type != 0 ? sql_type : SQLSMALLINT{SQL_DOUBLE}, 0, &real, sizeof real};
    case Value::Type::kText:
      // Into a column of another type (a date, a number) the driver converts the text itself.
      return as_text(v.bytes(), sql_type != 0 ? sql_type : SQLSMALLINT{SQL_WVARCHAR});
    case Value::Type::kBlob:
      bytes = v.bytes();
      length = static_cast<SQLLEN>(bytes.size());
      return {SQL_C_BINARY,
              sql_type != 0 && IsBinaryType(sql_type) ? sql_type : SQLSMALLINT{SQL_LONGVARBINARY},
              std::max<SQLULEN>(bytes.size(), 1), bytes.data(), std::max<SQLLEN>(length, 1)};
  }
  return {SQL_C_WCHAR, SQL_WVARCHAR, 1, text.data(), 0};
}

// Used by UpdateCurrentRow to restore what a driver may have overwritten when the column was
// bound. It must get the same value that Hold was given. Text and bytes are copied only when the
// size is unchanged, so nothing is reallocated and the bound addresses stay good.
void Statement::Buffer::Refill(const Value& v) {
  // In place: the driver holds the addresses. Hold chose the form; only what it put there is written again.
  if (!text.empty()) {
    std::u16string again = Wide(v.type() == Value::Type::kText ? v.bytes() : FromUtf16(text));
    if (again.size() == text.size()) std::copy(again.begin(), again.end(), text.begin());
  } else if (!bytes.empty() && v.type() == Value::Type::kBlob && v.bytes().size() == bytes.size()) {
    std::copy(v.bytes().begin(), v.bytes().end(), bytes.begin());
  } else if (v.type() == Value::Type::kInteger) {
    // Hold may have bound any one of these three, and which one is not recorded, so all are
    // written. The narrowing to 32 bits does no harm: whole is bound only when the number fits.
    whole = static_cast<std::int32_t>(v.integer());
    integer = v.integer();
    real = static_cast<double>(v.integer());
  } else if (v.type() == Value::Type::kReal) {
    real = v.real();
  }
}

const char* Statement::Buffer::Data() const {
  return text.empty() ? bytes.data() : reinterpret_cast<const char*>(text.data());
}

// Counted in bytes for both forms, as SQLPutData and the announced length need it: a text of 5000
// units gives 10000.
std::size_t Statement::Buffer::Size() const {
  return text.empty() ? bytes.size() : text.size() * sizeof(SQLWCHAR);
}

// The descriptions are asked for once, at the first call, and kept; the flag is set first so that
// a driver that fails is not asked again. The index counts from 0 where ODBC counts from 1. The
// result is 0 when the type is not known.
SQLSMALLINT Statement::ParamType(std::size_t index) {
  if (!params_described_) {
    params_described_ = true;
    SQLSMALLINT n = 0;
    if (caps_.describes_params && !direct_ && SQL_SUCCEEDED(SQLNumParams(stmt_.get(), &n))) {
      for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // A parameter that cannot be described still takes its place with 0, otherwise the types
        // of those after it would shift by one.
        if (!SQL_SUCCEEDED(SQLDescribeParam(stmt_.get(), i, &type, &size, &digits, &nullable))) type = 0;
        param_types_.push_back(type);
      }
    }
  }
  return index < param_types_.size() ? param_types_[index] : 0;
}

Status Statement::Bind(const std::vector<Value>& params) {
  SQLSMALLINT expected = 0;
  // The count is checked only where the driver can give it; if SQLNumParams fails, a mismatch is
  // left for the driver to report.
  if (SQL_SUCCEEDED(SQLNumParams(stmt_.get(), &expected)) &&
      static_cast<std::size_t>(expected) != params.size()) {
    return Status::InvalidArgument("query takes " + std::to_string(expected) + " parameters, " +
                                   std::to_string(params.size()) + " given: " + sql_);
  }
  params_ = params;
  // All buffers are made before the first is bound. The driver reads the data and length addresses
  // only when the statement runs, so the vector must not grow in between.
  buffers_.assign(params_.size(), Buffer());
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const Value& v = params_[i];
    Buffer& b = buffers_[i];
    const auto at = static_cast<SQLUSMALLINT>(i + 1);
    const Buffer::Held held = b.Hold(v, ParamType(i), caps_);
    // Long bytes, and a long text (counted in UTF-16 units), go to the driver in pieces when it asks for
    // them.
    const bool is_text = held.c_type == SQL_C_WCHAR && v.type() != Value::Type::kNull;
    const bool is_blob = held.c_type == SQL_C_BINARY;
    SQLRETURN rc;
    // Exactly 4000 units or 8000 bytes still go inline. Above that, the parameter's index is bound
    // in place of a data address, and SendLongValues gets it back as the token. The length
    // announces the bytes to come in ODBC's coded form: 10000 bytes become -10100.
    if ((is_blob && b.bytes.size() > kInlineBytes) || (is_text && b.text.size() > kInlineTextUnits)) {
      b.long_value = true;
      b.length = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(b.Size()));
      const SQLSMALLINT type = is_text ? (held.sql_type == SQL_CHAR || held.sql_type == SQL_VARCHAR ||
                                                  held.sql_type == SQL_LONGVARCHAR
                                              ? SQLSMALLINT{SQL_LONGVARCHAR}
                                              : SQLSMALLINT{SQL_WLONGVARCHAR})
                                       : SQLSMALLINT{SQL_LONGVARBINARY};
      rc = SQLBindParameter(stmt_.get(), at, SQL_PARAM_INPUT, held.c_type, type, held.size, 0,
                            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(i)), 0, &b.length);
    } else {
      rc = SQLBindParameter(stmt_.get(), at, SQL_PARAM_INPUT, held.c_type, held.sql_type, held.size, 0,
                            held.data, held.room, &b.length);
    }
    if (!SQL_SUCCEEDED(rc))
      return Status::Engine("binding parameter " + std::to_string(i + 1) + " of " + sql_ + ": " +
                            Diagnostics());
  }
  return Status::OK();
}

// Takes the return code of the run and completes it. Each SQLParamData call names the next
// parameter wanted; after the last one it runs the statement, and its code is then the outcome of
// the whole run. Without long values the loop is skipped and the code is judged as it came.
Status Statement::SendLongValues(SQLRETURN rc) {
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(stmt_.get(), &token);
    if (rc != SQL_NEED_DATA) break;
    const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(token));
    if (index >= buffers_.size() || !buffers_[index].long_value) {
      SQLCancel(stmt_.get());
      return Status::Engine("the ODBC driver asked for a value that was not given, in " + sql_);
    }
    const Buffer& b = buffers_[index];
    const char* data = b.Data();
    const std::size_t size = b.Size();
    for (std::size_t at = 0; at < size; at += kChunkBytes) {
      // A value of 70000 bytes goes as 32768, 32768 and 4464. The chunk size is even, so no UTF-16
      // unit is split.
      const std::size_t n = std::min(kChunkBytes, size - at);
      if (!SQL_SUCCEEDED(SQLPutData(stmt_.get(), const_cast<char*>(data + at), static_cast<SQLLEN>(n)))) {
        // The message is built before SQLCancel, because a further call on the handle discards its
        // diagnostics.
        Status failed = Status::Engine("sending parameter " + std::to_string(index + 1) + " of " + sql_ +
                                       ": " + Diagnostics());
        SQLCancel(stmt_.get());
        return failed;
      }
    }
  }
  // SQL_NO_DATA is a success here: ODBC 3 returns it for an UPDATE or DELETE that matched no row.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return Status::Engine(Diagnostics());
  return Status::OK();
}

Status Statement::Execute(const std::vector<Value>& params) {
  Close();
  // exhausted_ still speaks of the previous run here: false means its result was abandoned before
  // the end, and the text is then prepared afresh.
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
  CIMPORT_RETURN_IF_ERROR(SendLongValues(rc));
  // Set only once the run has succeeded, so that Close never fetches from a result that did not
  // come about.
  open_ = true;
  CIMPORT_RETURN_IF_ERROR(Describe());
  // A statement without result columns has nothing to read, so Close need not fetch and the next
  // run need not prepare it again.
  exhausted_ = columns_.empty();
  if (cursor_ != Cursor::kForward) CIMPORT_RETURN_IF_ERROR(ReadGrantedCursor());
  return Status::OK();
}

Status Statement::ReadGrantedCursor() {
  SQLULEN type = SQL_CURSOR_FORWARD_ONLY, concurrency = SQL_CONCUR_READ_ONLY;
  if (!SQL_SUCCEEDED(SQLGetStmtAttrW(stmt_.get(), SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr)) ||
      !SQL_SUCCEEDED(SQLGetStmtAttrW(stmt_.get(), SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr)))
    return Status::Engine("reading the cursor the ODBC driver gave: " + Diagnostics());
  granted_cursor_ = type;
  granted_concurrency_ = concurrency;
  return Status::OK();
}

// Works once per statement; later runs keep the columns found first. described_ is set last, so
// after a failure part way the next call starts again from an empty list.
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
    // The driver reports the full length of the name even when it was cut to fit, so the length is
    // capped at the 511 units the buffer holds beside its terminator.
    columns_.push_back(Column{Narrow(name, std::min<std::size_t>(static_cast<std::size_t>(length), 511)),
                              KindOf(type), type});
  }
  described_ = true;
  return Status::OK();
}

// Takes one column of the current row, by a 0-based ordinal; Fetch calls it in rising order, which
// many drivers require of SQLGetData. Binary and text values are read by repeated calls, each
// continuing where the last one stopped.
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
      // The driver reports what was left before this call, not what it wrote. For 70000 bytes it
      // says 70000, 37232 and 4464, of which 32768, 32768 and 4464 are taken.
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
    // Each chunk has room for 16383 units beside the terminator the driver adds. A text of 20000
    // units is read as 16383 and then 3617; taking the terminator along would put a null character
    // into the middle of the text.
    const std::size_t units = got == SQL_NO_TOTAL || static_cast<std::size_t>(got) / sizeof(SQLWCHAR) > room
                                  ? room
                                  : static_cast<std::size_t>(got) / sizeof(SQLWCHAR);
    text.append(reinterpret_cast<const char16_t*>(chunk), units);
    if (rc == SQL_SUCCESS) break;
  }
  *out = kind == Column::Kind::kInteger ? NumberFromText(FromUtf16(text)) : Value::Text(FromUtf16(text));
  return Status::OK();
}

// Returns false at the end of the result and notes it in exhausted_, which spares the next Execute
// a new preparation. The vector is resized to the columns and overwritten, so a caller can reuse
// it; after an error it may hold a partly read row.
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

// Returns -1 when the count is not known, either because the call failed or because the driver
// itself says -1.
long long Statement::RowsChanged() {
  SQLLEN n = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &n))) return -1;
  return n;
}

namespace {

const char* CursorName(SQLULEN type) {
  switch (type) {
    case SQL_CURSOR_FORWARD_ONLY:
      return "forward-only";
    case SQL_CURSOR_KEYSET_DRIVEN:
      return "keyset";
    case SQL_CURSOR_DYNAMIC:
      return "dynamic";
    case SQL_CURSOR_STATIC:
      return "static";
    default:
      return "unknown";
  }
}

}  // namespace

// Changes the row last read by Fetch through the cursor itself, without an UPDATE text. Both
// vectors run parallel to the result columns; a column whose flag is false keeps its stored value.
Status Statement::UpdateCurrentRow(const std::vector<Value>& values, const std::vector<bool>& set) {
  if (cursor_ == Cursor::kForward)
    return Status::Engine("a forward-only cursor cannot change a row: " + sql_);
  // The cursor the driver gave must still stand on the row read and change it alone: a forward-only one
  // cannot, and a read-only one refuses.
  if (granted_cursor_ == SQL_CURSOR_FORWARD_ONLY || granted_concurrency_ == SQL_CONCUR_READ_ONLY) {
    return Status::Engine(
        std::string("the ODBC driver gave a ") + CursorName(granted_cursor_) +
        (granted_concurrency_ == SQL_CONCUR_READ_ONLY ? ", read-only" : "") + " cursor where a " +
        (cursor_ == Cursor::kKeyset ? "keyset" : "static") +
        " one that changes rows was asked for, so the row read cannot be changed through it");
  }
  if (values.size() != columns_.size() || set.size() != columns_.size())
    return Status::InvalidArgument("a row change needs a value for each of the " +
                                   std::to_string(columns_.size()) + " columns of " + sql_);
  // Bound first, then filled: a driver may reset the length and indicator of a column when it is bound. Each
  // value is bound whole, however long: not every driver takes the pieces of a row change (SQLPutData).
  std::vector<Buffer> bound(values.size());
  std::vector<SQLLEN> lengths(values.size());
  Status s;
  for (std::size_t i = 0; i < values.size() && s.ok(); ++i) {
    Buffer& b = bound[i];
    const Buffer::Held held = b.Hold(set[i] ? values[i] : Value::Null(), columns_[i].type, caps_);
    // The wanted lengths are kept aside, since binding may reset the ones in the buffers.
    // SQL_COLUMN_IGNORE makes the driver leave a column alone; the null held for it is never
    // written.
    lengths[i] = set[i] ? b.length : SQL_COLUMN_IGNORE;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), held.c_type, held.data,
                                  held.room, &b.length)))
      s = Status::Engine("binding column " + columns_[i].name + ": " + Diagnostics());
  }
  if (s.ok()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (set[i]) bound[i].Refill(values[i]);
      bound[i].length = lengths[i];
    }
    // Preset so that a driver that does not report a status can be told from one that does: if
    // this value is still there afterwards, the row count below has to confirm the change.
    row_status_ = SQL_ROW_SUCCESS;
    SQLRETURN rc = SQLSetPos(stmt_.get(), 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    if (!SQL_SUCCEEDED(rc)) s = Status::Engine(Diagnostics());
    if (s.ok() && rc == SQL_SUCCESS_WITH_INFO && HasState(stmt_, "01001")) {
      s = Status::Engine("the row was changed by another program since it was read, so it was not changed (" +
                         Diagnostics() + ")");
    }
    // The row status says whether this row was changed; the count, where the driver keeps one for a
    // positioned change (the SQLite driver says 0 whatever it did), that no other row was.
    const bool updated = row_status_ == SQL_ROW_UPDATED;
    if (s.ok() && !updated && row_status_ != SQL_ROW_SUCCESS && row_status_ != SQL_ROW_SUCCESS_WITH_INFO) {
      s = Status::Engine(std::string("the row was not changed: the ODBC driver gives its status as ") +
                         (row_status_ == SQL_ROW_DELETED ? "deleted"
                          : row_status_ == SQL_ROW_NOROW ? "no row"
                          : row_status_ == SQL_ROW_ERROR ? "an error"
                                                         : std::to_string(row_status_)) +
                         " (" + Diagnostics() + ")");
    }
    SQLLEN changed = -1;
    // With the status "updated", counts of 0 and 1 pass and 2 is an error. Without it, only 1
    // passes. A count that is missing or negative is not judged.
    if (s.ok() && SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &changed)) && changed >= 0 &&
        (updated ? changed > 1 : changed != 1)) {
      s = Status::Engine("the change of the row read changed " + std::to_string(changed) +
                         " rows, not exactly that one");
    }
  }
  // The bound buffers are local, so the columns must be unbound before returning, or the next
  // SQLFetch would write into freed memory. This is why failures above are collected in s and do
  // not return at once.
  SQLFreeStmt(stmt_.get(), SQL_UNBIND);
  return s;
}

}  // namespace cimport::db::odbc

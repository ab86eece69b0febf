/*
 * Holds one ODBC connection and what depends on it: the driver's capabilities, transactions, a
 * store of prepared statements, and reading results as text. Open connects first, and only then
 * does the constructor question the driver, so its probes can count on a live handle. Acquire
 * takes a statement out of free_ or prepares a new one, and Release puts it back for the next
 * caller. TableNames and ReadAllAsText bypass that store: they use a statement of their own, freed
 * on return, and share ReadRows. The destructor drops the kept statements, rolls back and
 * disconnects before the handles themselves are freed.
 */
#include "db/odbc/odbc_connection.h"

#include <vector>

#include "db/odbc/odbc_handles.h"
#include "db/odbc/odbc_platform.h"
#include "db/odbc/odbc_statement.h"
#include "util/text_case.h"

namespace cimport::db::odbc {

// The reverse order of destruction frees dbc before env, as ODBC requires, so the order of these
// members matters.
struct Connection::Handles {
  Handle env;
  Handle dbc;
};

Connection::Connection(std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)), caps_(std::make_unique<DriverCapabilities>()) {
  // Read from the member, since the parameter has already been moved from.
  SQLHDBC dbc = handles_->dbc.get();
  SQLUSMALLINT offered = SQL_FALSE;
  // The SQLite driver describes every parameter as a long text, whatever it is compared with: no help.
  caps_->describes_params = SQL_SUCCEEDED(SQLGetFunctions(dbc, SQL_API_SQLDESCRIBEPARAM, &offered)) &&
                            offered == SQL_TRUE && DriverName().find("sqlite") == std::string::npos;
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw))) {
    Handle types(SQL_HANDLE_STMT, raw);
    // The type query succeeds even when the driver has no such type, but its result is then empty:
    // SQLFetch gives SQL_NO_DATA, which does not count as success, and has_bigint becomes false.
    caps_->has_bigint = SQL_SUCCEEDED(SQLGetTypeInfoW(raw, SQL_BIGINT)) && SQL_SUCCEEDED(SQLFetch(raw));
  }
}

Connection::~Connection() {
  free_.clear();  // statements go before their connection
  if (handles_ != nullptr && handles_->dbc.get() != SQL_NULL_HANDLE) {
    // ODBC refuses to disconnect while a transaction is open, so work that was not committed is
    // undone first.
    SQLEndTran(SQL_HANDLE_DBC, handles_->dbc.get(), SQL_ROLLBACK);
    SQLDisconnect(handles_->dbc.get());
  }
}

// The connection keeps ownership: the handle is good only while this object lives, and callers
// must not free it.
void* Connection::handle() const { return handles_->dbc.get(); }

// The qualifier is needed because the member's name hides the free function.
std::string Connection::Diagnostics() const { return odbc::Diagnostics(handles_->dbc); }

// A statement is kept under its SQL text together with its cursor kind, so the same SQL with
// another cursor is prepared separately. It leaves the store while in use, so two callers asking
// for the same SQL at once get two statements.
Result<std::unique_ptr<Statement>> Connection::Acquire(const std::string& sql, Cursor cursor) {
  auto it = free_.find({sql, static_cast<int>(cursor)});
  if (it != free_.end() && !it->second.empty()) {
    std::unique_ptr<Statement> s = std::move(it->second.back());
    it->second.pop_back();
    return s;
  }
  // The limit counts keys, including those whose list is now empty, not statements. When a new
  // statement is needed and there are 513 keys or more, the whole store is dropped; statements out
  // with callers are not touched.
  if (free_.size() > 512) free_.clear();
  return Statement::Prepare(*this, sql, cursor);
}

// Reaches only idle statements; those still out with callers stay as they are until released or
// destroyed.
void Connection::ReleaseKept() { free_.clear(); }

void Connection::Release(std::unique_ptr<Statement> stmt) {
  if (stmt == nullptr) return;
  stmt->Close();
  auto& slot = free_[{stmt->sql(), static_cast<int>(stmt->cursor())}];
  // At most four idle statements stay per key. A fifth is not moved into the list and is destroyed
  // when the parameter goes.
  if (slot.size() < 4) slot.push_back(std::move(stmt));
}

Status Connection::SetAutocommit(bool on) {
  // The value itself travels in the pointer argument, not its address. Turning autocommit off is
  // what starts a transaction, hence the wording of the error for each case.
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(handles_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER)))
    return Status::Engine(std::string(on ? "ending" : "starting") + " a transaction: " + Diagnostics());
  return Status::OK();
}

Status Connection::EndTransaction(bool commit) {
  // Autocommit is left as it was: if it is off, the next statement begins a new transaction, until
  // SetAutocommit(true).
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handles_->dbc.get(), commit ? SQL_COMMIT : SQL_ROLLBACK)))
    return Status::Engine(std::string(commit ? "committing: " : "rolling back: ") + Diagnostics());
  return Status::OK();
}

bool Connection::CanUpdateInPlace(Cursor cursor) const {
  // Forward cursors are ruled out without asking the driver. Of the others, kKeyset has its own
  // attribute query and the rest are asked about as static cursors.
  if (cursor == Cursor::kForward) return false;
  SQLUINTEGER attributes = 0;
  const SQLUSMALLINT info =
      cursor == Cursor::kKeyset ? SQL_KEYSET_CURSOR_ATTRIBUTES1 : SQL_STATIC_CURSOR_ATTRIBUTES1;
  if (!SQL_SUCCEEDED(SQLGetInfoW(handles_->dbc.get(), info, &attributes, sizeof attributes, nullptr)))
    return false;
  return (attributes & SQL_CA1_POS_UPDATE) != 0;
}

bool Connection::TakesParameters() const {
  SQLUSMALLINT bind = SQL_FALSE, prepare = SQL_FALSE;
  SQLHDBC dbc = handles_->dbc.get();
  return SQL_SUCCEEDED(SQLGetFunctions(dbc, SQL_API_SQLBINDPARAMETER, &bind)) && bind == SQL_TRUE &&
         SQL_SUCCEEDED(SQLGetFunctions(dbc, SQL_API_SQLPREPARE, &prepare)) && prepare == SQL_TRUE;
}

bool Connection::ReadOnlySource() const {
  SQLWCHAR answer[4] = {};
  // A driver that cannot answer counts as writable, so false does not prove that writes will
  // succeed.
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(
          SQLGetInfoW(handles_->dbc.get(), SQL_DATA_SOURCE_READ_ONLY, answer, sizeof answer, &length)))
    return false;
  return answer[0] == u'Y';
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& connect, const std::string& secret) {
  Utf8TextScope utf8;
  auto handles = std::make_unique<Handles>();
  SQLHANDLE env = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    return Status::Engine("Cannot start the ODBC driver manager");
  handles->env = Handle(SQL_HANDLE_ENV, env);
  if (!SQL_SUCCEEDED(
          SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    return Status::Engine("Cannot use ODBC 3: " + odbc::Diagnostics(handles->env));
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
    return Status::Engine("Cannot make an ODBC connection: " + odbc::Diagnostics(handles->env));
  handles->dbc = Handle(SQL_HANDLE_DBC, dbc);

  std::u16string wide = Wide(connect);
  SQLSMALLINT out_length = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, WidePtr(wide), static_cast<SQLSMALLINT>(wide.size()),
                                   nullptr, 0, &out_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // Must come before Reset, which frees the handle together with its diagnostic records.
    std::string why = odbc::Diagnostics(handles->dbc);
    handles->dbc.Reset();  // never connected: nothing to disconnect
    return Status::Engine(WithoutSecret("Cannot connect through ODBC: " + why, secret));
  }
  return std::unique_ptr<Connection>(new Connection(std::move(handles)));
}

namespace {

// Reads every row of the result on `stmt` as text.
Status ReadRows(const Handle& stmt, std::vector<Connection::TextRow>* rows) {
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) return Status::Engine(odbc::Diagnostics(stmt));
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt.get());
    // The only successful way out; a result without rows leaves the vector as it was.
    if (rc == SQL_NO_DATA) return Status::OK();
    if (!SQL_SUCCEEDED(rc)) return Status::Engine("reading a row: " + odbc::Diagnostics(stmt));
    Connection::TextRow row;
    // Columns are numbered from 1 and read in ascending order, which many drivers demand of
    // SQLGetData.
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      std::u16string text;
      bool null = false;
      // Each further SQLGetData on the same column continues where the last one stopped, so a text
      // of any length is put together piece by piece.
      for (;;) {
        SQLWCHAR chunk[2048];
        SQLLEN got = 0;
        rc = SQLGetData(stmt.get(), c, SQL_C_WCHAR, chunk, sizeof chunk, &got);
        // Nothing is left of this column: the text gathered so far is whole.
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc))
          return Status::Engine("reading column " + std::to_string(c) + ": " + odbc::Diagnostics(stmt));
        // Null is marked by a negative length, so it must be caught before the length is cast to
        // an unsigned size below.
        if (got == SQL_NULL_DATA) {
          null = true;
          break;
        }
        // A whole chunk less its terminator when more follows (or the length is not known), else what is
        // left.
        const std::size_t room = sizeof chunk / sizeof(SQLWCHAR) - 1;
        // The length tells what was left before this call, in bytes. A text of 5000 units reports
        // 10000, then 5906, then 1812, and gives pieces of 2047, 2047 and 906 units; the last call
        // returns SQL_SUCCESS and ends the loop.
        std::size_t units = got == SQL_NO_TOTAL || static_cast<std::size_t>(got) / sizeof(SQLWCHAR) > room
                                ? room
                                : static_cast<std::size_t>(got) / sizeof(SQLWCHAR);
        text.append(reinterpret_cast<const char16_t*>(chunk), units);
        if (rc == SQL_SUCCESS) break;
      }
      // An empty text stays an empty string, distinct from Null.
      row.push_back(null ? std::nullopt : std::optional<std::string>(FromUtf16(text)));
    }
    rows->push_back(std::move(row));
  }
}

}  // namespace

Result<std::vector<std::string>> Connection::TableNames() {
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handles_->dbc.get(), &raw)))
    return Status::Engine("Cannot make an ODBC statement: " + odbc::Diagnostics(handles_->dbc));
  Handle stmt(SQL_HANDLE_STMT, raw);
  std::u16string type = u"TABLE";
  if (!SQL_SUCCEEDED(SQLTablesW(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, WidePtr(type),
                                static_cast<SQLSMALLINT>(type.size())))) {
    // A Jet driver without the catalog call (mdbtools' wide driver has none) lists its tables in the file's
    // own catalog: the ordinary tables are those of type 1 with no flags (the system tables have some).
    std::string why = odbc::Diagnostics(stmt);
    // IM001 means the driver does not support the function. Any other failure is a real error and
    // is reported without trying the fallback.
    if (why.find("SQLSTATE IM001") == std::string::npos)
      return Status::Engine("Cannot list the tables: " + why);
    Result<std::vector<TextRow>> objects = ReadAllAsText("SELECT Name, Type, Flags FROM MSysObjects");
    if (!objects.ok())
      return Status::Engine("Cannot list the tables: " + why + "; " + objects.status().message());
    std::vector<std::string> names;
    // The values are compared as text, and a Null never equals one: Orders with type 1 and flags 0
    // is listed, while a row whose flags are Null or -2147483648 is left out.
    for (const TextRow& row : *objects)
      if (row.size() == 3 && row[0] && row[1] == "1" && row[2] == "0") names.push_back(*row[0]);
    return names;
  }
  std::vector<TextRow> rows;
  CIMPORT_RETURN_IF_ERROR(ReadRows(stmt, &rows));
  std::vector<std::string> names;
  for (const TextRow& row : rows)
    if (row.size() >= 3 && row[2].has_value()) names.push_back(*row[2]);  // TABLE_NAME is the third column
  return names;
}

Result<std::vector<Connection::TextRow>> Connection::ReadAllAsText(const std::string& sql) {
  SQLHANDLE raw = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handles_->dbc.get(), &raw)))
    return Status::Engine("Cannot make an ODBC statement: " + odbc::Diagnostics(handles_->dbc));
  Handle stmt(SQL_HANDLE_STMT, raw);
  std::u16string wide = Wide(sql);
  if (!SQL_SUCCEEDED(SQLExecDirectW(stmt.get(), WidePtr(wide), static_cast<SQLINTEGER>(wide.size()))))
    return Status::Engine("Cannot run " + sql + ": " + odbc::Diagnostics(stmt));
  std::vector<TextRow> rows;
  Status s = ReadRows(stmt, &rows);
  // ReadRows does not know the SQL, so the query is added to its message here.
  if (!s.ok()) return s.WithMessage("Cannot read the result of " + sql + ": " + s.message());
  return rows;
}

std::string Connection::DriverName() const {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(handles_->dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length)))
    return {};
  // The driver reports bytes, while the view takes UTF-16 units.
  return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(name),
                                       static_cast<std::size_t>(length) / sizeof(SQLWCHAR)));
}

}  // namespace cimport::db::odbc

#include "db/odbc/odbc_database.h"

#include <cstdio>

#include "db/names.h"
#include "db/odbc/odbc_connection.h"
#include "db/odbc/odbc_platform.h"
#include "db/odbc/odbc_recordset.h"
#include "db/odbc/odbc_session.h"
#include "db/odbc/odbc_table_defs.h"
#include "util/visible_text.h"

namespace cimport::db::odbc {
namespace {

// The rows of one commit group on a Jet driver (and any other that is not SQLite's): well under the default
// lock limit of a Jet file even when every row takes several locks.
constexpr int kJetRowsPerGroup = 1000;

// Whether `sql` only reads: it starts with SELECT.
bool OnlyReads(std::string_view sql) {
  std::size_t at = sql.find_first_not_of(" \t\r\n(");
  return at != std::string_view::npos && EqualsNoCase(sql.substr(at, 6), "select");
}

class OdbcDatabase final : public Database {
 public:
  explicit OdbcDatabase(std::shared_ptr<Session> session)
      : session_(std::move(session)), path_(session_->path), table_defs_(session_) {}
  ~OdbcDatabase() override { (void)Close(); }

  const std::string& path() const override { return path_; }

  Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                   const std::vector<Value>& params) override {
    if (session_->closed) return session_->Closed();
    Result<std::shared_ptr<Session::Query>> q = session_->QueryOf(sql);
    if (!q.ok()) return q.status();
    const dialect::TranslatedQuery& query = *(*q)->query;
    std::vector<Value> to_bind;
    Result<std::string> text = session_->TextToRun(**q, params, &to_bind);
    if (!text.ok()) return text.status();
    const bool positioned =
        !query.table.empty() && session_->row_writes == RowWrites::kPositioned && !session_->read_only;
    Result<std::unique_ptr<Statement>> stmt =
        session_->conn->Acquire(*text, positioned ? session_->writable_cursor : Cursor::kForward);
    if (!stmt.ok()) return session_->Error("preparing a query", stmt.status().message());
    auto rs = std::make_unique<OdbcRecordset>(session_, std::move(*q), std::move(*stmt), std::move(to_bind));
    CIMPORT_RETURN_IF_ERROR(rs->Start());
    return std::unique_ptr<Recordset>(std::move(rs));
  }

  Status Execute(std::string_view sql, const std::vector<Value>& params) override {
    if (session_->closed) return session_->Closed();
    if (session_->read_only && !OnlyReads(sql)) return session_->RefuseWrite("with " + std::string(sql));
    Result<std::shared_ptr<Session::Query>> q = session_->QueryOf(sql);
    if (!q.ok()) return q.status();
    const std::string text = (*q)->query->sql;  // the query cache may be emptied below
    Status s = session_->Run(text, params, "running " + std::string(sql));
    if (params.empty()) session_->ForgetTables();  // a definition may have changed
    return s;
  }

  Result<long> CountRows(std::string_view sql, const std::vector<Value>& params) override {
    if (session_->closed) return session_->Closed();
    Result<std::shared_ptr<Session::Query>> entry = session_->QueryOf(sql);
    if (!entry.ok()) return entry.status();
    const std::shared_ptr<const dialect::TranslatedQuery> q = (*entry)->query;
    if (session_->dialect == Dialect::kSqlite) {
      Result<std::unique_ptr<Statement>> s =
          session_->conn->Acquire("SELECT count(*) FROM (" + q->unordered_sql + ")", Cursor::kForward);
      if (!s.ok()) return session_->Error("counting rows", s.status().message());
      std::vector<Value> row;
      Status st = (*s)->Execute(params);
      Result<bool> got = st.ok() ? (*s)->Fetch(&row) : Result<bool>(st);
      session_->conn->Release(std::move(*s));
      if (!got.ok()) {
        if (got.status().code() == Status::Code::kInvalidArgument) return got.status();
        return session_->Error("counting rows", got.status().message());
      }
      return !*got || row.empty() || row[0].type() != Value::Type::kInteger
                 ? 0L
                 : static_cast<long>(row[0].integer());
    }
    // A Jet driver's SQL cannot count a query with its ORDER BY in a subquery: the rows are walked instead.
    Result<std::unique_ptr<Statement>> s = session_->conn->Acquire(q->sql, Cursor::kForward);
    if (!s.ok()) return session_->Error("counting rows", s.status().message());
    long n = 0;
    Status st = (*s)->Execute(params);
    std::vector<Value> row;
    for (;;) {
      if (!st.ok()) break;
      Result<bool> got = (*s)->Fetch(&row);
      if (!got.ok()) st = got.status();
      if (!got.ok() || !*got) break;
      ++n;
    }
    session_->conn->Release(std::move(*s));
    if (!st.ok()) return session_->Error("counting rows", st.message());
    return n;
  }

  TableDefs& tableDefs() override { return table_defs_; }

  Status BeginTransaction() override {
    if (session_->closed) return session_->Closed();
    if (session_->in_transaction)
      return session_->Error("starting a transaction", "a transaction is already open");
    Status s = session_->conn->SetAutocommit(false);
    if (!s.ok()) return session_->Error("starting a transaction", s.message());
    session_->in_transaction = true;
    return Status::OK();
  }

  Status Commit() override {
    if (session_->closed) return session_->Closed();
    return EndTransaction(/*commit=*/true);
  }

  Status Rollback() override {
    if (session_->closed) return Status::OK();
    return EndTransaction(/*commit=*/false);
  }

  bool InTransaction() const override { return !session_->closed && session_->in_transaction; }

  Status CanWrite() const override {
    if (session_->closed) return session_->Closed();
    const std::string named = "database " + session_->path + " cannot be written through the ODBC driver " +
                              session_->driver + ": ";
    if (session_->read_only) {
      return Status::NotSupported(named +
                                  "it is open read-only, or the driver says its data source can only "
                                  "be read");
    }
    if (!session_->takes_parameters) {
      return Status::NotSupported(named +
                                  "the driver cannot prepare statements with parameters, which every write "
                                  "of a run needs");
    }
    if (session_->row_writes == RowWrites::kNone) {
      return Status::NotSupported(named +
                                  "none of its cursors can change a row it has read (SQLSetPos), which an "
                                  "update run and the account set-up need");
    }
    return Status::OK();
  }

  int RowsPerGroup() const override {
    // A Jet file holds a lock for each page a transaction changes and refuses more than MaxLocksPerFile
    // (9,500 unless the registry says otherwise) with "File sharing lock count exceeded": a row of a
    // complaint table changes its data page and a page of each of its indexes.
    return session_->dialect == Dialect::kSqlite ? Database::RowsPerGroup() : kJetRowsPerGroup;
  }

  void PreferLowMemory() override { Pragma("PRAGMA cache_size=-4096"); }
  void PreferSpeedOverDurability() override { Pragma("PRAGMA synchronous=OFF"); }
  Status Settle() override {
    if (session_->dialect != Dialect::kSqlite || session_->closed) return Status::OK();
    // A checkpoint cannot finish while a statement of this connection is still under way, and the driver
    // does not say so unless its row is read: the statements kept for reuse go first, and the first column
    // (1 when the checkpoint was kept from finishing) is read. Else the file would lack what its log holds.
    session_->conn->ReleaseKept();
    Result<std::unique_ptr<Recordset>> rs = OpenRecordset("PRAGMA wal_checkpoint(TRUNCATE)", {});
    if (!rs.ok()) return rs.status();
    std::string busy;
    if (!(*rs)->Eof()) {
      Value first;
      CIMPORT_RETURN_IF_ERROR((*rs)->GetValue(0, &first));
      if (!first.IsNull()) CIMPORT_RETURN_IF_ERROR(first.ToText(&busy));
    }
    if (busy != "0" && !busy.empty())
      return session_->Error("settling the file", "its write-ahead log could not be written into it");
    return Status::OK();
  }

  Status Close() override {
    if (session_->closed) return Status::OK();
    Status s;
    if (session_->in_transaction) s = Commit();
    session_->closed = true;
    // The connection goes now unless a recordset still holds a statement on it; then it goes with the last.
    if (session_.use_count() <= 2) session_->conn.reset();
    return s;
  }

 private:
  // Commits or rolls back the open transaction and goes back to autocommit; nothing to do outside one. A
  // commit the driver refuses is undone, so that no later call writes it unseen.
  Status EndTransaction(bool commit) {
    if (!session_->in_transaction) return Status::OK();
    Status s = session_->conn->EndTransaction(commit);
    if (!s.ok() && commit) (void)session_->conn->EndTransaction(false);
    if (!s.ok() || !commit) session_->NoteRollback();
    Status back = session_->conn->SetAutocommit(true);
    session_->in_transaction = false;
    if (!s.ok()) return session_->Error(commit ? "committing" : "rolling back", s.message());
    if (!back.ok()) return session_->Error("ending a transaction", back.message());
    return Status::OK();
  }

  void Pragma(const char* sql) {
    if (session_->dialect == Dialect::kSqlite && !session_->closed) (void)session_->Run(sql, {}, sql);
  }

  std::shared_ptr<Session> session_;
  std::string path_;
  OdbcTableDefs table_defs_;
};

}  // namespace

namespace {

// The database on the connection `conn` made for `o` (`file`: to the file o.path; else by a whole connect
// string, o.path naming it), in the dialect of the driver it turned out to be.
Result<std::unique_ptr<Database>> Connected(std::unique_ptr<Connection> conn, const OdbcOpen& o, bool file) {
  const std::string named = " (database " + o.path + ", ODBC driver " + o.driver + ")";
  auto session = std::make_shared<Session>();
  session->conn = std::move(conn);
  session->path = o.path;
  session->driver = session->conn->DriverName();
  if (session->driver.empty()) session->driver = o.driver;
  session->password = o.password;
  const bool sqlite_driver = NameKey(session->driver).find("sqlite") != std::string::npos;
  if (file && sqlite_driver != o.sqlite) {
    return Status::NotADatabase("The ODBC driver " + o.driver + " cannot open " +
                                (o.sqlite ? "SQLite" : "Jet") + " database " + o.path);
  }
  const bool postgres_driver = NameKey(session->driver).find("psqlodbc") != std::string::npos;
  session->dialect = sqlite_driver     ? Dialect::kSqlite
                     : postgres_driver ? Dialect::kPostgres
                                       : Dialect::kNative;
  if (sqlite_driver) session->lookups = std::make_unique<dialect::LookupTables>(*session);
  session->read_only = o.read_only;
  if (session->dialect == Dialect::kSqlite) {
    session->row_writes = RowWrites::kByRowId;
    Status probe = session->Run("SELECT count(*) FROM sqlite_master", {}, "reading the schema");
    if (!probe.ok()) return probe.WithMessage("Cannot open database " + o.path + ": " + probe.message());
    if (!session
             ->Run(std::string("SELECT ") + dialect::kFoldFunction + "('A')", {},
                   "loading the letter-case rule")
             .ok()) {
      return Status::Engine("The letter-case module " + o.sqlite_module +
                            " did not load into the SQLite ODBC driver" + named);
    }
    if (o.exclusive) (void)session->Run("PRAGMA locking_mode=EXCLUSIVE", {}, "locking");
    if (o.read_only) (void)session->Run("PRAGMA query_only=1", {}, "opening read-only");
  }
  if (session->dialect == Dialect::kPostgres) {
    Result<std::vector<Connection::TextRow>> found = session->conn->ReadAllAsText(
        std::string("SELECT 1 FROM pg_collation WHERE collname = '") + dialect::kPostgresNocase + "'");
    session->nocase_collation = found.ok() && !found->empty();
  }
  if (session->dialect != Dialect::kSqlite) {
    session->read_only = session->read_only || session->conn->ReadOnlySource();
    session->takes_parameters = session->conn->TakesParameters();
    session->row_writes = RowWrites::kNone;
    if (session->conn->CanUpdateInPlace(Cursor::kKeyset)) {
      session->row_writes = RowWrites::kPositioned;
      session->writable_cursor = Cursor::kKeyset;
    } else if (session->conn->CanUpdateInPlace(Cursor::kStatic)) {
      session->row_writes = RowWrites::kPositioned;
      session->writable_cursor = Cursor::kStatic;
    }
  }
  return std::unique_ptr<Database>(new OdbcDatabase(std::move(session)));
}

}  // namespace

namespace {

// The first control character in `value` (a NUL above all, which ends the value for a driver that reads its
// connect string as C text), named by its code ("\\x00"); empty when there is none.
std::string ControlIn(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", u);
      return code;
    }
  }
  return {};
}

// Refuses a password no connect string can carry, without showing it.
Status CheckPassword(const std::string& password, const std::string& named) {
  const std::string control = ControlIn(password);
  if (control.empty()) return Status::OK();
  return Status::InvalidArgument(
      "The database password (the setting databasePassword) holds the control "
      "character " +
      control + ", which no ODBC connect string can carry" + named);
}

}  // namespace

Result<std::string> FileConnectString(const OdbcOpen& o) {
  const std::string named =
      " (database " + VisibleControls(o.path) + ", ODBC driver " + VisibleControls(o.driver) + ")";
  for (const auto& [what, value] : {std::pair<const char*, const std::string*>{"driver's name", &o.driver},
                                    {"database file's name", &o.path}}) {
    if (const std::string control = ControlIn(*value); !control.empty()) {
      return Status::InvalidArgument(std::string("The ODBC ") + what + " holds the control character " +
                                     control + ", which no connect string can carry" + named);
    }
  }
  CIMPORT_RETURN_IF_ERROR(CheckPassword(o.password, named));
  // The driver manager reads a doubled '}' inside braces as one, but not every driver manager does: a
  // driver's name never needs one.
  if (o.driver.find('}') != std::string::npos)
    return Status::InvalidArgument("The ODBC driver's name cannot hold '}'" + named);
  // A driver's name goes in braces where it holds a character of the connect string's grammar, as Microsoft
  // writes its own ("{Microsoft Access Driver (*.mdb, *.accdb)}"); the driver manager reads it, not the
  // driver.
  const bool plain_driver = o.driver.find_first_of("[]{}(),;?*=!@") == std::string::npos &&
                            !o.driver.empty() && o.driver.front() != ' ' && o.driver.back() != ' ';
  std::string connect = "DRIVER=" + (plain_driver ? o.driver : QuoteConnectValue(o.driver));
  if (o.sqlite) {
    // This driver takes its values as they stand, to the next ';' (and LoadExt to the next ','): such a name
    // cannot be passed to it safely.
    if (o.driver.find(';') != std::string::npos) {
      return Status::InvalidArgument(
          "The SQLite ODBC driver reads its connect string without braces, so the driver's name cannot "
          "hold ';'" +
          named);
    }
    if (o.path.find(';') != std::string::npos)
      return Status::InvalidArgument("The SQLite ODBC driver cannot open a file whose name holds a ';'" +
                                     named);
    // The driver manager would read a value that starts with a brace up to its closing brace.
    if (!o.path.empty() && o.path.front() == '{')
      return Status::InvalidArgument("The SQLite ODBC driver cannot open a file whose name starts with '{'" +
                                     named);
    if (o.sqlite_module.empty() || o.sqlite_module.find_first_of(";,") != std::string::npos) {
      return Status::InvalidArgument(
          "The SQLite ODBC driver needs the letter-case module, at a path without ';' or ','; it is '" +
          o.sqlite_module + "'" + named);
    }
    connect += ";Database=" + DriverFileName(o.driver, o.path) +
               ";NoCreat=1;StepAPI=1;Timeout=2000;LoadExt=" + o.sqlite_module;
  } else {
    connect += ";DBQ=" + ConnectValue(DriverFileName(o.driver, o.path));
    if (o.exclusive) connect += ";Exclusive=1";
    if (o.read_only) connect += ";ReadOnly=1";
    if (!o.password.empty()) connect += ";PWD=" + ConnectValue(o.password);
  }
  return connect;
}

Result<std::unique_ptr<Database>> OpenOdbcDatabase(const OdbcOpen& o) {
  Result<std::string> connect = FileConnectString(o);
  if (!connect.ok()) return connect.status();
  Result<std::unique_ptr<Connection>> conn = Connection::Open(*connect, o.password);
  if (!conn.ok()) {
    const std::string& why = conn.status().message();
    // The driver manager found no such driver (Windows: IM002, IM003; unixODBC: "Can't open lib").
    const bool no_driver = why.find("SQLSTATE IM002") != std::string::npos ||
                           why.find("SQLSTATE IM003") != std::string::npos ||
                           why.find("Can't open lib") != std::string::npos;
    if (no_driver) {
      return Status::NotADatabase("File " + o.path + " is a" + (o.sqlite ? " SQLite" : " Jet (Access)") +
                                  " database, and no " + (o.sqlite ? "such ODBC" : "Jet database") +
                                  " driver is available on this machine: the ODBC driver " + o.driver +
                                  " is not installed (" + why + ")");
    }
    return conn.status().WithMessage("Cannot open database " + o.path + ": " + why);
  }

  return Connected(std::move(*conn), o, /*file=*/true);
}

Result<std::unique_ptr<Database>> OpenOdbcConnectString(const std::string& name, const std::string& connect,
                                                        const std::string& password, bool read_only) {
  const std::string lower = NameKey(connect);
  for (std::size_t at = lower.find("pwd"); at != std::string::npos; at = lower.find("pwd", at + 3)) {
    const std::size_t eq = lower.find_first_not_of(' ', at + 3);
    const bool starts = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ';
    if (starts && eq != std::string::npos && lower[eq] == '=') {
      return Status::InvalidArgument("The connect string for " + name +
                                     " holds a password (PWD=): the password comes from the settings "
                                     "(databasePassword); leave it out of the connect string");
    }
  }
  CIMPORT_RETURN_IF_ERROR(CheckPassword(password, " (database " + name + ")"));
  std::string full = connect;
  while (!full.empty() && (full.back() == ';' || full.back() == ' ')) full.pop_back();
  if (!password.empty()) full += ";PWD=" + ConnectValue(password);
  Result<std::unique_ptr<Connection>> conn = Connection::Open(full, password);
  if (!conn.ok())
    return conn.status().WithMessage("Cannot open database " + name + ": " + conn.status().message());
  OdbcOpen o;
  o.path = name;
  o.driver = "named in the connect string";
  o.password = password;
  o.read_only = read_only;
  o.sqlite_module = "(the connect string's LoadExt)";
  return Connected(std::move(*conn), o, /*file=*/false);
}

}  // namespace cimport::db::odbc

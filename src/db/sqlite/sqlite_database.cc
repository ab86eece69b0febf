#include "db/sqlite/sqlite_database.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/dialect/sqlite_dialect.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/sqlite_recordset.h"
#include "db/sqlite/sqlite_table_defs.h"
#include "util/file_system.h"
#include "util/path.h"

namespace cimport::db::sqlite {

using dialect::TranslatedQuery;
using dialect::TranslateJetSql;

namespace {

// A SQLite file opened as a Database. It shares its connection with the recordsets it opens, which may
// outlive it; Close (or the destructor) closes the file for all of them.
class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::shared_ptr<Connection> conn)
      : conn_(std::move(conn)), path_(conn_->path()), table_defs_(conn_.get()) {}
  ~SqliteDatabase() override { (void)Close(); }

  const std::string& path() const override { return path_; }

  Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                   const std::vector<Value>& params) override {
    Result<std::shared_ptr<Connection::Shape>> shape = conn_->ShapeOf(sql);
    if (!shape.ok()) return shape.status();
    const TranslatedQuery& q = (*shape)->query;
    const std::string* text = &q.sql;
    if (!q.lookup_terms.empty() && ++(*shape)->runs >= 2) {
      // The same match run again is a per-row match: a lookup table serves it from now on.
      Result<const std::string*> lookup = conn_->LookupFor(**shape);
      if (!lookup.ok()) return lookup.status();
      if (*lookup != nullptr) text = *lookup;
    }
    Result<StmtPtr> stmt = conn_->Acquire(*text);
    if (!stmt.ok()) return stmt.status();
    conn_->Describe(**shape, stmt->get());
    auto rs = std::make_unique<SqliteRecordset>(conn_, std::move(*shape), *text, params, std::move(*stmt));
    CIMPORT_RETURN_IF_ERROR(rs->Start());
    return std::unique_ptr<Recordset>(std::move(rs));
  }

  Status Execute(std::string_view sql, const std::vector<Value>& params) override {
    Result<std::shared_ptr<Connection::Shape>> q = conn_->ShapeOf(sql);
    if (!q.ok()) return q.status();
    Status s = conn_->Run((*q)->query.sql, params, "running " + std::string(sql));
    if (s.ok() && !params.empty()) return s;
    conn_->ForgetTables();  // a definition may have changed
    return s;
  }

  Result<long> CountRows(std::string_view sql, const std::vector<Value>& params) override {
    Result<TranslatedQuery> q = TranslateJetSql(sql);
    if (!q.ok()) return q.status();
    std::string count_sql = "SELECT count(*) FROM (" + q->unordered_sql + ")";
    Result<StmtPtr> s = conn_->Acquire(count_sql);
    if (!s.ok()) return s.status();
    Status st = conn_->Bind(s->get(), params);
    long n = 0;
    if (st.ok()) {
      if (sqlite3_step(s->get()) == SQLITE_ROW) {
        n = static_cast<long>(sqlite3_column_int64(s->get(), 0));
      } else {
        st = conn_->Error("counting rows");
      }
    }
    conn_->Release(count_sql, std::move(*s));
    if (!st.ok()) return st;
    return n;
  }

  TableDefs& tableDefs() override { return table_defs_; }

  const Connection& connection() const { return *conn_; }

  // A smaller page cache, which also bounds the memory a sort of this connection's queries takes before it
  // goes to a temporary file.
  void PreferLowMemory() override {
    if (!conn_->closed()) sqlite3_exec(conn_->handle(), "PRAGMA cache_size=-4096", nullptr, nullptr, nullptr);
  }

  void PreferSpeedOverDurability() override {
    if (conn_->closed()) return;
    // The journal stays in its file: held in memory it would grow with every page a commit group touches.
    sqlite3_exec(conn_->handle(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  }

  Status Settle() override { return Exec("PRAGMA wal_checkpoint(TRUNCATE)", "settling the file"); }

  Status BeginTransaction() override { return Exec("BEGIN", "starting a transaction"); }
  Status Commit() override {
    Status s = Exec("COMMIT", "committing");
    // A commit that cannot go through (the file locked, a deferred check) would leave the transaction open,
    // for a later Commit or Close to write unseen; it is undone instead.
    if (!s.ok() && InTransaction()) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
  }
  Status Rollback() override {
    if (!InTransaction()) return Status::OK();
    return Exec("ROLLBACK", "rolling back");
  }
  bool InTransaction() const override {
    return !conn_->closed() && sqlite3_get_autocommit(conn_->handle()) == 0;
  }

  Status Close() override {
    if (conn_->closed()) return Status::OK();
    Status s;
    if (InTransaction()) s = Commit();
    conn_->Close();
    return s;
  }

 private:
  Status Exec(const char* sql, const std::string& doing) {
    if (conn_->closed()) return Status::Engine("database " + path_ + " is closed");
    if (sqlite3_exec(conn_->handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      return conn_->Error(doing);
    return Status::OK();
  }

  std::shared_ptr<Connection> conn_;
  std::string path_;
  SqliteTableDefs table_defs_;
};

// Whether the file holds as many pages as its header says it has: a copy or download cut short opens, and
// its missing pages are only found when a run reaches them. The header's page count counts only while its
// "valid for" number matches the change counter.
Status CheckWhole(const std::string& path) {
  FileSystem& fs = *DefaultFileSystem();
  std::string header;
  FileStat st;
  // What cannot be read here is reported by the engine's own open.
  if (!fs.ReadPrefix(path, 100, &header).ok() || header.size() < 100) return Status::OK();
  if (!fs.StatFile(path, &st).ok() || !st.ordinary) return Status::OK();
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  auto be32 = [&](int at) {
    return (std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) | (std::uint32_t{h[at + 2]} << 8) |
           std::uint32_t{h[at + 3]};
  };
  std::uint64_t page_size = (std::uint32_t{h[16]} << 8) | h[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return Status::OK();  // no header to go by
  std::uint64_t pages = be32(28);
  if (pages == 0 || be32(92) != be32(24)) return Status::OK();
  std::uint64_t expected = pages * page_size;
  if (st.size >= expected) return Status::OK();
  return Status::NotADatabase("File " + path + " is cut short: its header gives " + std::to_string(expected) +
                              " bytes, but it holds " + std::to_string(st.size));
}

// Reads the schema, which proves the file is a readable database and not locked by another program; a hot
// journal left by a program that died is rolled back by this first read on a connection that may write.
Status ReadSchema(sqlite3* db, const std::string& path) {
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
    return Status::OK();
  int code = sqlite3_errcode(db);
  std::string why = sqlite3_errmsg(db);
  if (code == SQLITE_NOTADB) return Status::NotADatabase("File " + path + " is not a database: " + why);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    return Status::Engine("Database " + path + " is locked by another program: " + why);
  if (code == SQLITE_READONLY) return Status::Engine("Database " + path + " needs recovery: " + why);
  return Status::Engine("cannot open database " + path + ": " + why);
}

}  // namespace

Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path, bool exclusive,
                                                     bool read_only) {
  CIMPORT_RETURN_IF_ERROR(CheckWhole(path));
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  std::shared_ptr<Connection> conn;
  auto open = [&]() -> Status {
    Result<std::shared_ptr<Connection>> c = read_only ? ConnectToRead(path) : Connect(path, flags);
    if (!c.ok()) return c.status();
    conn = std::move(*c);
    if (exclusive) sqlite3_exec(conn->handle(), "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    return ReadSchema(conn->handle(), path);
  };
  Status schema = open();
  if (!schema.ok() && read_only && conn != nullptr &&
      sqlite3_extended_errcode(conn->handle()) == SQLITE_READONLY_ROLLBACK) {
    // A program that died left a hot journal, which only a connection that may write can roll back: one
    // does, and the file is then opened read-only as asked.
    conn->Close();
    Result<std::shared_ptr<Connection>> recover = Connect(path, SQLITE_OPEN_READWRITE);
    if (!recover.ok()) return schema;
    Status rolled_back = ReadSchema((*recover)->handle(), path);
    (*recover)->Close();
    if (!rolled_back.ok()) return rolled_back;
    schema = open();
  }
  if (!schema.ok()) return schema;
  // The engine quietly falls back to reading a file it may not write; a caller that asked to write is told.
  if (!read_only && sqlite3_db_readonly(conn->handle(), "main") == 1)
    return Status::IOError("Database " + path + " cannot be written: the file is read-only for this user");
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(conn)));
}

Result<JournalState> RollbackJournalState(const std::string& path) {
  FileSystem& fs = *DefaultFileSystem();
  const std::string journal = path + "-journal";
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(fs.StatFile(journal, &st));
  if (!st.exists) return JournalState::kNone;
  if (!st.ordinary) return Status::IOError("The journal " + journal + " of " + path + " is not a file");
  // The engine's own view of the database file, opened without reading it, so that its locks are told as the
  // engine tells them (those of this program's other connections to the file included).
  Result<std::shared_ptr<Connection>> conn = Connect(path, SQLITE_OPEN_READONLY);
  if (!conn.ok()) return conn.status();
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control((*conn)->handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr)
    return Status::Engine("cannot look at the locks of database " + path);
  int reserved = 0;
  if (file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK)
    return (*conn)->Error("looking for a program writing to it");
  if (reserved != 0) return JournalState::kHeld;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return (*conn)->Error("reading its size");
  (*conn)->Close();
  if (size == 0) return JournalState::kNone;
  // Only a journal whose first byte is not zero is rolled back; the engine ignores any other.
  std::string first;
  CIMPORT_RETURN_IF_ERROR(fs.ReadPrefix(journal, 1, &first));
  return first.empty() || first[0] == 0 ? JournalState::kNone : JournalState::kHot;
}

Result<std::unique_ptr<Database>> CreateSqliteFile(const std::string& path) {
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(DefaultFileSystem()->StatBeneath(Beneath{FolderOf(path), BaseName(path)}, &st));
  if (st.exists) return Status::IOError("cannot create database " + path + ": it exists");
  Result<std::shared_ptr<Connection>> conn =
      Connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, /*no_follow=*/true);
  if (!conn.ok()) return conn.status();
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(*conn)));
}

long long FullScanSteps(const Database& db) {
  const auto* own = dynamic_cast<const SqliteDatabase*>(&db);
  return own ? own->connection().full_scan_steps() : -1;
}

Result<std::unique_ptr<Database>> CreateMemoryDatabase() {
  Result<std::shared_ptr<Connection>> conn =
      Connect(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, /*in_memory=*/true);
  if (!conn.ok()) return conn.status();
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(*conn)));
}
}  // namespace cimport::db::sqlite

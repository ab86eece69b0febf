/*
 * Opens SQLite files and keeps what repeated queries on a connection can reuse. A query text is
 * translated once by ShapeOf; Acquire then hands out a prepared statement, Bind attaches the
 * values, and Release resets it and returns it to the pool under the same SQL text. Describe must
 * fill in a shape before Defaults can use it. ForgetTables empties the caches together when
 * definitions change. ConnectWith does the opening, through the host's files or, when
 * ConnectToRead finds a write-ahead-log database without its log, through the file layer in
 * `unchanged`.
 */
#include "db/sqlite/sqlite_connection.h"

#include <cctype>

#include "db/sqlite/sqlite_case_rule.h"
#include "util/file_system.h"

namespace cimport::db::sqlite {

using dialect::QuoteSqliteIdentifier;
using dialect::TranslatedQuery;
using dialect::TranslateJetSql;

// The rollback hook keeps this object's address, so the connection must stay where it was built
// and is passed around by shared_ptr.
Connection::Connection(sqlite3* db, std::string path)
    : db_(db),
      path_(std::move(path)),
      lookups_(std::make_unique<dialect::LookupTables>(static_cast<dialect::SqliteEngine&>(*this))) {
  // A rollback may take back a lookup table made in its transaction.
  if (db_ != nullptr) sqlite3_rollback_hook(db_, &Connection::RolledBack, this);
}

// Called by the engine in the middle of a rollback, when the connection must not be used to run
// SQL; NoteRollback has to keep to that.
void Connection::RolledBack(void* self) { static_cast<Connection*>(self)->lookups_->NoteRollback(); }

bool Connection::Exec(const std::string& sql) {
  return db_ != nullptr && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Gives nullopt when preparing, binding or stepping fails and when there is no row. A Null in the
// first column comes back as 0, because the engine converts it.
std::optional<long long> Connection::Integer(const std::string& sql, const std::string* text) {
  Result<StmtPtr> s = Acquire(sql);
  if (!s.ok()) return std::nullopt;
  std::optional<long long> v;
  if (text == nullptr || sqlite3_bind_text(s->get(), 1, text->data(), static_cast<int>(text->size()),
                                           SQLITE_STATIC) == SQLITE_OK) {
    if (sqlite3_step(s->get()) == SQLITE_ROW) v = sqlite3_column_int64(s->get(), 0);
  }
  // `text` was bound without a copy, so the binding is cleared here, before the caller's string
  // can go away.
  Release(sql, std::move(*s));
  return v;
}

// On failure both vectors keep their old contents.
Status Connection::Columns(const std::string& table, std::vector<std::string>* names,
                           std::vector<std::string>* types) {
  Result<const TableInfo*> info = Table(table);
  if (!info.ok()) return info.status();
  *names = (*info)->columns;
  *types = (*info)->types;
  return Status::OK();
}

Connection::~Connection() { Close(); }

// Idle statements are finalized first. A recordset may still hold one, so sqlite3_close_v2 is
// used: the engine keeps the handle until the last statement is finalized. The null db_ then makes
// Acquire fail and Release drop what it is given.
void Connection::Close() {
  if (db_ == nullptr) return;
  free_.clear();
  shapes_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Reads the engine's most recent error, so call it before any other engine call on this connection
// replaces that error.
Status Connection::Error(const std::string& doing) const {
  std::string msg = db_ ? sqlite3_errmsg(db_) : "database is closed";
  // ConnectWith turns extended codes off, so every kind of busy error arrives as plain SQLITE_BUSY
  // and matches the test below.
  int code = db_ ? sqlite3_errcode(db_) : SQLITE_MISUSE;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) msg += " (another program may be using " + path_ + ")";
  return Status::Engine(msg + " (" + doing + ", database " + path_ + ")");
}

Result<std::shared_ptr<Connection::Shape>> Connection::ShapeOf(std::string_view jet) {
  auto it = shapes_.find(jet);
  if (it != shapes_.end()) return it->second;
  Result<TranslatedQuery> q = TranslateJetSql(jet);
  if (!q.ok()) return q.status();
  auto shape = std::make_shared<Shape>();
  shape->query = std::move(*q);
  // The cache is emptied whole, not trimmed: the 513th shape is still added, and the next new text
  // clears all 513 and starts again at one. Shapes in use survive through their shared_ptr.
  if (shapes_.size() > 512) shapes_.clear();
  shapes_.emplace(std::string(jet), shape);
  return shape;
}

// Needs a statement prepared from this shape's query; later calls return at once.
void Connection::Describe(Shape& shape, sqlite3_stmt* stmt) {
  if (shape.described) return;
  int n = sqlite3_column_count(stmt);
  // The row id is the last result column, so leaving it out is a matter of counting one less: 4
  // result columns give 3 visible ones.
  shape.visible = shape.query.selects_rowid ? n - 1 : n;
  for (int i = 0; i < shape.visible; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    shape.names.emplace_back(name ? name : "");
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    // For a column selected as `a AS b`, the name is b and the origin a. Expressions and columns
    // of other tables get an empty origin, which keeps the list in step with `names`.
    bool own = origin && table && EqualsNoCase(table, shape.query.table);
    shape.origins.emplace_back(own ? origin : "");
  }
  shape.described = true;
}

// Relies on `visible` and `origins`, so Describe must have run on the shape. The pointer returned
// is good only while the shape lives.
Result<const std::vector<Value>*> Connection::Defaults(Shape& shape) {
  if (shape.has_defaults) return &shape.defaults;
  Result<const TableInfo*> info = Table(shape.query.table);
  if (!info.ok()) return info.status();
  shape.defaults.assign(static_cast<std::size_t>(shape.visible), Value());
  for (int i = 0; i < shape.visible; ++i) {
    const auto& cols = (*info)->columns;
    for (std::size_t c = 0; c < cols.size(); ++c)
      if (EqualsNoCase(cols[c], shape.origins[static_cast<std::size_t>(i)]))
        shape.defaults[static_cast<std::size_t>(i)] = (*info)->defaults[c];
  }
  // Set last, so that a failed read of the table is tried again on the next call.
  shape.has_defaults = true;
  return &shape.defaults;
}

Result<StmtPtr> Connection::Acquire(const std::string& sql) {
  if (db_ == nullptr) return Status::Engine("database " + path_ + " is closed");
  auto& slot = free_[sql];
  if (!slot.stmts.empty()) {
    // The statement leaves the pool while in use, so two recordsets open on the same text never
    // step the same statement.
    StmtPtr s = std::move(slot.stmts.back());
    slot.stmts.pop_back();
    return s;
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    return Error("in query: " + sql);
  }
  return StmtPtr(raw);
}

void Connection::Release(const std::string& sql, StmtPtr stmt) {
  // After Close the statement is simply finalized as `stmt` goes out of scope.
  if (!stmt || db_ == nullptr) return;
  // The final 1 sets the engine's counter back to zero, so a reused statement is not counted
  // twice: runs of 100 and then 40 steps add 140, not 240.
  full_scan_steps_ += sqlite3_stmt_status(stmt.get(), SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
  sqlite3_reset(stmt.get());
  // Bound texts still point into the caller's values, which may be gone before the next use.
  sqlite3_clear_bindings(stmt.get());
  auto& slot = free_[sql];
  // At most four idle statements are kept per text; a fifth is finalized on return.
  if (slot.stmts.size() < 4) slot.stmts.push_back(std::move(stmt));
}

Status Connection::Bind(sqlite3_stmt* s, const std::vector<Value>& params, int first) const {
  int expected = sqlite3_bind_parameter_count(s);
  // Parameters count from 1. With `first` 3 and two values, positions 3 and 4 are filled, so the
  // query needs at least 4. Too few values is no error here: the engine reads an unbound parameter
  // as Null.
  if (static_cast<int>(params.size()) + first - 1 > expected) {
    return Status::InvalidArgument("query takes " + std::to_string(expected) + " parameters, " +
                                   std::to_string(params.size()) + " given: " + sqlite3_sql(s));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    int rc = BindOne(s, first + static_cast<int>(i), params[i]);
    if (rc != SQLITE_OK) return Error("binding a parameter");
  }
  return Status::OK();
}

int Connection::BindOne(sqlite3_stmt* s, int at, const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return sqlite3_bind_null(s, at);
    case Value::Type::kInteger:
      return sqlite3_bind_int64(s, at, v.integer());
    case Value::Type::kReal:
      return sqlite3_bind_double(s, at, v.real());
    case Value::Type::kText:
      return sqlite3_bind_text(s, at, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_STATIC);
    case Value::Type::kBlob:
      return sqlite3_bind_blob(s, at, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_STATIC);
  }
  return SQLITE_MISUSE;
}

// Copies the bytes out, because the engine's pointers last only until the statement is next
// stepped or reset.
Value Connection::ColumnValue(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return Value::Integer(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return Value::Real(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(s, i));
      // The engine returns a null pointer for a blob of length zero.
      return Value::Blob(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
    }
    default:
      return Value::Null();
  }
}

Status Connection::Run(const std::string& sql, const std::vector<Value>& params, const std::string& doing) {
  Result<StmtPtr> s = Acquire(sql);
  if (!s.ok()) return s.status();
  Status st = Bind(s->get(), params);
  if (st.ok()) {
    int rc;
    // Any rows are passed over; stepping goes on until the statement is done or fails.
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) st = Error(doing);
  }
  Release(sql, std::move(*s));
  return st;
}

// The map is keyed by the exact spelling given, so names differing in letter case are read and
// held separately. Map entries do not move, so the pointer stays good until ForgetTables.
Result<const Connection::TableInfo*> Connection::Table(const std::string& table) {
  auto it = tables_.find(table);
  if (it != tables_.end()) return &it->second;
  TableInfo info;
  std::string sql = "PRAGMA table_info(" + QuoteSqliteIdentifier(table) + ")";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return Error("reading table " + table);
  StmtPtr s(raw);
  std::vector<std::string> default_exprs;
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    info.columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
    const unsigned char* type = sqlite3_column_text(s.get(), 2);
    info.types.emplace_back(type ? reinterpret_cast<const char*>(type) : "");
    const unsigned char* d = sqlite3_column_text(s.get(), 4);
    default_exprs.emplace_back(d ? reinterpret_cast<const char*>(d) : "");
  }
  if (info.columns.empty()) return Status::ItemNotFound("Item not found in this collection: table " + table);
  for (const std::string& expr : default_exprs) {
    Value v;
    if (!expr.empty()) {
      sqlite3_stmt* ds = nullptr;
      // The schema holds a default as expression text, quotes included, so the engine is asked to
      // evaluate it: 'N' in quotes becomes the one-letter text N. An expression that fails on its
      // own leaves the Value as constructed.
      std::string q = "SELECT " + expr;
      if (sqlite3_prepare_v2(db_, q.c_str(), -1, &ds, nullptr) == SQLITE_OK) {
        StmtPtr guard(ds);
        if (sqlite3_step(ds) == SQLITE_ROW) v = ColumnValue(ds, 0);
      }
    }
    info.defaults.push_back(std::move(v));
  }
  return &tables_.emplace(table, std::move(info)).first->second;
}

// Pointers obtained from Table are invalid after this. A Shape still held elsewhere lives on with
// the columns it had.
void Connection::ForgetTables() {
  tables_.clear();
  shapes_.clear();
  free_.clear();
  lookups_->DropAll();
}

Result<const std::string*> Connection::LookupFor(Shape& shape) {
  return lookups_->LookupFor(shape.query, shape.lookup);
}

std::string EngineFileName(const std::string& path) {
  // A relative name could read as ":memory:" or a "file:" URI; an absolute one (a drive letter included)
  // cannot.
  if (path.empty() || path[0] == '/' || path[0] == '\\') return path;
  // So C:\data\a.db passes unchanged, while file:a.db becomes ./file:a.db.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return path;
  return "./" + path;
}

namespace {

Result<std::shared_ptr<Connection>> ConnectWith(const std::string& path, int flags, bool no_follow,
                                                bool in_memory, const char* vfs);

// The host's files as the engine sees them, the database file saying it cannot change
// (SQLITE_IOCAP_IMMUTABLE): the engine then reads that file alone, as it stands, with no lock, no journal and
// no write-ahead log. Only a database opened to read is given to it; its temporary files (sorts, lookup
// tables) are the host's as they are.
namespace unchanged {

constexpr char kName[] = "cimport-unchanged";

// `base` must stay the first member: the engine knows only a sqlite3_file pointer, and Real casts
// it back to File.
struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the host's file, in the memory right after this
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// The host's methods expect the host's own file object, so these forwarders pass Real(f) and never
// the wrapper.
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return Real(f)->pMethods->xRead(Real(f), buf, n, at);
}
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  return Real(f)->pMethods->xWrite(Real(f), buf, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* reserved) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), reserved);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int Unchanging(sqlite3_file* f) { return DeviceCharacteristics(f) | SQLITE_IOCAP_IMMUTABLE; }

// Version 1: no shared memory and no mapping, which neither a file that cannot change nor a temporary file
// needs.
constexpr sqlite3_io_methods Methods(int (*characteristics)(sqlite3_file*)) {
  return {.iVersion = 1,
          .xClose = Close,
          .xRead = Read,
          .xWrite = Write,
          .xTruncate = Truncate,
          .xSync = Sync,
          .xFileSize = FileSize,
          .xLock = Lock,
          .xUnlock = Unlock,
          .xCheckReservedLock = CheckReservedLock,
          .xFileControl = FileControl,
          .xSectorSize = SectorSize,
          .xDeviceCharacteristics = characteristics,
          .xShmMap = nullptr,
          .xShmLock = nullptr,
          .xShmBarrier = nullptr,
          .xShmUnmap = nullptr,
          .xFetch = nullptr,
          .xUnfetch = nullptr};
}
const sqlite3_io_methods kDatabase = Methods(Unchanging);
const sqlite3_io_methods kOther = Methods(DeviceCharacteristics);

// Static, because the engine keeps a pointer to a registered file layer.
sqlite3_vfs vfs;

int Open(sqlite3_vfs* self, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* host = static_cast<sqlite3_vfs*>(self->pAppData);
  File* file = reinterpret_cast<File*>(f);
  // The engine calls xClose whenever pMethods is set, even after a failed open, so it stays null
  // until the host has opened something to close.
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const bool database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  // The database is only ever read here.
  if (database && ((flags & SQLITE_OPEN_READONLY) == 0 || (flags & SQLITE_OPEN_CREATE) != 0))
    return SQLITE_CANTOPEN;
  int rc = host->xOpen(host, name, file->real, flags, out_flags);
  // Follows the host's pMethods rather than `rc`, so a failed open that still needs closing
  // reaches the host's xClose.
  if (file->real->pMethods != nullptr) file->base.pMethods = database ? &kDatabase : &kOther;
  return rc;
}

// Registered once, over the host's default files.
const char* Registered() {
  static const bool registered = [] {
    sqlite3_vfs* host = sqlite3_vfs_find(nullptr);
    if (host == nullptr) return false;
    vfs = *host;
    vfs.pNext = nullptr;
    vfs.zName = kName;
    vfs.pAppData = host;
    // The engine allocates this many bytes per file, enough for the wrapper and the host's object
    // behind it: with 8-byte pointers File takes 16, so a host size of 120 makes 136.
    vfs.szOsFile = static_cast<int>(sizeof(File)) + host->szOsFile;
    vfs.xOpen = Open;
    // Not made the default, so only a connection that asks for kName goes through this layer.
    return sqlite3_vfs_register(&vfs, /*makeDflt=*/0) == SQLITE_OK;
  }();
  return registered ? kName : nullptr;
}

}  // namespace unchanged
}  // namespace

bool KeepsWriteAheadLog(const std::string& path) {
  std::string header;
  // Byte 19, the format a reader needs: 2 reads through a write-ahead log.
  return DefaultFileSystem()->ReadPrefix(path, 20, &header).ok() && header.size() == 20 && header[19] == 2;
}

Result<std::shared_ptr<Connection>> ConnectToRead(const std::string& path) {
  FileStat log;
  // If the check for the log itself fails, `alone` is false and the file is opened the usual way.
  const bool alone =
      KeepsWriteAheadLog(path) && DefaultFileSystem()->StatFile(path + "-wal", &log).ok() && !log.exists;
  if (alone) {
    const char* vfs = unchanged::Registered();
    if (vfs == nullptr) return Status::Engine("cannot open database " + path + ": no file layer to read it");
    return ConnectWith(path, SQLITE_OPEN_READONLY, false, false, vfs);
  }
  return Connect(path, SQLITE_OPEN_READONLY);
}

Result<std::shared_ptr<Connection>> Connect(const std::string& path, int flags, bool no_follow,
                                            bool in_memory) {
  return ConnectWith(path, flags, no_follow, in_memory, nullptr);
}

namespace {

Result<std::shared_ptr<Connection>> ConnectWith(const std::string& path, int flags, bool no_follow,
                                                bool in_memory, const char* vfs) {
  sqlite3* raw = nullptr;
  const std::string name = in_memory ? std::string(":memory:") : EngineFileName(path);
  if (no_follow) flags |= SQLITE_OPEN_NOFOLLOW;
  // SQLITE_OPEN_NOMUTEX leaves out the engine's own locking, so a connection must not be used by
  // two threads at once.
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, vfs);
  // Takes ownership before `rc` is looked at, since a failed open can still return a handle that
  // has to be closed.
  auto conn = std::make_shared<Connection>(raw, path);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    return Status::Engine("cannot open database " + path + ": " + msg);
  }
  if (!RegisterCaseRule(raw)) return conn->Error("registering the letter-case rule");
  sqlite3_extended_result_codes(raw, 0);
  // Waits up to two seconds for another program's lock before reporting busy. The negative cache
  // sizes set below are in KiB: 2 MiB for temporary tables and 16 MiB for the file.
  sqlite3_busy_timeout(raw, 2000);
  // Lookup tables and sorts go to a temporary file, whose page cache is bounded like the file's.
  sqlite3_exec(raw, "PRAGMA temp_store=FILE; PRAGMA temp.cache_size=-2048", nullptr, nullptr, nullptr);
  // Room for the index pages a long run of writes keeps touching; bounded, so memory stays flat.
  sqlite3_exec(raw, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  return conn;
}

}  // namespace
}  // namespace cimport::db::sqlite

#pragma once

// The connection to one SQLite file, internal to the SQLite backend.

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/dialect/sqlite_dialect.h"
#include "db/dialect/sqlite_lookup_tables.h"
#include "db/names.h"
#include "db/value.h"
#include "util/result.h"

namespace cimport::db::sqlite {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// The open file and what is kept per file: prepared statements for reuse, the shape of each table written,
// and the lookup tables of its per-row matches. Shared by the Database and its recordsets, so a recordset
// that outlives a closed Database stays safe.
class Connection final : private dialect::SqliteEngine {
 public:
  struct TableInfo {
    std::vector<std::string> columns;
    std::vector<std::string> types;  // as declared, per column
    std::vector<Value> defaults;     // the value a new row starts with, per column
  };

  // A query as the engine runs it, and what its result columns are: worked out once per query text, so the
  // per-row path does no translation and no schema lookups.
  struct Shape {
    dialect::TranslatedQuery query;
    bool described = false;
    int visible = 0;                   // result columns, the row id not counted
    std::vector<std::string> names;    // per visible column
    std::vector<std::string> origins;  // the table column behind each; empty for an expression
    bool has_defaults = false;
    std::vector<Value> defaults;  // the value each visible column of a new row starts with
    std::map<std::vector<bool>, std::string> writes[2];  // INSERT [0] and UPDATE [1] texts by columns set
    dialect::LookupState lookup;                         // the query served by a lookup table (see LookupFor)
    int runs = 0;                                        // times the query has been opened
  };

  // Takes over `db` (may be null), which Close and the destructor close.
  Connection(sqlite3* db, std::string path);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  bool closed() const { return db_ == nullptr; }

  void Close();

  // Steps this connection's queries have taken through whole tables, counted as their statements are
  // released.
  long long full_scan_steps() const { return full_scan_steps_; }

  Status Error(const std::string& doing) const;

  // The translated query and its shape for a text of the dialect, from the cache.
  Result<std::shared_ptr<Shape>> ShapeOf(std::string_view jet);

  // Fills in the result columns of `shape` from a statement prepared from it.
  void Describe(Shape& shape, sqlite3_stmt* stmt);

  // The values the visible columns of a new row start with.
  Result<const std::vector<Value>*> Defaults(Shape& shape);

  // A prepared statement for `sql` (already translated), reused when one is free.
  Result<StmtPtr> Acquire(const std::string& sql);

  void Release(const std::string& sql, StmtPtr stmt);

  // Binds `params`, which must stay unchanged and alive until the statement is released: the texts are not
  // copied.
  Status Bind(sqlite3_stmt* s, const std::vector<Value>& params, int first = 1) const;

  static int BindOne(sqlite3_stmt* s, int at, const Value& v);

  static Value ColumnValue(sqlite3_stmt* s, int i);

  // Runs a translated statement that returns no rows, through the statement cache.
  Status Run(const std::string& sql, const std::vector<Value>& params, const std::string& doing);

  // The columns of `table` and the values a new row of it starts with; read once per connection.
  Result<const TableInfo*> Table(const std::string& table);

  // After a change of definitions: statements, shapes and lookup tables are worked out afresh.
  void ForgetTables();

  // The text that serves `shape`'s query through a lookup table, building the table when it is missing; null
  // when none can serve it, and the query is then run as it is. See dialect::LookupTables::LookupFor.
  Result<const std::string*> LookupFor(Shape& shape);

 private:
  // What the lookup tables ask of the engine.
  bool Exec(const std::string& sql) override;
  std::optional<long long> Integer(const std::string& sql, const std::string* text) override;
  Status Columns(const std::string& table, std::vector<std::string>* names,
                 std::vector<std::string>* types) override;
  static void RolledBack(void* self);

  struct Slot {
    std::vector<StmtPtr> stmts;
  };

  sqlite3* db_;
  std::string path_;
  std::unordered_map<std::string, Slot> free_;
  std::map<std::string, TableInfo, std::less<>> tables_;
  std::map<std::string, std::shared_ptr<Shape>, std::less<>> shapes_;
  std::unique_ptr<dialect::LookupTables> lookups_;  // never null
  long long full_scan_steps_ = 0;
};

// The name the engine is handed for the file `path`: always a plain file name, never a URI ("file:...") or
// the name of an in-memory database (":memory:"), whatever the path looks like.
std::string EngineFileName(const std::string& path);

// Opens `path` (a file name, see EngineFileName) with `flags`; the file's own name may not be a symbolic
// link when `no_follow`.
Result<std::shared_ptr<Connection>> Connect(const std::string& path, int flags, bool no_follow = false,
                                            bool in_memory = false);

// Opens `path` read-only so that nothing is made beside it. A file that keeps a write-ahead log, with none
// beside it, holds every committed row itself and is no program's open file: it is read as a file that
// cannot change, which takes no lock and makes no log or index beside it (a plain read-only opening would
// make both and, unable to remove them, leave them). Any other file is opened read-only as usual: a log
// that is there is read, as its other readers do.
Result<std::shared_ptr<Connection>> ConnectToRead(const std::string& path);

// Whether the header of the SQLite file `path` says it keeps a write-ahead log (false when it cannot be
// read).
bool KeepsWriteAheadLog(const std::string& path);

}  // namespace cimport::db::sqlite

#pragma once

// The lookup tables that serve a connection's per-row matches, for every backend that reaches a SQLite engine
// (the C API and the SQLite ODBC driver).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dialect/sqlite_dialect.h"
#include "util/result.h"

namespace cimport::db::dialect {

// What the lookup tables need of one connection to a SQLite engine, whichever way it is reached. The engine
// has the letter-case rule's function (kFoldFunction) registered.
class SqliteEngine {
 public:
  virtual ~SqliteEngine() = default;
  // Runs one statement that selects nothing; false when the engine refuses it.
  virtual bool Exec(const std::string& sql) = 0;
  // The first column of the first row `sql` selects, as a whole number, with `text` (when given) bound to
  // its one parameter; nullopt when there is none or it cannot be read.
  virtual std::optional<long long> Integer(const std::string& sql, const std::string* text = nullptr) = 0;
  // The columns of `table` in the table's order with their declared types; item-not-found when it has none.
  virtual Status Columns(const std::string& table, std::vector<std::string>* names,
                         std::vector<std::string>* types) = 0;
};

// What is known of one query's lookup: not yet looked at, none can serve it, or ready with its text. Kept
// with the query by its backend.
struct LookupState {
  enum class Lookup { kUnknown, kNone, kReady } lookup = Lookup::kUnknown;
  std::string sql;  // the text that serves the query
  std::string key;  // of the lookup table that serves it
};

// The lookup tables of one connection, kept current with its file. The connection's backend owns it and
// outlives it; it reaches the engine only through `engine`, and must be told of every rollback
// (NoteRollback).
class LookupTables {
 public:
  explicit LookupTables(SqliteEngine& engine) : engine_(engine) {}
  LookupTables(const LookupTables&) = delete;
  LookupTables& operator=(const LookupTables&) = delete;

  // The text that serves the query `q` (whose lookup `state` its backend keeps) through a lookup table,
  // building the table when it is missing; null when none can serve it, and the query is then run as it is.
  //
  // The system compares text regardless of case by its own rule, which no index a file may hold knows, so
  // without help every per-row match would read the whole table. A lookup table lists every row id of the
  // queried table under the folded values of the matched columns, with an index on them; temporary triggers
  // keep it up to date with every change this connection makes, and it is filled anew when another
  // connection has changed the file. Lookup tables live in the connection's temporary schema: the file never
  // holds them, and they are gone when the connection closes. The query's own condition is still applied to
  // the rows found, so the result is exactly that of the query.
  Result<const std::string*> LookupFor(const TranslatedQuery& q, LookupState& state);

  // After a change of definitions: every live lookup table is dropped, to be built afresh when next needed.
  void DropAll();

  // A rollback happened, or may have: a lookup table made in its transaction may be gone.
  void NoteRollback() { rolled_back_ = true; }

 private:
  // A lookup table of `table`: cimport_rid and cimport_k1 .. cimport_kn for `columns`, an index on the k's
  // and three triggers, all in the temporary schema under names that start with `name`.
  struct Mirror {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    bool live = false;
  };

  // SQLite's rule for a declared type: columns of TEXT affinity and those of none compare without converting
  // text to a number.
  static bool ComparesAsText(std::string_view declared);

  bool Exec(const std::string& sql);

  std::string FoldedColumns(const Mirror& m, const char* prefix) const;

  std::string FillSql(const Mirror& m) const;

  // Runs `sqls` as one unit inside the current transaction, if any: all of them or none. The sort that fills
  // a lookup table's index may take as much memory as the page cache holds; for its time the cache is made
  // small, so the two together stay within what the cache alone takes.
  bool ExecAll(const std::vector<std::string>& sqls);

  static constexpr int kSortCacheKib = 4096;

  bool BuildMirror(Mirror& m);

  void DropMirror(Mirror& m);

  bool MirrorExists(const Mirror& m);

  // Another connection's commits since the last call change the number.
  long long DataVersion();

  // A rollback may have taken back a lookup table made in its transaction (its rows, made in the same
  // transaction as the file's, always agree with them); another program's commit leaves them behind the file.
  // `data_version_` is the file's version every live lookup table has seen.
  void KeepMirrorsCurrent();

  SqliteEngine& engine_;
  std::map<std::string, Mirror> mirrors_;
  bool rolled_back_ = false;
  long long data_version_ = -1;
};

}  // namespace cimport::db::dialect

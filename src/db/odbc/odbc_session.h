#pragma once

// Internal to the ODBC backend: what one open database shares with its recordsets and table definitions.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dialect/postgres_dialect.h"
#include "db/dialect/sqlite_dialect.h"
#include "db/dialect/sqlite_lookup_tables.h"
#include "db/odbc/odbc_connection.h"
#include "db/odbc/odbc_statement.h"
#include "db/value.h"
#include "util/result.h"

namespace cimport::db::odbc {

// How the system's query texts reach the driver.
enum class Dialect {
  kNative,    // unchanged: a Jet driver speaks the system's own dialect
  kSqlite,    // rewritten for SQLite (the SQLite ODBC driver), the letter-case rule loaded into its engine
  kPostgres,  // names and ucase rewritten for PostgreSQL (psqlODBC); otherwise the generic path of kNative
};

// How a row read through a recordset is changed in place.
enum class RowWrites {
  kByRowId,     // the query selects SQLite's row id; an UPDATE names it
  kPositioned,  // a cursor that changes its current row (SQLSetPos)
  kNone,        // the driver offers neither: rows can be added, not changed
};

// The open connection of one database with its dialect and what is known of its tables. Shared by the
// Database, its recordsets and its table definitions, so that a recordset that outlives a closed Database
// stays safe: once closed, every call is refused, and the connection itself goes with the last owner.
struct Session final : dialect::SqliteEngine {
  std::unique_ptr<Connection> conn;
  std::string path;      // the file, for messages
  std::string driver;    // as the driver names itself
  std::string password;  // secret: for the Jet object model, which opens the file on its own
  Dialect dialect = Dialect::kNative;
  bool read_only = false;                     // opened read-only, or a driver that cannot write
  bool takes_parameters = true;               // the driver binds parameters and prepares statements
  bool nocase_collation = false;              // PostgreSQL: the database has dialect::kPostgresNocase
  Cursor writable_cursor = Cursor::kForward;  // the cursor of queries whose rows may be changed
  RowWrites row_writes = RowWrites::kNone;
  bool in_transaction = false;
  bool closed = false;

  // The columns of a table and the values a new row of it starts with, read once.
  struct TableInfo {
    std::vector<std::string> columns;
    std::vector<Value> defaults;
  };
  std::map<std::string, TableInfo, std::less<>> tables;
  // A query text of the system as this driver runs it, with what the dialect says of it (the table it
  // selects from, whether it selects the row id), and, for SQLite, its lookup.
  struct Query {
    std::shared_ptr<const dialect::TranslatedQuery> query;
    dialect::LookupState lookup;
    int runs = 0;  // times it has been opened
    // The lookup's text with plain `?` marks, and which parameter each stands for.
    std::string plain_lookup, plain_of;
    std::vector<int> order;
    // What its result is, worked out at its first run so that the per-row path does no name lookups: the
    // visible columns (the row id not counted), whether each is a column of the table written to, the value
    // each starts with in a new row, and the INSERT [0] and UPDATE [1] texts by the columns set.
    bool described = false;
    std::vector<std::string> names;
    std::vector<bool> own;
    std::vector<Value> defaults;
    std::map<std::vector<bool>, std::string> writes[2];
  };
  std::map<std::string, std::shared_ptr<Query>, std::less<>> queries;
  // The lookup tables of the SQLite dialect's per-row matches (see dialect::LookupTables); null for others.
  std::unique_ptr<dialect::LookupTables> lookups;

  ~Session() override {
    lookups.reset();
    queries.clear();
    conn.reset();
  }

  Status Closed() const { return Status::Engine("database " + path + " is closed"); }
  // An error of this database: what was being done, the driver's diagnostics, the file.
  Status Error(const std::string& doing, const std::string& diagnostics) const {
    return Status::Engine(WithoutSecret(diagnostics, password) + " (" + doing + ", database " + path +
                          ", ODBC driver " + driver + ")");
  }
  Status RefuseWrite(const std::string& what) const {
    return Status::Engine("Cannot write " + what + ": database " + path +
                          " is open read-only through the ODBC driver " + driver);
  }

  // The query `sql` as this driver runs it; worked out once per text.
  Result<std::shared_ptr<Query>> QueryOf(std::string_view sql);
  // The text that runs `q` now, and its parameters taken from `params`: through a lookup table when it is a
  // SQLite per-row match run again.
  Result<std::string> TextToRun(Query& q, const std::vector<Value>& params, std::vector<Value>* to_bind);

  // An identifier written for this driver: "name" for SQLite, "name" in lower case for PostgreSQL, [name]
  // otherwise.
  Result<std::string> Quote(std::string_view name) const;

  // Runs a statement of the driver's own SQL (already in its dialect) that selects nothing.
  Status Run(const std::string& sql, const std::vector<Value>& params, const std::string& doing,
             long long* changed = nullptr);

  // The table's columns in its own order and the values a new row starts with; item-not-found when there is
  // no such table.
  Result<const TableInfo*> Table(std::string_view name);
  // After a change of definitions.
  void ForgetTables() {
    tables.clear();
    queries.clear();
    if (lookups != nullptr) lookups->DropAll();
  }
  // After a rollback, or a refused statement that may have been one.
  void NoteRollback() {
    if (lookups != nullptr) lookups->NoteRollback();
  }

  // What the lookup tables ask of a SQLite engine.
  bool Exec(const std::string& sql) override;
  std::optional<long long> Integer(const std::string& sql, const std::string* text) override;
  Status Columns(const std::string& table, std::vector<std::string>* names,
                 std::vector<std::string>* types) override;
};

}  // namespace cimport::db::odbc

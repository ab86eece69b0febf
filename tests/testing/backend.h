#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/engine.h"
#include "testing/temp_dir.h"
#include "util/result.h"

namespace cimport::testing {

// The engine this test process runs on: the built-in SQLite engine; ODBC through the SQLite ODBC driver when
// CIMPORT_TEST_BACKEND is "odbc"; or PostgreSQL through psqlODBC, the generic cursor path a Jet driver gets,
// when it is "postgres" (CTest runs the engine-layer, transfer and run tests once each way).
bool OnOdbc();
bool OnPostgres();
// Skips the test on PostgreSQL, saying why: what the test holds the engine to that PostgreSQL, as a stand-in
// for a Jet driver, does not have (a database file, SQLite's own lookups).
#define CIMPORT_SKIP_ON_POSTGRES(why) \
  if (::cimport::testing::OnPostgres()) GTEST_SKIP() << "on PostgreSQL: " << why

// What the backends do differently, for tests that hold each to its own:
// - the rows as a test compares them: as they are, where the engine returns rows in the order they were
//   written and a changed row keeps its place; sorted on PostgreSQL, which returns a changed row last;
template <typename Rows>
Rows OrderFree(Rows rows) {
  if (OnPostgres()) std::sort(rows.begin(), rows.end());
  return rows;
}
// - a table's or column's name as the engine reports it: PostgreSQL folds names to lower case;
std::string NameAsStored(std::string name);
// - the backup a run is handed: none on PostgreSQL, whose database is no file to back up or to record in a
//   manifest beside its backup;
std::string BackupOn(const std::string& backup);
// - the engine's words when a unique index refuses a row.
const char* UniqueRefusalText();
// The name of that engine, for messages.
const char* BackendName();

// `connect` with the engine of this process: the ODBC driver and the letter-case module when on ODBC.
db::ConnectOptions Connect(const std::string& connect = "");

// Whether this process is a Windows build running under Wine on Linux.
bool UnderWine();
// The name the ODBC drivers of the tests know the file `path` by, for a connect string a test writes itself.
// They are the host's drivers, so under Wine, where the test sees Windows paths (C:\users\...), this is the
// host's path of it (/tmp/...); elsewhere it is `path` itself. Where the file's folder does not exist it is
// `path` too.
std::string HostPath(const std::string& path);

// A new database of the PostgreSQL cluster CTest starts, with the case-insensitive collation, whatever the
// engine of this process; `name` (may be null) gets its name, for PostgresConnect. Fails when no cluster
// runs.
Result<std::unique_ptr<db::Database>> NewPostgresDatabase(TempDir& dir, std::string* name = nullptr);
// The connect string to the cluster's database `database`.
std::string PostgresConnect(const std::string& database);

// Opens an existing SQLite file on the engine of this process.
Result<std::unique_ptr<db::Database>> OpenOn(const std::string& path, bool read_only = false);

// A new empty database on the engine of this process: in memory for the built-in engine, a new file in `dir`
// opened through the SQLite ODBC driver, or a new database of the PostgreSQL cluster (with the
// case-insensitive collation), named in messages by a name in `dir`.
Result<std::unique_ptr<db::Database>> NewDatabase(TempDir& dir);

}  // namespace cimport::testing

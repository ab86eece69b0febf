#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "db/engine.h"
#include "testing/temp_dir.h"
#include "util/result.h"

namespace cimport::testing {

// The engine this test process runs on: the built-in SQLite engine, or ODBC through the SQLite ODBC driver
// when CIMPORT_TEST_BACKEND is "odbc" (CTest runs the engine-layer, transfer and run tests once each way).
bool OnOdbc();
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

// Opens an existing SQLite file on the engine of this process.
Result<std::unique_ptr<db::Database>> OpenOn(const std::string& path, bool read_only = false);

// A new empty database on the engine of this process: in memory for the built-in engine, else a new file
// in `dir` opened through ODBC.
Result<std::unique_ptr<db::Database>> NewDatabase(TempDir& dir);

}  // namespace cimport::testing

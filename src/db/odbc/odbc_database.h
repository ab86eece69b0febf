#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "util/result.h"

namespace cimport::db::odbc {

// What opening a database file through ODBC takes.
struct OdbcOpen {
  std::string path;     // the database file
  bool sqlite = false;  // the file is a SQLite file (else a Jet file); the connect string differs
  // The driver: a name the driver manager knows ("Microsoft Access Driver (*.mdb, *.accdb)") or the path of
  // the driver's library.
  std::string driver;
  std::string password;  // secret: goes into the connect string quoted, and into no message
  bool exclusive = false;
  bool read_only = false;
  // For a SQLite file: the module that brings the system's letter-case rule into the driver's engine.
  std::string sqlite_module;
};

// The connect string that opens the file `o.path` through `o.driver`. Each value is written bare where
// nothing in it needs quoting and in braces only where it must be (a ';', '{' or '}' in it, blanks at its
// ends), as the ODBC connect-string rules have it: a driver need not take braces around a path or a
// password. No PWD when there is no password. A SQLite file whose values that driver cannot take is refused.
Result<std::string> FileConnectString(const OdbcOpen& o);

// Opens a database file through the ODBC driver `o.driver`, connect string made here with every value
// quoted so that none can change it. A file the driver cannot open, a driver that cannot open this kind of
// file, or a SQLite driver without the letter-case module is refused with an error that names the file and
// the driver and carries the driver's diagnostics, never the password.
//
// The system's query texts go through unchanged to a Jet driver and are rewritten for the SQLite driver.
// Rows read are changed in place through the cursor where the driver offers it (SQLSetPos), by SQLite's row
// id for the SQLite driver; a driver offering neither can add rows but not change them, and one whose data
// source is read-only refuses every write with an error naming the file.
Result<std::unique_ptr<Database>> OpenOdbcDatabase(const OdbcOpen& o);

// Opens the database that the whole connect string `connect` reaches (a data source name, a server database:
// no file), `name` naming it in messages. `password` goes in as PWD=, quoted; a `connect` that holds a PWD of
// its own is refused, so the password only ever comes from the settings. Errors as OpenOdbcDatabase's.
Result<std::unique_ptr<Database>> OpenOdbcConnectString(const std::string& name, const std::string& connect,
                                                        const std::string& password, bool read_only);

}  // namespace cimport::db::odbc

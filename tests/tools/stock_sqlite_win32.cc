#include <sqlite3.h>

#include <string>

#include "tools/stock_sqlite.h"

namespace cimport::sample {
namespace {

// Each row as the sqlite3 shell prints it in its list mode: the columns joined by '|', on a line of its own.
int PrintRow(void* out, int columns, char** values, char**) {
  std::string& text = *static_cast<std::string*>(out);
  for (int i = 0; i < columns; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
  text += '\n';
  return 0;
}

}  // namespace

// Windows has no sqlite3 shell: the SQLite library the build compiles in, on a connection of its own that
// registers nothing of ours, stands for another program.
std::string RunStockSqlite(const std::string& path, const std::string& sql) {
  std::string out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
  } else {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), &PrintRow, &out, &error) != SQLITE_OK) {
      out += std::string("Error: ") + (error ? error : "unknown") + "\n";
      sqlite3_free(error);
    }
  }
  sqlite3_close(db);
  return out;
}

}  // namespace cimport::sample

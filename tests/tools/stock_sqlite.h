#pragma once

#include <string>

namespace cimport::sample {

// Another SQLite program, with none of the functions or collations of ours, run on the file `path`: what it
// printed for `sql` (each row on a line of its own, '|' between columns, then any error).
std::string RunStockSqlite(const std::string& path, const std::string& sql);

}  // namespace cimport::sample

/*
 * Answers both the read and the write of AllowZeroLength with the same NotSupported status, naming
 * the column, table and file; the database is not opened.
 */
#include "db/odbc/jet_properties.h"

namespace cimport::db::odbc {
namespace {

Status NoJetEngine(const std::string& path, std::string_view table, std::string_view field) {
  return Status::NotSupported(
      "The AllowZeroLength property of column " + std::string(field) + " of table " + std::string(table) +
      " in Jet database " + path +
      " can only be read or set on Windows, through the Jet engine's object model (DAO)");
}

}  // namespace

// The password parameter stays unnamed because nothing here uses it, so it cannot end up in the
// error text.
Result<bool> GetJetAllowZeroLength(const std::string& path, const std::string&, std::string_view table,
                                   std::string_view field) {
  return NoJetEngine(path, table, field);
}

Status SetJetAllowZeroLength(const std::string& path, const std::string&, std::string_view table,
                             std::string_view field, bool) {
  return NoJetEngine(path, table, field);
}

}  // namespace cimport::db::odbc

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/odbc/odbc_session.h"
#include "db/table_defs.h"

namespace cimport::db::odbc {

// The table definitions of a database reached through ODBC: listed through the driver's catalog, changed with
// the definition statements of the database's dialect.
class OdbcTableDefs final : public TableDefs {
 public:
  explicit OdbcTableDefs(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  Status Refresh() override;
  int Count() const override { return static_cast<int>(names_.size()); }
  const std::string& Name(int ordinal) const override { return names_.at(static_cast<std::size_t>(ordinal)); }
  Status Delete(std::string_view name) override;
  Status Append(const TableDef& def) override;
  Result<std::vector<std::string>> ColumnNames(std::string_view table) override;

  // A SQLite database lets every text column hold the empty text. A Jet column's own property cannot be read
  // or set through ODBC; see SetAllowZeroLength.
  Result<bool> AllowZeroLength(std::string_view table, std::string_view field) override;
  Status SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) override;

 private:
  Status RequireColumn(std::string_view table, std::string_view field);

  std::shared_ptr<Session> session_;
  std::vector<std::string> names_;
};

// The definition statement of a new table in the Jet dialect: TEXT(size), LONG, DOUBLE, ... per field type.
Result<std::string> JetCreateTableSql(const TableDef& def);

}  // namespace cimport::db::odbc

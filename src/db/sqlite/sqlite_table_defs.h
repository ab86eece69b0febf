#pragma once

// The table definitions of a SQLite file, internal to the SQLite backend.

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_connection.h"
#include "db/table_defs.h"
#include "util/result.h"

namespace cimport::db::sqlite {

// The tables of the file a connection has open: listed, created and dropped. Held by the Database beside the
// connection, which must outlive it; a change of definitions makes the connection work out its statements,
// shapes and lookup tables afresh.
class SqliteTableDefs final : public TableDefs {
 public:
  explicit SqliteTableDefs(Connection* conn) : conn_(conn) {}

  Status Refresh() override;

  int Count() const override { return static_cast<int>(names_.size()); }
  const std::string& Name(int ordinal) const override { return names_.at(static_cast<std::size_t>(ordinal)); }

  Status Delete(std::string_view name) override;

  Status Append(const TableDef& def) override;

  Result<std::vector<std::string>> ColumnNames(std::string_view table) override;

  // In the SQLite form every text column accepts the empty text; there is no column property to change.
  Result<bool> AllowZeroLength(std::string_view table, std::string_view field) override;

  Status SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) override;

 private:
  Status RequireTable(std::string_view name);

  Status RequireColumn(std::string_view table, std::string_view field);

  Connection* conn_;
  std::vector<std::string> names_;
  bool refreshed_ = false;
};

}  // namespace cimport::db::sqlite

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/status.h"

namespace cimport::db {

// Field type codes of the complaint databases' engine; only text is created by the system.
inline constexpr int kTextField = 10;

struct FieldDef {
  std::string name;
  int type = kTextField;
  int size = 0;  // 0: the engine's default length
};

// A table definition being built before it is appended to a database.
struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;

  void CreateField(std::string field_name, int type = kTextField, int size = 0) {
    fields.push_back(FieldDef{std::move(field_name), type, size});
  }
};

// The table definitions of one database. Changes take effect in the file at once.
// Names are the tables' own names; Delete and the field lookups match them without regard to letter case, as
// the engine does, while callers that need an exact comparison compare Name() themselves.
class TableDefs {
 public:
  virtual ~TableDefs() = default;

  // Re-reads the list from the database; Count and Name show the tables as they stood at the last Refresh.
  virtual Status Refresh() = 0;
  virtual int Count() const = 0;
  virtual const std::string& Name(int ordinal) const = 0;

  // Drops the table; the item-not-found error when there is none of that name.
  virtual Status Delete(std::string_view name) = 0;
  // Creates the table with its fields.
  virtual Status Append(const TableDef& def) = 0;

  // The names of a table's columns in the table's own order; item-not-found when there is no such table.
  virtual Result<std::vector<std::string>> ColumnNames(std::string_view table) = 0;

  // Whether the column accepts the empty text, and the means to let it. Item-not-found names the table or
  // column that is missing.
  virtual Result<bool> AllowZeroLength(std::string_view table, std::string_view field) = 0;
  virtual Status SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) = 0;
};

}  // namespace cimport::db

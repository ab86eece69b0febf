/*
 * Lets callers name a column instead of giving its ordinal: the name is looked up again on every
 * call, then passed to the virtual overload that takes an ordinal.
 */
#include "db/recordset.h"

namespace cimport::db {

Result<int> Recordset::FieldOrdinal(std::string_view name) const {
  if (auto i = FieldIndex(name)) return *i;
  std::string where = TableName().empty() ? std::string() : " of table " + TableName();
  return Status::ItemNotFound("Item not found in this collection: column " + std::string(name) + where);
}

Status Recordset::GetValue(std::string_view name, Value* out) const {
  // A failed lookup returns here, leaving `out` as it was.
  Result<int> i = FieldOrdinal(name);
  if (!i.ok()) return i.status();
  return GetValue(*i, out);
}

Status Recordset::SetValue(std::string_view name, Value value) {
  Result<int> i = FieldOrdinal(name);
  if (!i.ok()) return i.status();
  return SetValue(*i, std::move(value));
}

}  // namespace cimport::db

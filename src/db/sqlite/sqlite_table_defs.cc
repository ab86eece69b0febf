/*
 * Lists the tables from sqlite_master and carries out drops and creates as SQL run straight on the
 * connection. Delete and the zero-length methods check their names through RequireTable, which
 * re-reads the list first, so they judge the file as it stands now. After a successful drop or
 * create the connection forgets its tables before the list is read again.
 */
#include "db/sqlite/sqlite_table_defs.h"

#include <sqlite3.h>

#include "db/dialect/sqlite_dialect.h"

namespace cimport::db::sqlite {

using dialect::QuoteSqliteIdentifier;

Status SqliteTableDefs::Refresh() {
  names_.clear();
  sqlite3_stmt* raw = nullptr;
  // A bare underscore in LIKE matches any one character; escaped, the filter hides sqlite_sequence
  // but keeps a table named sqlites1.
  const char* sql =
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY rowid";
  if (sqlite3_prepare_v2(conn_->handle(), sql, -1, &raw, nullptr) != SQLITE_OK)
    return conn_->Error("listing tables");
  StmtPtr s(raw);
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
    names_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  // The loop ends on any code but a row, so only SQLITE_DONE proves the list complete.
  if (rc != SQLITE_DONE) return conn_->Error("listing tables");
  refreshed_ = true;
  return Status::OK();
}

Status SqliteTableDefs::Delete(std::string_view name) {
  CIMPORT_RETURN_IF_ERROR(RequireTable(name));
  std::string sql = "DROP TABLE " + QuoteSqliteIdentifier(name);
  if (sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return conn_->Error("dropping table " + std::string(name));
  }
  // Comes before Refresh, so the connection drops its old knowledge even when listing fails.
  conn_->ForgetTables();
  return Refresh();
}

Status SqliteTableDefs::Append(const TableDef& def) {
  Result<std::string> create = dialect::CreateTableSql(def);
  if (!create.ok()) return create.status();
  const std::string& sql = *create;
  if (sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return conn_->Error("creating table " + def.name);
  }
  conn_->ForgetTables();
  return Refresh();
}

// Returns a copy, which stays valid after the connection forgets its tables.
Result<std::vector<std::string>> SqliteTableDefs::ColumnNames(std::string_view table) {
  Result<const Connection::TableInfo*> info = conn_->Table(std::string(table));
  if (!info.ok()) return info.status();
  return (*info)->columns;
}

Result<bool> SqliteTableDefs::AllowZeroLength(std::string_view table, std::string_view field) {
  CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
  return true;
}

Status SqliteTableDefs::SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) {
  CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
  // Allowing is already the case and needs no work; refusing is reported as an error, not ignored.
  if (!allow) {
    return Status::NotSupported("column " + std::string(field) + " of table " + std::string(table) +
                                " cannot be made to refuse the empty text in a SQLite database");
  }
  return Status::OK();
}

Status SqliteTableDefs::RequireTable(std::string_view name) {
  CIMPORT_RETURN_IF_ERROR(Refresh());
  for (const auto& n : names_)
    if (EqualsNoCase(n, name)) return Status::OK();
  return Status::ItemNotFound("Item not found in this collection: table " + std::string(name) +
                              " in database " + conn_->path());
}

Status SqliteTableDefs::RequireColumn(std::string_view table, std::string_view field) {
  // The table is checked first, so a missing table is reported as such, not as a missing column.
  CIMPORT_RETURN_IF_ERROR(RequireTable(table));
  Result<std::vector<std::string>> cols = ColumnNames(table);
  if (!cols.ok()) return cols.status();
  for (const auto& c : *cols)
    if (EqualsNoCase(c, field)) return Status::OK();
  return Status::ItemNotFound("Item not found in this collection: column " + std::string(field) +
                              " of table " + std::string(table) + " in database " + conn_->path());
}

}  // namespace cimport::db::sqlite

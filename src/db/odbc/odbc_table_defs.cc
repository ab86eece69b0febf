/*
 * Lists, creates and drops the tables of an ODBC database and answers questions about their
 * columns, working through one shared session. Refresh takes a snapshot of the table names, which
 * Count and Name then read, so they report nothing before its first success. Delete and Append
 * each run one definition statement and then take the snapshot again. Column questions use the
 * session's table lookup instead of the snapshot.
 */
#include "db/odbc/odbc_table_defs.h"

#include "db/database.h"
#include "db/names.h"
#include "db/odbc/jet_properties.h"

namespace cimport::db::odbc {
namespace {

// The Jet type of a field type code.
std::string JetType(const FieldDef& f) {
  switch (f.type) {
    case 1:
      return "BIT";
    case 2:
      return "BYTE";
    case 3:
      return "SHORT";
    case 4:
      return "LONG";
    case 5:
      return "CURRENCY";
    case 6:
      return "SINGLE";
    case 7:
      return "DOUBLE";
    case 8:
      return "DATETIME";
    case 11:
      return "LONGBINARY";
    case 12:
      return "MEMO";
    default:
      // A code without a case above, 9 or 10 for instance, becomes a text column instead of an
      // error. A size of 40 gives TEXT(40), while 0 or a negative size gives TEXT(255).
      return "TEXT(" + std::to_string(f.size > 0 ? f.size : 255) + ")";
  }
}

}  // namespace

Result<std::string> JetCreateTableSql(const TableDef& def) {
  if (def.fields.empty()) return Status::InvalidArgument("table " + def.name + " has no columns to create");
  Result<std::string> table = QuoteIdentifier(def.name);
  if (!table.ok()) return table.status();
  std::string cols;
  for (const FieldDef& f : def.fields) {
    Result<std::string> name = QuoteIdentifier(f.name);
    if (!name.ok()) return name.status();
    // The separator depends on `cols` being empty only for the first field: codes 4 and 12 give
    // "<first> LONG, <second> MEMO", with both names quoted.
    cols += (cols.empty() ? "" : ", ") + *name + " " + JetType(f);
  }
  return "CREATE TABLE " + *table + " (" + cols + ")";
}

Status OdbcTableDefs::Refresh() {
  if (session_->closed) return session_->Closed();
  Result<std::vector<std::string>> names = session_->conn->TableNames();
  if (!names.ok()) return session_->Error("listing tables", names.status().message());
  // Cleared only once the driver has answered, so a failed listing leaves the previous names in
  // place.
  names_.clear();
  for (std::string& n : *names) {
    // SQLite's own tables are not the database's.
    if (session_->dialect == Dialect::kSqlite && n.size() >= 7 && EqualsNoCase(n.substr(0, 7), "sqlite_"))
      continue;
    names_.push_back(std::move(n));
  }
  return Status::OK();
}

Status OdbcTableDefs::Delete(std::string_view name) {
  // Matches against the tables that exist now, and also turns a closed session away before
  // anything else is done.
  CIMPORT_RETURN_IF_ERROR(Refresh());
  std::string own;
  // `own` takes the spelling the database uses, which may differ in case from `name`; the quoted
  // DROP and the messages use that spelling.
  for (const auto& n : names_)
    if (EqualsNoCase(n, name)) own = n;
  if (own.empty()) {
    return Status::ItemNotFound("Item not found in this collection: table " + std::string(name) +
                                " in database " + session_->path);
  }
  if (session_->read_only) return session_->RefuseWrite("the definition of table " + own);
  Result<std::string> quoted = session_->Quote(own);
  if (!quoted.ok()) return quoted.status();
  CIMPORT_RETURN_IF_ERROR(session_->Run("DROP TABLE " + *quoted, {}, "dropping table " + own));
  session_->ForgetTables();
  // The table is already gone here, so an error from this call means that the relisting failed,
  // not the drop.
  return Refresh();
}

Status OdbcTableDefs::Append(const TableDef& def) {
  // Checked here because, unlike Delete, nothing before the write goes through Refresh.
  if (session_->closed) return session_->Closed();
  if (session_->read_only) return session_->RefuseWrite("a new table " + def.name);
  // Any dialect other than SQLite and PostgreSQL gets the Jet statement.
  Result<std::string> sql = session_->dialect == Dialect::kSqlite ? dialect::CreateTableSql(def)
                            : session_->dialect == Dialect::kPostgres
                                ? dialect::PostgresCreateTableSql(def, session_->nocase_collation)
                                : JetCreateTableSql(def);
  if (!sql.ok()) return sql.status();
  CIMPORT_RETURN_IF_ERROR(session_->Run(*sql, {}, "creating table " + def.name));
  session_->ForgetTables();
  return Refresh();
}

Result<std::vector<std::string>> OdbcTableDefs::ColumnNames(std::string_view table) {
  Result<const Session::TableInfo*> info = session_->Table(table);
  if (!info.ok()) return info.status();
  return (*info)->columns;
}

// Both empty-text methods call this first, so an unknown column is an error even in a dialect
// whose answer is the same for every column.
Status OdbcTableDefs::RequireColumn(std::string_view table, std::string_view field) {
  Result<const Session::TableInfo*> info = session_->Table(table);
  if (!info.ok()) return info.status();
  for (const auto& c : (*info)->columns)
    if (EqualsNoCase(c, field)) return Status::OK();
  return Status::ItemNotFound("Item not found in this collection: column " + std::string(field) +
                              " of table " + std::string(table) + " in database " + session_->path);
}

Result<bool> OdbcTableDefs::AllowZeroLength(std::string_view table, std::string_view field) {
  CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
  // Text columns of SQLite and PostgreSQL take the empty text as any other.
  if (session_->dialect != Dialect::kNative) return true;
  return GetJetAllowZeroLength(session_->path, session_->password, table, field);
}

Status OdbcTableDefs::SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) {
  CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
  if (session_->dialect != Dialect::kNative) {
    // Allowing the empty text is already the state of these dialects, so it succeeds without a
    // write, even on a read-only session.
    if (!allow) {
      return Status::NotSupported("column " + std::string(field) + " of table " + std::string(table) +
                                  " cannot be made to refuse the empty text in database " + session_->path);
    }
    return Status::OK();
  }
  if (session_->read_only) return session_->RefuseWrite("the definition of table " + std::string(table));
  // The engine refuses to change a table that a statement of ours still holds open ("table in use").
  session_->conn->ReleaseKept();
  return SetJetAllowZeroLength(session_->path, session_->password, table, field, allow);
}

}  // namespace cimport::db::odbc

/*
 * Fills drop-down lists with accounts and users read from a database, and keeps each list's
 * selected position and shown text in step. The three Get functions share one path: clear the
 * list, append one text per row through AddRows, and on failure clear again and wrap the error
 * with the database's path. They differ in the query and in what ends up selected.
 */
#include "db/pick_lists.h"

#include <memory>
#include <utility>

#include "db/recordset.h"

namespace cimport::db {
namespace {

// Both queries take only rows whose opstatus equals a single blank.
constexpr char kAccountQuery[] = "Select account From ccaccnts  where opstatus=' ' order by account";
constexpr char kUserQuery[] = "Select userid From ccuser  where opstatus=' ' order by account";

Status CannotList(const char* what, const Database& db, const Status& cause) {
  return cause.WithMessage(std::string("Cannot list the ") + what + " of database " + db.path() + ": " +
                           cause.message());
}

// Appends the values of `column` of every row `sql` selects to `list`, each taken as text.
Status AddRows(Database& db, const char* sql, const char* column, const char* table, PickList* list) {
  Result<std::unique_ptr<Recordset>> rs = db.OpenRecordset(sql);
  if (!rs.ok()) return rs.status();
  Recordset& rows = **rs;
  // An empty result is a success that adds nothing; the cursor is not moved at all then.
  if (rows.RecordCount() > 0) {
    Result<int> ordinal = rows.FieldOrdinal(column);
    if (!ordinal.ok()) return ordinal.status();
    CIMPORT_RETURN_IF_ERROR(rows.MoveFirst());
    const std::string what = std::string("column ") + column + " of " + table;
    while (!rows.Eof()) {
      Value value;
      CIMPORT_RETURN_IF_ERROR(rows.GetValue(*ordinal, &value));
      std::string text;
      CIMPORT_RETURN_IF_ERROR(value.ToText(&text, what));
      list->Add(std::move(text));
      CIMPORT_RETURN_IF_ERROR(rows.MoveNext());
    }
  }
  rows.Close();
  return Status::OK();
}

}  // namespace

void PickList::Clear() {
  entries.clear();
  text.clear();
  selected = -1;
}

void PickList::Add(std::string entry) { entries.push_back(std::move(entry)); }

void PickList::Select(int position) {
  // The sign is tested before the cast, since -1 as a size_t would be a huge number. With three
  // entries, 0 to 2 select; -1 and 3 clear.
  if (position >= 0 && static_cast<std::size_t>(position) < entries.size()) {
    selected = position;
    text = entries[static_cast<std::size_t>(position)];
  } else {
    selected = -1;
    text.clear();
  }
}

void PickList::SetText(std::string typed) {
  // The entries are not searched, so typing an entry's exact text still leaves nothing selected.
  selected = -1;
  text = std::move(typed);
}

Status GetSourceAccounts(Database& dbSource, PickList* cmboAccountSource) {
  cmboAccountSource->Clear();
  Status s = AddRows(dbSource, kAccountQuery, "Account", "ccaccnts", cmboAccountSource);
  if (s.ok()) return s;
  // AddRows may have appended some rows before it failed; this drops them.
  cmboAccountSource->Clear();
  return CannotList("source accounts", dbSource, s);
}

Status GetTargetAccounts(Database& dbTarget, PickList* cmboAccountTarget) {
  cmboAccountTarget->Clear();
  // Added before the query so that it holds position 0; rows appended later leave the selection on
  // it, and it remains when there are no accounts.
  cmboAccountTarget->Add(kNewAccountEntry);
  cmboAccountTarget->Select(0);
  Status s = AddRows(dbTarget, kAccountQuery, "Account", "ccaccnts", cmboAccountTarget);
  if (s.ok()) return s;
  cmboAccountTarget->Clear();
  return CannotList("target accounts", dbTarget, s);
}

Status GetTargetUser(Database& dbTarget, PickList* cmboImportUser) {
  cmboImportUser->Clear();
  Status s = AddRows(dbTarget, kUserQuery, "userid", "ccuser", cmboImportUser);
  if (!s.ok()) {
    cmboImportUser->Clear();
    return CannotList("users", dbTarget, s);
  }
  // Without users the list keeps what Clear set: position -1 and no text.
  if (!cmboImportUser->entries.empty()) cmboImportUser->Select(0);
  return Status::OK();
}

}  // namespace cimport::db

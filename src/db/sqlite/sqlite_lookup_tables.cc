/*
 * Speeds up text matches by keeping temporary shadow tables, here called mirrors, that pair a
 * table's rowids with the folded forms of the matched columns, indexed on those forms. LookupFor
 * chooses the columns for a query shape, finds or builds their mirror and returns SQL that reads
 * through it, or null when the shape's ordinary SQL has to serve. Temporary triggers carry this
 * connection's writes into a mirror, while KeepMirrorsCurrent deals with rollbacks and other
 * connections' commits before a mirror is used. Only a mirror marked live is queried.
 */
#include "db/sqlite/sqlite_lookup_tables.h"

#include <sqlite3.h>

#include "db/dialect/sqlite_dialect.h"

namespace cimport::db::sqlite {

using dialect::kFoldFunction;
using dialect::LookupSql;
using dialect::QuoteSqliteIdentifier;
using dialect::TranslatedQuery;

LookupTables::LookupTables(Connection& conn) : conn_(conn) {
  // The hook holds a bare `this`, so the object must stay at its address for as long as the
  // connection can roll back.
  if (conn_.handle() != nullptr) sqlite3_rollback_hook(conn_.handle(), &LookupTables::RolledBack, this);
}

// The returned pointer leads into `shape` and is good only while the shape lives. kNone is final
// here: a shape that once got no lookup returns null at once.
Result<const std::string*> LookupTables::LookupFor(Connection::Shape& shape) {
  if (shape.lookup == Connection::Shape::Lookup::kNone) return nullptr;
  // Has to come before `live` is tested, as it can drop a mirror that a kReady shape still names.
  // Such a shape falls through and has its mirror rebuilt.
  KeepMirrorsCurrent();
  if (shape.lookup == Connection::Shape::Lookup::kReady && mirrors_.at(shape.lookup_key).live)
    return &shape.lookup_sql;

  const TranslatedQuery& q = shape.query;
  Result<const Connection::TableInfo*> info = conn_.Table(q.table);
  if (!info.ok()) return info.status();
  // Only columns whose values compare as text can be looked up by their folded form; a number column
  // converts the other side, which folding cannot follow.
  std::vector<std::size_t> terms;
  std::vector<std::string> columns;
  for (std::size_t k = 0; k < q.lookup_terms.size(); ++k) {
    const auto& cols = (*info)->columns;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (!EqualsNoCase(cols[c], q.lookup_terms[k].column) || !ComparesAsText((*info)->types[c])) continue;
      // One key per column is enough: with terms on Code, City and Code again, terms 0 and 1 are
      // kept and 2 is passed over.
      bool twice = false;
      for (const auto& have : columns) twice = twice || EqualsNoCase(have, cols[c]);
      if (!twice) {
        terms.push_back(k);
        columns.push_back(cols[c]);
      }
      break;
    }
  }
  if (terms.empty()) {
    shape.lookup = Connection::Shape::Lookup::kNone;
    return nullptr;
  }
  // Shapes that match the same columns of a table in the same order share one mirror. The
  // separator keeps table "ab" with column "c" apart from table "a" with column "bc".
  std::string key = NameKey(q.table);
  for (const auto& c : columns) key += "\x1f" + NameKey(c);
  auto it = mirrors_.find(key);
  if (it == mirrors_.end()) {
    Mirror m;
    // Entries stay in the map when their tables are dropped, so the size gives each mirror a fresh
    // number: cimport_lookup_1, then cimport_lookup_2.
    m.name = "cimport_lookup_" + std::to_string(mirrors_.size() + 1);
    m.table = q.table;
    m.columns = columns;
    it = mirrors_.emplace(key, std::move(m)).first;
  }
  Mirror& mirror = it->second;
  if (!mirror.live && !BuildMirror(mirror)) {
    // Without it the match stays right, only slower.
    shape.lookup = Connection::Shape::Lookup::kNone;
    return nullptr;
  }
  shape.lookup_sql = LookupSql(q, mirror.name, terms);
  shape.lookup_key = key;
  shape.lookup = Connection::Shape::Lookup::kReady;
  return &shape.lookup_sql;
}

void LookupTables::DropAll() {
  for (auto& [key, mirror] : mirrors_) {
    if (mirror.live) DropMirror(mirror);
  }
}

// SQLite does not fully close a connection that still has an unfinalized statement, so the kept
// one goes first.
void LookupTables::Close() { data_version_stmt_.reset(); }

// Runs in the middle of the rollback, where a hook must not use the connection, so it only leaves
// a flag for KeepMirrorsCurrent.
void LookupTables::RolledBack(void* self) { static_cast<LookupTables*>(self)->rolled_back_ = true; }

// Follows the order of SQLite's affinity rules, in which "int" wins over the rest: "varchar(20)"
// gives true, but "point" gives false because it contains "int".
bool LookupTables::ComparesAsText(std::string_view declared) {
  std::string type = NameKey(declared);
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("int")) return false;
  if (has("char") || has("clob") || has("text")) return true;
  if (has("blob") || type.empty()) return true;
  return false;  // real or numeric
}

bool LookupTables::Exec(const std::string& sql) {
  return sqlite3_exec(conn_.handle(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string LookupTables::FoldedColumns(const Mirror& m, const char* prefix) const {
  std::string out;
  for (const auto& c : m.columns)
    out += std::string(", ") + kFoldFunction + "(" + prefix + QuoteSqliteIdentifier(c) + ")";
  return out;
}

// Values go in by position, so the rowid and then the folded columns must keep the order in which
// BuildMirror declares them.
std::string LookupTables::FillSql(const Mirror& m) const {
  return "INSERT INTO " + QuoteSqliteIdentifier(m.name) + " SELECT _rowid_" + FoldedColumns(m, "") +
         " FROM main." + QuoteSqliteIdentifier(m.table);
}

// Runs the statements as one unit: a savepoint works both inside and outside an open transaction,
// and a failure undoes the statements before it.
bool LookupTables::ExecAll(const std::vector<std::string>& sqls) {
  long long cache = 0;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_.handle(), "PRAGMA main.cache_size", -1, &raw, nullptr) == SQLITE_OK) {
      StmtPtr s(raw);
      if (sqlite3_step(raw) == SQLITE_ROW) cache = sqlite3_column_int64(raw, 0);
    }
  }
  // A negative cache_size is in KiB and a positive one in pages; only a KiB setting above the
  // limit is lowered, to bound the memory an index sort takes, and it is put back on success and
  // failure alike.
  const bool shrink = cache < -kSortCacheKib;
  if (shrink) Exec("PRAGMA main.cache_size=-" + std::to_string(kSortCacheKib));
  bool ok = Exec("SAVEPOINT cimport_lookup");
  for (std::size_t i = 0; ok && i < sqls.size(); ++i) {
    if (!Exec(sqls[i])) {
      Exec("ROLLBACK TO cimport_lookup");
      // ROLLBACK TO undoes the work but leaves the savepoint open; without the release a
      // transaction would stay open.
      Exec("RELEASE cimport_lookup");
      ok = false;
    }
  }
  if (ok) ok = Exec("RELEASE cimport_lookup");
  if (shrink) Exec("PRAGMA main.cache_size=" + std::to_string(cache));
  return ok;
}

// Builds the table, fills it, then indexes and adds triggers, so the index is made in one sort.
// For two columns the table is (cimport_rid, cimport_k1, cimport_k2). A table without a rowid
// makes the fill fail, and the caller then does without a mirror.
bool LookupTables::BuildMirror(Mirror& m) {
  const std::string name = QuoteSqliteIdentifier(m.name);
  const std::string table = "main." + QuoteSqliteIdentifier(m.table);
  std::string columns = "cimport_rid INTEGER PRIMARY KEY", keys, set, changed;
  for (std::size_t k = 0; k < m.columns.size(); ++k) {
    const std::string kn = "cimport_k" + std::to_string(k + 1);
    const std::string col = QuoteSqliteIdentifier(m.columns[k]);
    columns += ", " + kn + " TEXT";
    keys += (k == 0 ? "" : ", ") + kn;
    set += ", " + kn + " = " + kFoldFunction + "(new." + col + ")";
    // IS NOT also sees a change to or from NULL, for which <> would yield NULL and the trigger
    // would not fire.
    changed += " OR new." + col + " IS NOT old." + col;
  }
  DropMirror(m);  // leftovers of one a rollback took back in part
  std::vector<std::string> sqls = {
      "CREATE TEMP TABLE " + name + " (" + columns + ")",
      FillSql(m),
      "CREATE INDEX temp." + QuoteSqliteIdentifier(m.name + "_keys") + " ON " + name + " (" + keys + ")",
      "CREATE TEMP TRIGGER " + QuoteSqliteIdentifier(m.name + "_insert") + " AFTER INSERT ON " + table +
          " BEGIN INSERT INTO " + name + " VALUES (new._rowid_" + FoldedColumns(m, "new.") + "); END",
      "CREATE TEMP TRIGGER " + QuoteSqliteIdentifier(m.name + "_update") + " AFTER UPDATE ON " + table +
          " WHEN new._rowid_ IS NOT old._rowid_" + changed + " BEGIN UPDATE " + name +
          " SET cimport_rid = new._rowid_" + set + " WHERE cimport_rid = old._rowid_; END",
      "CREATE TEMP TRIGGER " + QuoteSqliteIdentifier(m.name + "_delete") + " AFTER DELETE ON " + table +
          " BEGIN DELETE FROM " + name + " WHERE cimport_rid = old._rowid_; END",
  };
  m.live = ExecAll(sqls);
  return m.live;
}

// The triggers belong to the main table and do not go with the mirror's table; one left behind
// would make writes to the main table fail on the missing mirror.
void LookupTables::DropMirror(Mirror& m) {
  for (const char* trigger : {"_insert", "_update", "_delete"})
    Exec("DROP TRIGGER IF EXISTS temp." + QuoteSqliteIdentifier(m.name + trigger));
  Exec("DROP TABLE IF EXISTS temp." + QuoteSqliteIdentifier(m.name));
  m.live = false;
}

bool LookupTables::MirrorExists(const Mirror& m) {
  sqlite3_stmt* raw = nullptr;
  const char* sql = "SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = ?";
  if (sqlite3_prepare_v2(conn_.handle(), sql, -1, &raw, nullptr) != SQLITE_OK) return false;
  StmtPtr s(raw);
  sqlite3_bind_text(raw, 1, m.name.c_str(), -1, SQLITE_STATIC);
  return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) == 1;
}

// The number moves when another connection commits, not on this one's own commits, and compares
// only with earlier readings on the same connection. The reset ends the read that the stepped
// statement holds.
long long LookupTables::DataVersion() {
  if (!data_version_stmt_) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn_.handle(), "PRAGMA data_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
    data_version_stmt_.reset(raw);
  }
  long long v = -1;
  if (sqlite3_step(data_version_stmt_.get()) == SQLITE_ROW)
    v = sqlite3_column_int64(data_version_stmt_.get(), 0);
  sqlite3_reset(data_version_stmt_.get());
  return v;
}

void LookupTables::KeepMirrorsCurrent() {
  if (rolled_back_) {
    rolled_back_ = false;
    // A mirror created inside the undone transaction vanished with it; an older one had its
    // trigger changes undone along with the rows they followed.
    for (auto& [key, m] : mirrors_)
      if (m.live && !MirrorExists(m)) DropMirror(m);
  }
  long long v = DataVersion();
  if (v == data_version_) return;
  // Stored before the refills, so a mirror whose refill fails must be dropped: the next call would
  // see no change and trust its old rows.
  data_version_ = v;
  for (auto& [key, m] : mirrors_) {
    if (m.live && !ExecAll({"DELETE FROM temp." + QuoteSqliteIdentifier(m.name), FillSql(m)})) DropMirror(m);
  }
}

}  // namespace cimport::db::sqlite

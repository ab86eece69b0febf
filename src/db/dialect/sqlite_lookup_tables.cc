/*
 * Gives a query a faster text that finds its rows through a temporary table of folded values. A
 * lookup first brings the live tables up to date, then reuses the text kept in the query's state
 * if its table is still live; otherwise it picks the usable columns, finds or builds the table and
 * writes the text anew. Entries of mirrors_ are never erased, only marked not live, so a key kept
 * in a state stays valid.
 */
#include "db/dialect/sqlite_lookup_tables.h"

#include "db/names.h"

namespace cimport::db::dialect {

Result<const std::string*> LookupTables::LookupFor(const TranslatedQuery& q, LookupState& state) {
  if (state.lookup == LookupState::Lookup::kNone) return nullptr;
  KeepMirrorsCurrent();
  // The step above may just have dropped the table, so a ready state alone is not enough; a table
  // no longer live falls through to be built again.
  if (state.lookup == LookupState::Lookup::kReady && mirrors_.at(state.key).live) return &state.sql;

  std::vector<std::string> cols, types;
  CIMPORT_RETURN_IF_ERROR(engine_.Columns(q.table, &cols, &types));
  // Only columns whose values compare as text can be looked up by their folded form; a number column
  // converts the other side, which folding cannot follow.
  std::vector<std::size_t> terms;
  std::vector<std::string> columns;
  for (std::size_t k = 0; k < q.lookup_terms.size(); ++k) {
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (!EqualsNoCase(cols[c], q.lookup_terms[k].column) || !ComparesAsText(types[c])) continue;
      bool twice = false;
      // A second term on the same column is left out, so the lookup table gets each column once;
      // terms and columns stay in step.
      for (const auto& have : columns) twice = twice || EqualsNoCase(have, cols[c]);
      if (!twice) {
        terms.push_back(k);
        columns.push_back(cols[c]);
      }
      break;
    }
  }
  if (terms.empty()) {
    state.lookup = LookupState::Lookup::kNone;
    return nullptr;
  }
  std::string key = NameKey(q.table);
  // The separator keeps the names apart, and column order counts: table Orders with Name and City
  // gives orders, name and city joined by 0x1f.
  for (const auto& c : columns) key += "\x1f" + NameKey(c);
  auto it = mirrors_.find(key);
  if (it == mirrors_.end()) {
    Mirror m;
    m.name = "cimport_lookup_" + std::to_string(mirrors_.size() + 1);
    m.table = q.table;
    m.columns = columns;
    it = mirrors_.emplace(key, std::move(m)).first;
  }
  Mirror& mirror = it->second;
  if (!mirror.live && !BuildMirror(mirror)) {
    // Without it the match stays right, only slower.
    state.lookup = LookupState::Lookup::kNone;
    return nullptr;
  }
  state.sql = LookupSql(q, mirror.name, terms);
  state.key = key;
  state.lookup = LookupState::Lookup::kReady;
  return &state.sql;
}

void LookupTables::DropAll() {
  for (auto& [key, mirror] : mirrors_) {
    if (mirror.live) DropMirror(mirror);
  }
}

bool LookupTables::ComparesAsText(std::string_view declared) {
  std::string type = NameKey(declared);
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  // INT is tested first, as SQLite does: a type such as CHARINT holds both parts and has integer
  // affinity.
  if (has("int")) return false;
  if (has("char") || has("clob") || has("text")) return true;
  if (has("blob") || type.empty()) return true;
  return false;  // real or numeric
}

bool LookupTables::Exec(const std::string& sql) { return engine_.Exec(sql); }

std::string LookupTables::FoldedColumns(const Mirror& m, const char* prefix) const {
  std::string out;
  for (const auto& c : m.columns)
    out += std::string(", ") + kFoldFunction + "(" + prefix + QuoteSqliteIdentifier(c) + ")";
  return out;
}

std::string LookupTables::FillSql(const Mirror& m) const {
  return "INSERT INTO " + QuoteSqliteIdentifier(m.name) + " SELECT _rowid_" + FoldedColumns(m, "") +
         " FROM main." + QuoteSqliteIdentifier(m.table);
}

bool LookupTables::ExecAll(const std::vector<std::string>& sqls) {
  const long long cache = engine_.Integer("PRAGMA main.cache_size").value_or(0);
  // A negative cache_size is in KiB, a positive one in pages. So -8192 is cut to -4096 for the
  // work and then put back, while -2000 or a page count is left alone.
  const bool shrink = cache < -kSortCacheKib;
  if (shrink) Exec("PRAGMA main.cache_size=-" + std::to_string(kSortCacheKib));
  bool ok = Exec("SAVEPOINT cimport_lookup");
  for (std::size_t i = 0; ok && i < sqls.size(); ++i) {
    if (!Exec(sqls[i])) {
      Exec("ROLLBACK TO cimport_lookup");
      // ROLLBACK TO undoes the work but leaves the savepoint open; the release is what ends it.
      Exec("RELEASE cimport_lookup");
      ok = false;
    }
  }
  if (ok) ok = Exec("RELEASE cimport_lookup");
  if (shrink) Exec("PRAGMA main.cache_size=" + std::to_string(cache));
  return ok;
}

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
    // IS NOT compares nulls as values, so a change from null to text also fires the update, where
    // <> would yield null and miss it.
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

void LookupTables::DropMirror(Mirror& m) {
  // The triggers hang on the file's table, so dropping the lookup table alone would leave them
  // behind, and the next write there would fail.
  for (const char* trigger : {"_insert", "_update", "_delete"})
    Exec("DROP TRIGGER IF EXISTS temp." + QuoteSqliteIdentifier(m.name + trigger));
  Exec("DROP TABLE IF EXISTS temp." + QuoteSqliteIdentifier(m.name));
  m.live = false;
}

bool LookupTables::MirrorExists(const Mirror& m) {
  // No answer differs from 1 too, so a failed read counts as gone.
  return engine_.Integer("SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = ?",
                         &m.name) == 1;
}

long long LookupTables::DataVersion() { return engine_.Integer("PRAGMA data_version").value_or(-1); }

void LookupTables::KeepMirrorsCurrent() {
  if (rolled_back_) {
    rolled_back_ = false;
    for (auto& [key, m] : mirrors_)
      if (m.live && !MirrorExists(m)) DropMirror(m);
  }
  long long v = DataVersion();
  if (v == data_version_) return;
  // Recorded before refilling: a table whose refill fails is dropped, so every one still live has
  // seen this version.
  data_version_ = v;
  for (auto& [key, m] : mirrors_) {
    if (m.live && !ExecAll({"DELETE FROM temp." + QuoteSqliteIdentifier(m.name), FillSql(m)})) DropMirror(m);
  }
}

}  // namespace cimport::db::dialect

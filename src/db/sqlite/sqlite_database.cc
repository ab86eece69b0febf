#include "db/sqlite/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "db/sqlite/jet_sql.h"
#include "util/text_case.h"

namespace cimport::db::sqlite {
namespace {

// Names of tables, columns and types, which the engine matches folding A to Z only.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
std::string NameKey(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// The open file and what is kept per file: prepared statements for reuse, and the shape of each table
// written. Shared by the Database and its recordsets, so a recordset that outlives a closed Database stays
// safe.
class Connection {
 public:
  struct TableInfo {
    std::vector<std::string> columns;
    std::vector<std::string> types;  // as declared, per column
    std::vector<Value> defaults;     // the value a new row starts with, per column
  };

  // A query as the engine runs it, and what its result columns are: worked out once per query text, so the
  // per-row path does no translation and no schema lookups.
  struct Shape {
    TranslatedQuery query;
    bool described = false;
    int visible = 0;                   // result columns, the row id not counted
    std::vector<std::string> names;    // per visible column
    std::vector<std::string> origins;  // the table column behind each; empty for an expression
    bool has_defaults = false;
    std::vector<Value> defaults;  // the value each visible column of a new row starts with
    std::map<std::vector<bool>, std::string> writes[2];  // INSERT [0] and UPDATE [1] texts by columns set
    // The query served by a lookup table (see LookupFor): not yet looked at, none can serve it, or ready.
    enum class Lookup { kUnknown, kNone, kReady } lookup = Lookup::kUnknown;
    std::string lookup_sql;
    std::string lookup_key;  // of the lookup table that serves it
    int runs = 0;            // times the query has been opened
  };

  Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {
    if (db_ != nullptr) sqlite3_rollback_hook(db_, &Connection::RolledBack, this);
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  bool closed() const { return db_ == nullptr; }

  void Close() {
    if (db_ == nullptr) return;
    free_.clear();
    shapes_.clear();
    data_version_stmt_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Steps this connection's queries have taken through whole tables, counted as their statements are
  // released.
  long long full_scan_steps() const { return full_scan_steps_; }

  Status Error(const std::string& doing) const {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "database is closed";
    int code = db_ ? sqlite3_errcode(db_) : SQLITE_MISUSE;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) msg += " (another program may be using " + path_ + ")";
    return Status::Engine(msg + " (" + doing + ", database " + path_ + ")");
  }

  // The translated query and its shape for a text of the dialect, from the cache.
  Result<std::shared_ptr<Shape>> ShapeOf(std::string_view jet) {
    auto it = shapes_.find(jet);
    if (it != shapes_.end()) return it->second;
    Result<TranslatedQuery> q = TranslateJetSql(jet);
    if (!q.ok()) return q.status();
    auto shape = std::make_shared<Shape>();
    shape->query = std::move(*q);
    if (shapes_.size() > 512) shapes_.clear();
    shapes_.emplace(std::string(jet), shape);
    return shape;
  }

  // Fills in the result columns of `shape` from a statement prepared from it.
  void Describe(Shape& shape, sqlite3_stmt* stmt) {
    if (shape.described) return;
    int n = sqlite3_column_count(stmt);
    shape.visible = shape.query.selects_rowid ? n - 1 : n;
    for (int i = 0; i < shape.visible; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      shape.names.emplace_back(name ? name : "");
      const char* origin = sqlite3_column_origin_name(stmt, i);
      const char* table = sqlite3_column_table_name(stmt, i);
      bool own = origin && table && EqualsNoCase(table, shape.query.table);
      shape.origins.emplace_back(own ? origin : "");
    }
    shape.described = true;
  }

  // The values the visible columns of a new row start with.
  Result<const std::vector<Value>*> Defaults(Shape& shape) {
    if (shape.has_defaults) return &shape.defaults;
    Result<const TableInfo*> info = Table(shape.query.table);
    if (!info.ok()) return info.status();
    shape.defaults.assign(static_cast<std::size_t>(shape.visible), Value());
    for (int i = 0; i < shape.visible; ++i) {
      const auto& cols = (*info)->columns;
      for (std::size_t c = 0; c < cols.size(); ++c)
        if (EqualsNoCase(cols[c], shape.origins[static_cast<std::size_t>(i)]))
          shape.defaults[static_cast<std::size_t>(i)] = (*info)->defaults[c];
    }
    shape.has_defaults = true;
    return &shape.defaults;
  }

  // A prepared statement for `sql` (already translated), reused when one is free.
  Result<StmtPtr> Acquire(const std::string& sql) {
    if (db_ == nullptr) return Status::Engine("database " + path_ + " is closed");
    auto& slot = free_[sql];
    if (!slot.stmts.empty()) {
      StmtPtr s = std::move(slot.stmts.back());
      slot.stmts.pop_back();
      return s;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
      return Error("in query: " + sql);
    }
    return StmtPtr(raw);
  }

  void Release(const std::string& sql, StmtPtr stmt) {
    if (!stmt || db_ == nullptr) return;
    full_scan_steps_ += sqlite3_stmt_status(stmt.get(), SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());
    auto& slot = free_[sql];
    if (slot.stmts.size() < 4) slot.stmts.push_back(std::move(stmt));
  }

  // Binds `params`, which must stay unchanged and alive until the statement is released: the texts are not
  // copied.
  Status Bind(sqlite3_stmt* s, const std::vector<Value>& params, int first = 1) const {
    int expected = sqlite3_bind_parameter_count(s);
    if (static_cast<int>(params.size()) + first - 1 > expected) {
      return Status::InvalidArgument("query takes " + std::to_string(expected) + " parameters, " +
                                     std::to_string(params.size()) + " given: " + sqlite3_sql(s));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      int rc = BindOne(s, first + static_cast<int>(i), params[i]);
      if (rc != SQLITE_OK) return Error("binding a parameter");
    }
    return Status::OK();
  }

  static int BindOne(sqlite3_stmt* s, int at, const Value& v) {
    switch (v.type()) {
      case Value::Type::kNull:
        return sqlite3_bind_null(s, at);
      case Value::Type::kInteger:
        return sqlite3_bind_int64(s, at, v.integer());
      case Value::Type::kReal:
        return sqlite3_bind_double(s, at, v.real());
      case Value::Type::kText:
        return sqlite3_bind_text(s, at, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_STATIC);
      case Value::Type::kBlob:
        return sqlite3_bind_blob(s, at, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
  }

  static Value ColumnValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER:
        return Value::Integer(sqlite3_column_int64(s, i));
      case SQLITE_FLOAT:
        return Value::Real(sqlite3_column_double(s, i));
      case SQLITE_TEXT:
        return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
      case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(s, i));
        return Value::Blob(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
      }
      default:
        return Value::Null();
    }
  }

  // Runs a translated statement that returns no rows, through the statement cache.
  Status Run(const std::string& sql, const std::vector<Value>& params, const std::string& doing) {
    Result<StmtPtr> s = Acquire(sql);
    if (!s.ok()) return s.status();
    Status st = Bind(s->get(), params);
    if (st.ok()) {
      int rc;
      while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) st = Error(doing);
    }
    Release(sql, std::move(*s));
    return st;
  }

  // The columns of `table` and the values a new row of it starts with; read once per connection.
  Result<const TableInfo*> Table(const std::string& table) {
    auto it = tables_.find(table);
    if (it != tables_.end()) return &it->second;
    TableInfo info;
    std::string sql = "PRAGMA table_info(" + QuoteSqliteIdentifier(table) + ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      return Error("reading table " + table);
    StmtPtr s(raw);
    std::vector<std::string> default_exprs;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      info.columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
      const unsigned char* type = sqlite3_column_text(s.get(), 2);
      info.types.emplace_back(type ? reinterpret_cast<const char*>(type) : "");
      const unsigned char* d = sqlite3_column_text(s.get(), 4);
      default_exprs.emplace_back(d ? reinterpret_cast<const char*>(d) : "");
    }
    if (info.columns.empty())
      return Status::ItemNotFound("Item not found in this collection: table " + table);
    for (const std::string& expr : default_exprs) {
      Value v;
      if (!expr.empty()) {
        sqlite3_stmt* ds = nullptr;
        std::string q = "SELECT " + expr;
        if (sqlite3_prepare_v2(db_, q.c_str(), -1, &ds, nullptr) == SQLITE_OK) {
          StmtPtr guard(ds);
          if (sqlite3_step(ds) == SQLITE_ROW) v = ColumnValue(ds, 0);
        }
      }
      info.defaults.push_back(std::move(v));
    }
    return &tables_.emplace(table, std::move(info)).first->second;
  }

  // After a change of definitions: statements, shapes and lookup tables are worked out afresh.
  void ForgetTables() {
    tables_.clear();
    shapes_.clear();
    free_.clear();
    for (auto& [key, mirror] : mirrors_) {
      if (mirror.live) DropMirror(mirror);
    }
  }

  // The text that serves `shape`'s query through a lookup table, building the table when it is missing; null
  // when none can serve it, and the query is then run as it is.
  //
  // The system compares text regardless of case by its own rule, which no index a file may hold knows, so
  // without help every per-row match would read the whole table. A lookup table lists every row id of the
  // queried table under the folded values of the matched columns, with an index on them; temporary triggers
  // keep it up to date with every change this connection makes, and it is filled anew when another
  // connection has changed the file. Lookup tables live in the connection's temporary schema: the file never
  // holds them, and they are gone when the connection closes. The query's own condition is still applied to
  // the rows found, so the result is exactly that of the query.
  Result<const std::string*> LookupFor(Shape& shape) {
    if (shape.lookup == Shape::Lookup::kNone) return nullptr;
    KeepMirrorsCurrent();
    if (shape.lookup == Shape::Lookup::kReady && mirrors_.at(shape.lookup_key).live) return &shape.lookup_sql;

    const TranslatedQuery& q = shape.query;
    Result<const TableInfo*> info = Table(q.table);
    if (!info.ok()) return info.status();
    // Only columns whose values compare as text can be looked up by their folded form; a number column
    // converts the other side, which folding cannot follow.
    std::vector<std::size_t> terms;
    std::vector<std::string> columns;
    for (std::size_t k = 0; k < q.lookup_terms.size(); ++k) {
      const auto& cols = (*info)->columns;
      for (std::size_t c = 0; c < cols.size(); ++c) {
        if (!EqualsNoCase(cols[c], q.lookup_terms[k].column) || !ComparesAsText((*info)->types[c])) continue;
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
      shape.lookup = Shape::Lookup::kNone;
      return nullptr;
    }
    std::string key = NameKey(q.table);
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
      shape.lookup = Shape::Lookup::kNone;
      return nullptr;
    }
    shape.lookup_sql = LookupSql(q, mirror.name, terms);
    shape.lookup_key = key;
    shape.lookup = Shape::Lookup::kReady;
    return &shape.lookup_sql;
  }

 private:
  struct Slot {
    std::vector<StmtPtr> stmts;
  };

  // A lookup table of `table`: cimport_rid and cimport_k1 .. cimport_kn for `columns`, an index on the k's
  // and three triggers, all in the temporary schema under names that start with `name`.
  struct Mirror {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    bool live = false;
  };

  static void RolledBack(void* self) { static_cast<Connection*>(self)->rolled_back_ = true; }

  // SQLite's rule for a declared type: columns of TEXT affinity and those of none compare without converting
  // text to a number.
  static bool ComparesAsText(std::string_view declared) {
    std::string type = NameKey(declared);
    auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("int")) return false;
    if (has("char") || has("clob") || has("text")) return true;
    if (has("blob") || type.empty()) return true;
    return false;  // real or numeric
  }

  bool Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  std::string FoldedColumns(const Mirror& m, const char* prefix) const {
    std::string out;
    for (const auto& c : m.columns)
      out += std::string(", ") + kFoldFunction + "(" + prefix + QuoteSqliteIdentifier(c) + ")";
    return out;
  }

  std::string FillSql(const Mirror& m) const {
    return "INSERT INTO " + QuoteSqliteIdentifier(m.name) + " SELECT _rowid_" + FoldedColumns(m, "") +
           " FROM main." + QuoteSqliteIdentifier(m.table);
  }

  // Runs `sqls` as one unit inside the current transaction, if any: all of them or none. The sort that fills
  // a lookup table's index may take as much memory as the page cache holds; for its time the cache is made
  // small, so the two together stay within what the cache alone takes.
  bool ExecAll(const std::vector<std::string>& sqls) {
    long long cache = 0;
    {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db_, "PRAGMA main.cache_size", -1, &raw, nullptr) == SQLITE_OK) {
        StmtPtr s(raw);
        if (sqlite3_step(raw) == SQLITE_ROW) cache = sqlite3_column_int64(raw, 0);
      }
    }
    const bool shrink = cache < -kSortCacheKib;
    if (shrink) Exec("PRAGMA main.cache_size=-" + std::to_string(kSortCacheKib));
    bool ok = Exec("SAVEPOINT cimport_lookup");
    for (std::size_t i = 0; ok && i < sqls.size(); ++i) {
      if (!Exec(sqls[i])) {
        Exec("ROLLBACK TO cimport_lookup");
        Exec("RELEASE cimport_lookup");
        ok = false;
      }
    }
    if (ok) ok = Exec("RELEASE cimport_lookup");
    if (shrink) Exec("PRAGMA main.cache_size=" + std::to_string(cache));
    return ok;
  }

  static constexpr int kSortCacheKib = 4096;

  bool BuildMirror(Mirror& m) {
    const std::string name = QuoteSqliteIdentifier(m.name);
    const std::string table = "main." + QuoteSqliteIdentifier(m.table);
    std::string columns = "cimport_rid INTEGER PRIMARY KEY", keys, set, changed;
    for (std::size_t k = 0; k < m.columns.size(); ++k) {
      const std::string kn = "cimport_k" + std::to_string(k + 1);
      const std::string col = QuoteSqliteIdentifier(m.columns[k]);
      columns += ", " + kn + " TEXT";
      keys += (k == 0 ? "" : ", ") + kn;
      set += ", " + kn + " = " + kFoldFunction + "(new." + col + ")";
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

  void DropMirror(Mirror& m) {
    for (const char* trigger : {"_insert", "_update", "_delete"})
      Exec("DROP TRIGGER IF EXISTS temp." + QuoteSqliteIdentifier(m.name + trigger));
    Exec("DROP TABLE IF EXISTS temp." + QuoteSqliteIdentifier(m.name));
    m.live = false;
  }

  bool MirrorExists(const Mirror& m) {
    sqlite3_stmt* raw = nullptr;
    const char* sql = "SELECT count(*) FROM sqlite_temp_master WHERE type = 'table' AND name = ?";
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return false;
    StmtPtr s(raw);
    sqlite3_bind_text(raw, 1, m.name.c_str(), -1, SQLITE_STATIC);
    return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) == 1;
  }

  // Another connection's commits since the last call change the number.
  long long DataVersion() {
    if (!data_version_stmt_) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
      data_version_stmt_.reset(raw);
    }
    long long v = -1;
    if (sqlite3_step(data_version_stmt_.get()) == SQLITE_ROW)
      v = sqlite3_column_int64(data_version_stmt_.get(), 0);
    sqlite3_reset(data_version_stmt_.get());
    return v;
  }

  // A rollback may have taken back a lookup table made in its transaction (its rows, made in the same
  // transaction as the file's, always agree with them); another program's commit leaves them behind the file.
  // `data_version_` is the file's version every live lookup table has seen.
  void KeepMirrorsCurrent() {
    if (rolled_back_) {
      rolled_back_ = false;
      for (auto& [key, m] : mirrors_)
        if (m.live && !MirrorExists(m)) DropMirror(m);
    }
    long long v = DataVersion();
    if (v == data_version_) return;
    data_version_ = v;
    for (auto& [key, m] : mirrors_) {
      if (m.live && !ExecAll({"DELETE FROM temp." + QuoteSqliteIdentifier(m.name), FillSql(m)}))
        DropMirror(m);
    }
  }

  sqlite3* db_;
  std::string path_;
  std::unordered_map<std::string, Slot> free_;
  std::map<std::string, TableInfo, std::less<>> tables_;
  std::map<std::string, std::shared_ptr<Shape>, std::less<>> shapes_;
  std::map<std::string, Mirror> mirrors_;
  bool rolled_back_ = false;
  long long data_version_ = -1;
  StmtPtr data_version_stmt_;
  long long full_scan_steps_ = 0;
};

class SqliteRecordset final : public Recordset {
 public:
  SqliteRecordset(std::shared_ptr<Connection> conn, std::shared_ptr<Connection::Shape> shape, std::string sql,
                  std::vector<Value> params, StmtPtr stmt)
      : conn_(std::move(conn)),
        shape_(std::move(shape)),
        query_(shape_->query),
        sql_(std::move(sql)),
        params_(std::move(params)),
        stmt_(std::move(stmt)),
        visible_(shape_->visible),
        names_(shape_->names),
        origins_(shape_->origins) {}
  ~SqliteRecordset() override { Close(); }

  Status Start() {
    CIMPORT_RETURN_IF_ERROR(conn_->Bind(stmt_.get(), params_));
    return Stepped(sqlite3_step(stmt_.get()));
  }

  long RecordCount() const override { return count_; }
  bool Eof() const override { return !on_row_; }

  Status MoveFirst() override {
    CIMPORT_RETURN_IF_ERROR(CheckOpen());
    EndChange();
    if (count_ == 0) return NoCurrentRow();
    if (on_row_ && count_ == 1) return Status::OK();
    sqlite3_reset(stmt_.get());
    count_ = 0;
    return Stepped(sqlite3_step(stmt_.get()));
  }

  Status MoveNext() override {
    CIMPORT_RETURN_IF_ERROR(CheckOpen());
    EndChange();
    if (!on_row_) return NoCurrentRow();
    return Stepped(sqlite3_step(stmt_.get()));
  }

  int FieldCount() const override { return visible_; }
  const std::string& FieldName(int ordinal) const override {
    return names_.at(static_cast<std::size_t>(ordinal));
  }
  std::optional<int> FieldIndex(std::string_view name) const override {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (EqualsNoCase(names_[i], name)) return static_cast<int>(i);
    return std::nullopt;
  }

  Status GetValue(int ordinal, Value* out) const override {
    if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
    if (mode_ != Mode::kNone || has_written_row_) {
      *out = buffer_[static_cast<std::size_t>(ordinal)];
      return Status::OK();
    }
    if (!on_row_) return NoCurrentRow();
    *out = Connection::ColumnValue(stmt_.get(), ordinal);
    return Status::OK();
  }

  Status AddNew() override {
    CIMPORT_RETURN_IF_ERROR(CheckWritable());
    Result<const std::vector<Value>*> defaults = conn_->Defaults(*shape_);
    if (!defaults.ok()) return defaults.status();
    buffer_ = **defaults;
    dirty_.assign(static_cast<std::size_t>(visible_), false);
    mode_ = Mode::kAdding;
    has_written_row_ = false;
    return Status::OK();
  }

  Status Edit() override {
    CIMPORT_RETURN_IF_ERROR(CheckWritable());
    if (!on_row_) return NoCurrentRow();
    if (!has_written_row_) {
      buffer_.clear();
      for (int i = 0; i < visible_; ++i) buffer_.push_back(Connection::ColumnValue(stmt_.get(), i));
    }
    edit_rowid_ = sqlite3_column_int64(stmt_.get(), visible_);
    dirty_.assign(static_cast<std::size_t>(visible_), false);
    mode_ = Mode::kEditing;
    return Status::OK();
  }

  Status SetValue(int ordinal, Value value) override {
    if (mode_ == Mode::kNone) {
      return Status::Engine("Update or CancelUpdate without AddNew or Edit: no row of " + TableText() +
                            " is being written");
    }
    if (ordinal < 0 || ordinal >= visible_) return OutOfRange(ordinal);
    if (origins_[static_cast<std::size_t>(ordinal)].empty()) {
      return Status::Engine("column " + names_[static_cast<std::size_t>(ordinal)] + " of " + TableText() +
                            " cannot be written");
    }
    buffer_[static_cast<std::size_t>(ordinal)] = std::move(value);
    dirty_[static_cast<std::size_t>(ordinal)] = true;
    return Status::OK();
  }

  Status Update() override {
    if (mode_ == Mode::kNone) {
      return Status::Engine("Update without AddNew or Edit: no row of " + TableText() + " is being written");
    }
    const bool adding = mode_ == Mode::kAdding;
    mode_ = Mode::kNone;
    std::vector<Value> params;
    for (int i = 0; i < visible_; ++i) {
      if (!dirty_[static_cast<std::size_t>(i)]) continue;
      params.push_back(adding ? std::move(buffer_[static_cast<std::size_t>(i)])
                              : buffer_[static_cast<std::size_t>(i)]);
    }
    if (!adding) {
      has_written_row_ = true;  // the current row now reads as written
      if (params.empty()) return Status::OK();
      params.push_back(Value::Integer(edit_rowid_));
    }
    Status s = conn_->Run(WriteSql(adding), params, "writing a row of table " + query_.table);
    if (!s.ok()) has_written_row_ = false;
    if (s.ok() && !adding && sqlite3_changes(conn_->handle()) != 1) {
      has_written_row_ = false;
      return Status::Engine("the row of table " + query_.table +
                            " being changed no longer exists (database " + conn_->path() + ")");
    }
    return s;
  }

  void CancelUpdate() override { mode_ = Mode::kNone; }

  const std::string& TableName() const override { return query_.table; }

  void Close() override {
    if (stmt_) conn_->Release(sql_, std::move(stmt_));
    on_row_ = false;
    mode_ = Mode::kNone;
  }

 private:
  enum class Mode { kNone, kAdding, kEditing };

  // The INSERT or UPDATE text for the columns set now; built once for each set of columns.
  const std::string& WriteSql(bool adding) {
    std::string& sql = shape_->writes[adding ? 0 : 1][dirty_];
    if (!sql.empty()) return sql;
    std::string cols, marks;
    for (int i = 0; i < visible_; ++i) {
      if (!dirty_[static_cast<std::size_t>(i)]) continue;
      const std::string column = QuoteSqliteIdentifier(origins_[static_cast<std::size_t>(i)]);
      if (adding) {
        cols += (cols.empty() ? "" : ",") + column;
        marks += marks.empty() ? "?" : ",?";
      } else {
        cols += (cols.empty() ? "" : ",") + column + "=?";
      }
    }
    const std::string table = QuoteSqliteIdentifier(query_.table);
    if (adding) {
      sql = "INSERT INTO " + table +
            (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")");
    } else {
      sql = "UPDATE " + table + " SET " + cols + " WHERE _rowid_=?";
    }
    return sql;
  }

  std::string TableText() const { return query_.table.empty() ? "the query" : "table " + query_.table; }

  Status CheckOpen() const {
    if (!stmt_) return Status::NoCurrentRow("No current record: the recordset is closed");
    return Status::OK();
  }
  Status CheckWritable() const {
    CIMPORT_RETURN_IF_ERROR(CheckOpen());
    if (query_.table.empty() || !query_.selects_rowid) {
      return Status::Engine("Cannot update: the query does not select from a single table: " + query_.sql);
    }
    return Status::OK();
  }
  Status NoCurrentRow() const { return Status::NoCurrentRow("No current record in " + TableText()); }
  Status OutOfRange(int ordinal) const {
    return Status::ItemNotFound("Item not found in this collection: column " + std::to_string(ordinal) +
                                " of " + TableText());
  }

  void EndChange() {
    mode_ = Mode::kNone;
    has_written_row_ = false;
  }

  Status Stepped(int rc) {
    if (rc == SQLITE_ROW) {
      on_row_ = true;
      ++count_;
      return Status::OK();
    }
    on_row_ = false;
    if (rc == SQLITE_DONE) return Status::OK();
    Status s = conn_->Error("reading " + TableText());
    sqlite3_reset(stmt_.get());
    return s;
  }

  std::shared_ptr<Connection> conn_;
  std::shared_ptr<Connection::Shape> shape_;
  const TranslatedQuery& query_;
  std::string sql_;            // the text the statement was prepared from
  std::vector<Value> params_;  // bound to the statement without copies: never changed while it is open
  StmtPtr stmt_;
  int visible_ = 0;
  const std::vector<std::string>& names_;
  const std::vector<std::string>&
      origins_;  // the table column behind each visible column; empty for an expression
  bool on_row_ = false;
  long count_ = 0;
  Mode mode_ = Mode::kNone;
  bool has_written_row_ = false;
  std::vector<Value> buffer_;
  std::vector<bool> dirty_;
  sqlite3_int64 edit_rowid_ = 0;
};

class SqliteTableDefs final : public TableDefs {
 public:
  explicit SqliteTableDefs(Connection* conn) : conn_(conn) {}

  Status Refresh() override {
    names_.clear();
    sqlite3_stmt* raw = nullptr;
    const char* sql =
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY rowid";
    if (sqlite3_prepare_v2(conn_->handle(), sql, -1, &raw, nullptr) != SQLITE_OK)
      return conn_->Error("listing tables");
    StmtPtr s(raw);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
      names_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    if (rc != SQLITE_DONE) return conn_->Error("listing tables");
    refreshed_ = true;
    return Status::OK();
  }

  int Count() const override { return static_cast<int>(names_.size()); }
  const std::string& Name(int ordinal) const override { return names_.at(static_cast<std::size_t>(ordinal)); }

  Status Delete(std::string_view name) override {
    CIMPORT_RETURN_IF_ERROR(RequireTable(name));
    std::string sql = "DROP TABLE " + QuoteSqliteIdentifier(name);
    if (sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return conn_->Error("dropping table " + std::string(name));
    }
    conn_->ForgetTables();
    return Refresh();
  }

  Status Append(const TableDef& def) override {
    if (def.fields.empty()) return Status::InvalidArgument("table " + def.name + " has no columns to create");
    std::string cols;
    for (const FieldDef& f : def.fields) {
      std::string col = QuoteSqliteIdentifier(f.name) + " " + SqlType(f.type);
      if (f.type == kTextField && f.size > 0)
        col += " CHECK (length(" + QuoteSqliteIdentifier(f.name) + ") <= " + std::to_string(f.size) + ")";
      cols += (cols.empty() ? "" : ", ") + col;
    }
    std::string sql = "CREATE TABLE " + QuoteSqliteIdentifier(def.name) + " (" + cols + ")";
    if (sqlite3_exec(conn_->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return conn_->Error("creating table " + def.name);
    }
    conn_->ForgetTables();
    return Refresh();
  }

  Result<std::vector<std::string>> ColumnNames(std::string_view table) override {
    Result<const Connection::TableInfo*> info = conn_->Table(std::string(table));
    if (!info.ok()) return info.status();
    return (*info)->columns;
  }

  // In the SQLite form every text column accepts the empty text; there is no column property to change.
  Result<bool> AllowZeroLength(std::string_view table, std::string_view field) override {
    CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
    return true;
  }

  Status SetAllowZeroLength(std::string_view table, std::string_view field, bool allow) override {
    CIMPORT_RETURN_IF_ERROR(RequireColumn(table, field));
    if (!allow) {
      return Status::NotSupported("column " + std::string(field) + " of table " + std::string(table) +
                                  " cannot be made to refuse the empty text in a SQLite database");
    }
    return Status::OK();
  }

 private:
  static std::string SqlType(int type) {
    switch (type) {
      case 1:  // yes/no
      case 2:  // byte
      case 3:  // integer
      case 4:  // long
        return "INTEGER";
      case 5:  // currency
      case 6:  // single
      case 7:  // double
        return "REAL";
      case 11:  // binary
        return "BLOB";
      default:  // text, memo, date
        return "TEXT COLLATE NOCASE";
    }
  }

  Status RequireTable(std::string_view name) {
    CIMPORT_RETURN_IF_ERROR(Refresh());
    for (const auto& n : names_)
      if (EqualsNoCase(n, name)) return Status::OK();
    return Status::ItemNotFound("Item not found in this collection: table " + std::string(name) +
                                " in database " + conn_->path());
  }

  Status RequireColumn(std::string_view table, std::string_view field) {
    CIMPORT_RETURN_IF_ERROR(RequireTable(table));
    Result<std::vector<std::string>> cols = ColumnNames(table);
    if (!cols.ok()) return cols.status();
    for (const auto& c : *cols)
      if (EqualsNoCase(c, field)) return Status::OK();
    return Status::ItemNotFound("Item not found in this collection: column " + std::string(field) +
                                " of table " + std::string(table) + " in database " + conn_->path());
  }

  Connection* conn_;
  std::vector<std::string> names_;
  bool refreshed_ = false;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::shared_ptr<Connection> conn)
      : conn_(std::move(conn)), path_(conn_->path()), table_defs_(conn_.get()) {}
  ~SqliteDatabase() override { (void)Close(); }

  const std::string& path() const override { return path_; }

  Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                   const std::vector<Value>& params) override {
    Result<std::shared_ptr<Connection::Shape>> shape = conn_->ShapeOf(sql);
    if (!shape.ok()) return shape.status();
    const TranslatedQuery& q = (*shape)->query;
    const std::string* text = &q.sql;
    if (!q.lookup_terms.empty() && ++(*shape)->runs >= 2) {
      // The same match run again is a per-row match: a lookup table serves it from now on.
      Result<const std::string*> lookup = conn_->LookupFor(**shape);
      if (!lookup.ok()) return lookup.status();
      if (*lookup != nullptr) text = *lookup;
    }
    Result<StmtPtr> stmt = conn_->Acquire(*text);
    if (!stmt.ok()) return stmt.status();
    conn_->Describe(**shape, stmt->get());
    auto rs = std::make_unique<SqliteRecordset>(conn_, std::move(*shape), *text, params, std::move(*stmt));
    CIMPORT_RETURN_IF_ERROR(rs->Start());
    return std::unique_ptr<Recordset>(std::move(rs));
  }

  Status Execute(std::string_view sql, const std::vector<Value>& params) override {
    Result<std::shared_ptr<Connection::Shape>> q = conn_->ShapeOf(sql);
    if (!q.ok()) return q.status();
    Status s = conn_->Run((*q)->query.sql, params, "running " + std::string(sql));
    if (s.ok() && !params.empty()) return s;
    conn_->ForgetTables();  // a definition may have changed
    return s;
  }

  Result<long> CountRows(std::string_view sql, const std::vector<Value>& params) override {
    Result<TranslatedQuery> q = TranslateJetSql(sql);
    if (!q.ok()) return q.status();
    std::string count_sql = "SELECT count(*) FROM (" + q->unordered_sql + ")";
    Result<StmtPtr> s = conn_->Acquire(count_sql);
    if (!s.ok()) return s.status();
    Status st = conn_->Bind(s->get(), params);
    long n = 0;
    if (st.ok()) {
      if (sqlite3_step(s->get()) == SQLITE_ROW) {
        n = static_cast<long>(sqlite3_column_int64(s->get(), 0));
      } else {
        st = conn_->Error("counting rows");
      }
    }
    conn_->Release(count_sql, std::move(*s));
    if (!st.ok()) return st;
    return n;
  }

  TableDefs& tableDefs() override { return table_defs_; }

  const Connection& connection() const { return *conn_; }

  // A smaller page cache, which also bounds the memory a sort of this connection's queries takes before it
  // goes to a temporary file.
  void PreferLowMemory() override {
    if (!conn_->closed()) sqlite3_exec(conn_->handle(), "PRAGMA cache_size=-4096", nullptr, nullptr, nullptr);
  }

  void PreferSpeedOverDurability() override {
    if (conn_->closed()) return;
    // The journal stays in its file: held in memory it would grow with every page a commit group touches.
    sqlite3_exec(conn_->handle(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  }

  Status Settle() override { return Exec("PRAGMA wal_checkpoint(TRUNCATE)", "settling the file"); }

  Status BeginTransaction() override { return Exec("BEGIN", "starting a transaction"); }
  Status Commit() override {
    Status s = Exec("COMMIT", "committing");
    // A commit that cannot go through (the file locked, a deferred check) would leave the transaction open,
    // for a later Commit or Close to write unseen; it is undone instead.
    if (!s.ok() && InTransaction()) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
  }
  Status Rollback() override {
    if (!InTransaction()) return Status::OK();
    return Exec("ROLLBACK", "rolling back");
  }
  bool InTransaction() const override {
    return !conn_->closed() && sqlite3_get_autocommit(conn_->handle()) == 0;
  }

  Status Close() override {
    if (conn_->closed()) return Status::OK();
    Status s;
    if (InTransaction()) s = Commit();
    conn_->Close();
    return s;
  }

 private:
  Status Exec(const char* sql, const std::string& doing) {
    if (conn_->closed()) return Status::Engine("database " + path_ + " is closed");
    if (sqlite3_exec(conn_->handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      return conn_->Error(doing);
    return Status::OK();
  }

  std::shared_ptr<Connection> conn_;
  std::string path_;
  SqliteTableDefs table_defs_;
};

// The letter-case rule (util/text_case.h) as the translated queries name it: the collation of every text
// comparison, the folded form the lookup tables hold, and `ucase`.
int CompareFoldedText(void*, int na, const void* a, int nb, const void* b) {
  return CompareFolded(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

template <std::string (*Map)(std::string_view)>
void MapText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(ctx, argv[0]);  // numbers, Null and binary values are left as they are
    return;
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string out =
      Map(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool RegisterCaseRule(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  return sqlite3_create_collation(db, kCaseCollation, SQLITE_UTF8, nullptr, &CompareFoldedText) ==
             SQLITE_OK &&
         sqlite3_create_function(db, kFoldFunction, 1, flags, nullptr, &MapText<FoldCase>, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, kUpperFunction, 1, flags, nullptr, &MapText<UpperCase>, nullptr,
                                 nullptr) == SQLITE_OK;
}

// The name the engine is handed for the file `path`: always a plain file name, never a URI ("file:...") or
// the name of an in-memory database (":memory:"), whatever the path looks like.
std::string EngineFileName(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return "./" + path;
}

// Opens `path` (a file name, see EngineFileName) with `flags`; the file's own name may not be a symbolic
// link when `no_follow`.
Result<std::shared_ptr<Connection>> Connect(const std::string& path, int flags, bool no_follow = false,
                                            bool in_memory = false) {
  sqlite3* raw = nullptr;
  const std::string name = in_memory ? std::string(":memory:") : EngineFileName(path);
  if (no_follow) flags |= SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_shared<Connection>(raw, path);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    return Status::Engine("cannot open database " + path + ": " + msg);
  }
  if (!RegisterCaseRule(raw)) return conn->Error("registering the letter-case rule");
  sqlite3_extended_result_codes(raw, 0);
  sqlite3_busy_timeout(raw, 2000);
  // Lookup tables and sorts go to a temporary file, whose page cache is bounded like the file's.
  sqlite3_exec(raw, "PRAGMA temp_store=FILE; PRAGMA temp.cache_size=-2048", nullptr, nullptr, nullptr);
  // Room for the index pages a long run of writes keeps touching; bounded, so memory stays flat.
  sqlite3_exec(raw, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  return conn;
}

// Whether the file holds as many pages as its header says it has: a copy or download cut short opens, and
// its missing pages are only found when a run reaches them. The header's page count counts only while its
// "valid for" number matches the change counter.
Status CheckWhole(const std::string& path) {
  int fd = ::open(EngineFileName(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::OK();  // the engine's own open reports it
  unsigned char h[100];
  ssize_t n = ::pread(fd, h, sizeof h, 0);
  struct stat st;
  bool stat_ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof h) || !stat_ok) return Status::OK();
  auto be32 = [&](int at) {
    return (std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) | (std::uint32_t{h[at + 2]} << 8) |
           std::uint32_t{h[at + 3]};
  };
  std::uint64_t page_size = (std::uint32_t{h[16]} << 8) | h[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return Status::OK();  // no header to go by
  std::uint64_t pages = be32(28);
  if (pages == 0 || be32(92) != be32(24)) return Status::OK();
  std::uint64_t expected = pages * page_size;
  if (static_cast<std::uint64_t>(st.st_size) >= expected) return Status::OK();
  return Status::NotADatabase("File " + path + " is cut short: its header gives " + std::to_string(expected) +
                              " bytes, but it holds " + std::to_string(st.st_size));
}

// Reads the schema, which proves the file is a readable database and not locked by another program; a hot
// journal left by a program that died is rolled back by this first read on a connection that may write.
Status ReadSchema(sqlite3* db, const std::string& path) {
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
    return Status::OK();
  int code = sqlite3_errcode(db);
  std::string why = sqlite3_errmsg(db);
  if (code == SQLITE_NOTADB) return Status::NotADatabase("File " + path + " is not a database: " + why);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
    return Status::Engine("Database " + path + " is locked by another program: " + why);
  if (code == SQLITE_READONLY) return Status::Engine("Database " + path + " needs recovery: " + why);
  return Status::Engine("cannot open database " + path + ": " + why);
}

}  // namespace

Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path, bool exclusive,
                                                     bool read_only) {
  CIMPORT_RETURN_IF_ERROR(CheckWhole(path));
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  std::shared_ptr<Connection> conn;
  auto open = [&]() -> Status {
    Result<std::shared_ptr<Connection>> c = Connect(path, flags);
    if (!c.ok()) return c.status();
    conn = std::move(*c);
    if (exclusive) sqlite3_exec(conn->handle(), "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    return ReadSchema(conn->handle(), path);
  };
  Status schema = open();
  if (!schema.ok() && read_only && conn != nullptr &&
      sqlite3_extended_errcode(conn->handle()) == SQLITE_READONLY_ROLLBACK) {
    // A program that died left a hot journal, which only a connection that may write can roll back: one
    // does, and the file is then opened read-only as asked.
    conn->Close();
    Result<std::shared_ptr<Connection>> recover = Connect(path, SQLITE_OPEN_READWRITE);
    if (!recover.ok()) return schema;
    Status rolled_back = ReadSchema((*recover)->handle(), path);
    (*recover)->Close();
    if (!rolled_back.ok()) return rolled_back;
    schema = open();
  }
  if (!schema.ok()) return schema;
  // The engine quietly falls back to reading a file it may not write; a caller that asked to write is told.
  if (!read_only && sqlite3_db_readonly(conn->handle(), "main") == 1)
    return Status::IOError("Database " + path + " cannot be written: the file is read-only for this user");
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(conn)));
}

Result<std::unique_ptr<Database>> CreateSqliteFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0)
    return Status::IOError("cannot create database " + path + ": it exists");
  Result<std::shared_ptr<Connection>> conn =
      Connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, /*no_follow=*/true);
  if (!conn.ok()) return conn.status();
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(*conn)));
}

long long FullScanSteps(const Database& db) {
  const auto* own = dynamic_cast<const SqliteDatabase*>(&db);
  return own ? own->connection().full_scan_steps() : -1;
}

Result<std::unique_ptr<Database>> CreateMemoryDatabase() {
  Result<std::shared_ptr<Connection>> conn =
      Connect(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, /*in_memory=*/true);
  if (!conn.ok()) return conn.status();
  return std::unique_ptr<Database>(new SqliteDatabase(std::move(*conn)));
}

namespace {

// The copied header still says "write-ahead log" (bytes 18 and 19 are 2), which would make the backup keep a
// log beside it once opened. Every page is in the file itself, so it is marked as a database with a rollback
// journal (1 and 1), as a change of journal mode would; only the file made for the backup is touched.
Status MarkRollbackJournal(const std::string& path, const FileId& made) {
  int fd = ::open(EngineFileName(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  struct stat st;
  const unsigned char rollback[2] = {1, 1};
  Status s;
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != made.device ||
      static_cast<std::uint64_t>(st.st_ino) != made.inode) {
    s = Status::IOError("cannot back up to " + path + ": another file took its name while it was written");
  } else if (::pwrite(fd, rollback, sizeof rollback, 18) != static_cast<ssize_t>(sizeof rollback)) {
    s = Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  }
  if (::close(fd) != 0 && s.ok())
    s = Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  return s;
}

}  // namespace

Status BackupSqliteFile(FileSystem& fs, const std::string& from, const std::string& to) {
  Result<std::shared_ptr<Connection>> src = Connect(from, SQLITE_OPEN_READONLY);
  if (!src.ok()) return src.status();
  sqlite3* db = (*src)->handle();

  std::string journal;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK) {
      StmtPtr s(raw);
      if (sqlite3_step(raw) == SQLITE_ROW)
        journal = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    }
  }
  if (!EqualsNoCase(journal, "wal")) {
    // The file alone holds every committed row: a plain copy under a read lock is complete and fast.
    if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      return (*src)->Error("backing up " + from);
    }
    Status s = fs.CopyFile(from, to);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return s;
  }

  // The rows in the write-ahead log are copied page by page through the engine, into a file made here
  // exclusively (never through a link) that the engine then fills, keeping no journal of its own beside it.
  FileId made;
  CIMPORT_RETURN_IF_ERROR(fs.CreateFileLike(from, to, &made));
  Status s;
  {
    Result<std::shared_ptr<Connection>> dst = Connect(to, SQLITE_OPEN_READWRITE, /*no_follow=*/true);
    if (!dst.ok()) {
      s = dst.status();
    } else {
      sqlite3_exec((*dst)->handle(), "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
      sqlite3_backup* b = sqlite3_backup_init((*dst)->handle(), "main", db, "main");
      if (b == nullptr) {
        s = (*dst)->Error("backing up " + from + " to " + to);
      } else {
        int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) s = (*dst)->Error("backing up " + from + " to " + to);
      }
      (*dst)->Close();
    }
  }
  (*src)->Close();
  if (s.ok()) s = MarkRollbackJournal(to, made);
  if (!s.ok()) (void)fs.RemoveFile(to);
  return s;
}

}  // namespace cimport::db::sqlite

#include "db/odbc/odbc_session.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "db/database.h"
#include "db/dialect/generic_matches.h"
#include "db/names.h"

namespace cimport::db::odbc {
namespace {

// A default as SQLite's schema holds it, when it is a plain literal: a quoted text, a number or NULL.
std::optional<Value> Literal(const std::string& expr) {
  if (expr.size() >= 2 && expr.front() == '\'' && expr.back() == '\'') {
    std::string text;
    for (std::size_t i = 1; i + 1 < expr.size(); ++i) {
      text += expr[i];
      if (expr[i] == '\'' && expr[i + 1] == '\'') ++i;
    }
    return Value::Text(std::move(text));
  }
  if (EqualsNoCase(expr, "null")) return Value::Null();
  const char* begin = expr.data();
  const char* end = begin + expr.size();
  std::int64_t whole = 0;
  if (auto [p, ec] = std::from_chars(begin, end, whole); ec == std::errc() && p == end)
    return Value::Integer(whole);
  double real = 0;
  if (auto [p, ec] = std::from_chars(begin, end, real); ec == std::errc() && p == end)
    return Value::Real(real);
  return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<Session::Query>> Session::QueryOf(std::string_view sql) {
  if (auto it = queries.find(sql); it != queries.end()) return it->second;
  Result<dialect::TranslatedQuery> q = dialect::TranslateJetSql(sql);
  std::shared_ptr<dialect::TranslatedQuery> query;
  if (dialect == Dialect::kSqlite) {
    if (!q.ok()) return q.status();
    query = std::make_shared<dialect::TranslatedQuery>(std::move(*q));
  } else {
    // A Jet driver runs the text as it is (PostgreSQL with its names and ucase rewritten); the translation
    // only tells which table it selects from.
    query = std::make_shared<dialect::TranslatedQuery>();
    if (q.ok()) query->table = q->table;
    // The per-row matches `ucase(X) = ucase(?)` go as `X = ?`, which an index on X serves; as written, every
    // match of an update run reads the whole table. The rows are the same because the engine compares text
    // without regard to letter case by itself: a Jet engine always (its indexes too), PostgreSQL where X has
    // the case-insensitive collation (every text column its dialect makes has it once the database does).
    // They could differ only where the engine's comparison and ucase disagree: a letter whose upper-case form
    // is several letters (ß, SS), if Jet's ucase and its comparison treat it differently, which has not been
    // tried on Jet; on PostgreSQL the collation also takes ligatures and full-width letters for the plain
    // ones (ﬁ = fi, Ａ = A) and passes over characters it ignores (a zero-width space), where upper keeps
    // them apart, so such a key matches a row `ucase` would not, as every other comparison there already
    // does.
    std::string matches(sql);
    if (dialect == Dialect::kNative || nocase_collation) matches = dialect::IndexableCaseMatches(sql);
    if (dialect == Dialect::kPostgres) {
      Result<std::string> text = dialect::TranslateForPostgres(matches, nocase_collation);
      if (!text.ok()) return text.status();
      query->sql = std::move(*text);
    } else {
      query->sql = std::move(matches);
    }
    query->unordered_sql = query->sql;
  }
  if (queries.size() > 512) queries.clear();
  auto entry = std::make_shared<Query>();
  entry->query = std::move(query);
  queries.emplace(std::string(sql), entry);
  return entry;
}

Result<std::string> Session::TextToRun(Query& q, const std::vector<Value>& params,
                                       std::vector<Value>* to_bind) {
  *to_bind = params;
  const dialect::TranslatedQuery& t = *q.query;
  // The same match run again is a per-row match: a lookup table serves it from now on.
  if (lookups == nullptr || t.lookup_terms.empty() || ++q.runs < 2) return t.sql;
  Result<const std::string*> text = lookups->LookupFor(t, q.lookup);
  if (!text.ok()) return text.status();
  if (*text == nullptr) return t.sql;
  // The lookup names a parameter twice by its number, which this driver does not know: each mark is a plain
  // one, bound to the value it stands for.
  if (q.plain_of != **text) {
    q.plain_lookup = dialect::PlainParameters(**text, &q.order);
    q.plain_of = **text;
  }
  to_bind->clear();
  for (int n : q.order) {
    if (n < 1 || static_cast<std::size_t>(n) > params.size()) {
      return Status::InvalidArgument("query takes " + std::to_string(n) + " parameters, " +
                                     std::to_string(params.size()) + " given: " + t.sql);
    }
    to_bind->push_back(params[static_cast<std::size_t>(n - 1)]);
  }
  return q.plain_lookup;
}

bool Session::Exec(const std::string& sql) { return Run(sql, {}, "keeping a lookup table").ok(); }

std::optional<long long> Session::Integer(const std::string& sql, const std::string* text) {
  if (closed) return std::nullopt;
  Result<std::unique_ptr<Statement>> s = conn->Acquire(sql, Cursor::kForward);
  if (!s.ok()) return std::nullopt;
  std::optional<long long> v;
  std::vector<Value> row;
  std::vector<Value> params;
  if (text != nullptr) params.push_back(Value::Text(*text));
  if ((*s)->Execute(params).ok()) {
    Result<bool> got = (*s)->Fetch(&row);
    if (got.ok() && *got && !row.empty()) {
      if (row[0].type() == Value::Type::kInteger) {
        v = row[0].integer();
      } else if (row[0].type() == Value::Type::kText) {
        long long n = 0;
        const std::string& t = row[0].bytes();
        if (auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
            ec == std::errc() && p == t.data() + t.size())
          v = n;
      }
    }
  }
  conn->Release(std::move(*s));
  return v;
}

Status Session::Columns(const std::string& table, std::vector<std::string>* names,
                        std::vector<std::string>* types) {
  if (closed) return Closed();
  Result<std::vector<Connection::TextRow>> rows =
      conn->ReadAllAsText("PRAGMA table_info(" + dialect::QuoteSqliteIdentifier(table) + ")");
  if (!rows.ok()) return Error("reading table " + table, rows.status().message());
  names->clear();
  types->clear();
  for (const Connection::TextRow& row : *rows) {
    if (row.size() < 3 || !row[1]) continue;
    names->push_back(*row[1]);
    types->push_back(row[2].value_or(""));
  }
  if (names->empty()) {
    return Status::ItemNotFound("Item not found in this collection: table " + table + " in database " + path);
  }
  return Status::OK();
}

Result<std::string> Session::Quote(std::string_view name) const {
  if (dialect == Dialect::kSqlite) return dialect::QuoteSqliteIdentifier(name);
  if (dialect == Dialect::kPostgres) return dialect::QuotePostgresIdentifier(name);
  return QuoteIdentifier(name);
}

Status Session::Run(const std::string& sql, const std::vector<Value>& params, const std::string& doing,
                    long long* changed) {
  if (closed) return Closed();
  Result<std::unique_ptr<Statement>> s = conn->Acquire(sql, Cursor::kForward);
  if (!s.ok()) return Error(doing, s.status().message());
  Status st = (*s)->Execute(params);
  if (st.ok() && changed != nullptr) *changed = (*s)->RowsChanged();
  conn->Release(std::move(*s));
  if (!st.ok()) NoteRollback();
  if (st.code() == Status::Code::kInvalidArgument) return st;
  if (!st.ok()) return Error(doing, st.message());
  return st;
}

Result<const Session::TableInfo*> Session::Table(std::string_view name) {
  if (closed) return Closed();
  if (auto it = tables.find(name); it != tables.end()) return &it->second;
  Result<std::vector<std::string>> names = conn->TableNames();
  if (!names.ok()) return Error("listing tables", names.status().message());
  std::string own;
  for (const std::string& n : *names)
    if (EqualsNoCase(n, name)) own = n;
  if (own.empty())
    return Status::ItemNotFound("Item not found in this collection: table " + std::string(name) +
                                " in database " + path);

  Result<std::string> quoted = Quote(own);
  if (!quoted.ok()) return quoted.status();
  TableInfo info;
  {
    Result<std::unique_ptr<Statement>> s =
        conn->Acquire("SELECT * FROM " + *quoted + " WHERE 1=0", Cursor::kForward);
    if (!s.ok()) return Error("reading table " + own, s.status().message());
    Status st = (*s)->Execute({});
    if (st.ok())
      for (const Column& c : (*s)->columns()) info.columns.push_back(c.name);
    conn->Release(std::move(*s));
    if (!st.ok()) return Error("reading table " + own, st.message());
  }
  info.defaults.assign(info.columns.size(), Value());
  if (dialect == Dialect::kSqlite) {
    // The declared defaults, each worked out by the engine as an insert would.
    Result<std::vector<Connection::TextRow>> pragma =
        conn->ReadAllAsText("PRAGMA table_info(" + *quoted + ")");
    if (pragma.ok()) {
      for (const Connection::TextRow& row : *pragma) {
        if (row.size() < 5 || !row[1] || !row[4]) continue;
        for (std::size_t c = 0; c < info.columns.size(); ++c) {
          if (!EqualsNoCase(info.columns[c], *row[1])) continue;
          if (std::optional<Value> literal = Literal(*row[4])) {
            info.defaults[c] = std::move(*literal);
            break;
          }
          Result<std::unique_ptr<Statement>> s = conn->Acquire("SELECT " + *row[4], Cursor::kForward);
          if (!s.ok()) break;
          std::vector<Value> value;
          if ((*s)->Execute({}).ok()) {
            Result<bool> got = (*s)->Fetch(&value);
            if (got.ok() && *got && !value.empty()) info.defaults[c] = value[0];
          }
          conn->Release(std::move(*s));
        }
      }
    }
  }
  // A Jet driver fills its defaults in when the row is written; until then the new row reads as Null.
  return &tables.emplace(std::string(name), std::move(info)).first->second;
}

}  // namespace cimport::db::odbc

// The query dialect's translations, on a query text anyone could write. The input is the text; the same
// bytes also choose a query over the real form's tables and columns from a grammar of the dialect (names in
// brackets or not, letter case, spacing, qualified stars, plain and numbered parameters, signed and exponent
// numbers, subqueries, CASE, NOT, IN, BETWEEN, an ORDER BY with its directions and Null's place).
// What must hold, for both texts:
// - each translation (SQLite's, PostgreSQL's, and PostgreSQL's of the per-row matches made plain) is the
//   invalid-argument error naming the query, or a text in which its engine reads the query's own tokens, in
//   their order, with only what the rewriting adds (a collation, the row id, Null's place in an order) or
//   takes away (ucase around a single operand, a closing ;) beside them; never an exception. The tokens are
//   read here by readings of this file's own, of the dialect and of each engine;
// - a text the translations take, the dialect's reading here takes too;
// - numbered parameters made plain never throw, each with a number from 1 to the bound or 0;
// - a SELECT that runs on a database of the real form with a few rows runs on a fresh connection again, its
//   per-row match then served by a lookup table, and selects the same rows;
// - the grammar's query is taken, runs, and when it has a per-row match a lookup table is made for it.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/dialect/generic_matches.h"
#include "db/dialect/postgres_dialect.h"
#include "db/dialect/quoted_text.h"
#include "db/dialect/sqlite_dialect.h"
#include "db/engine.h"
#include "sample/complaint_schema.h"
#include "util/file_system.h"

namespace {

using namespace cimport;
namespace dialect = db::dialect;

[[noreturn]] void Fail(const std::string& why, std::string_view query) {
  std::fprintf(stderr, "dialect_fuzz: %s\nquery: %s\n", why.c_str(), std::string(query).c_str());
  std::abort();
}

// ---- Readings of query texts, each token as its kind and what it stands for ----

// 'w' word, 'n' name (what is quoted, unquoted), 's' text (unquoted), 'p' parameter, 'd' number, 'o' operator
// or punctuation, '!' what the rewriting must never make (a comment, a malformed or special token).
struct Tok {
  char kind;
  std::string v;
  bool operator==(const Tok& o) const { return kind == o.kind && v == o.v; }
};

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c & 0x80); }
bool IdChar(char c) { return Letter(c) || Digit(c) || c == '$'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
bool Same(const std::string& a, const char* b) { return Lower(a) == b; }

// A quoted run that opens at s[i] and closes with `close` (doubled, it stands for itself): its content, and
// i moved past it; false when it does not end.
bool Quoted(std::string_view s, std::size_t& i, char close, std::string* content) {
  content->clear();
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) {
      content->push_back(s[j]);
    } else if (j + 1 < s.size() && s[j + 1] == close) {
      content->push_back(close);
      ++j;
    } else {
      i = j + 1;
      return true;
    }
  }
  return false;
}

// The end of a number at s[i]: digits, a fraction, an exponent with its digits.
std::size_t NumberEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && Digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && Digit(s[i]);) ++i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && Digit(s[j]))
      for (i = j; i < s.size() && Digit(s[i]);) ++i;
  }
  return i;
}

// The dialect: nullopt for a text it has no reading of. `highest` gets the highest parameter number.
std::optional<std::vector<Tok>> ReadJet(std::string_view s, int* highest = nullptr) {
  std::vector<Tok> out;
  int depth = 0, top = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (Blank(c)) {
      ++i;
      continue;
    }
    Tok t{'o', ""};
    if (c == '\'' || c == '"') {
      if (!Quoted(s, i, c, &t.v)) return std::nullopt;
      t.kind = 's';
    } else if (c == '[') {
      const std::size_t end = s.find(']', i);
      if (end == std::string_view::npos || end == i + 1) return std::nullopt;
      t = {'n', std::string(s.substr(i + 1, end - i - 1))};
      if (t.v.find('\0') != std::string::npos) return std::nullopt;
      i = end + 1;
    } else if (Letter(c)) {
      std::size_t j = i;
      while (j < s.size() && IdChar(s[j])) ++j;
      t = {'w', std::string(s.substr(i, j - i))};
      i = j;
    } else if (Digit(c) || (c == '.' && i + 1 < s.size() && Digit(s[i + 1]))) {
      const std::size_t j = NumberEnd(s, i);
      if (j < s.size() && IdChar(s[j])) return std::nullopt;
      t = {'d', std::string(s.substr(i, j - i))};
      i = j;
    } else if (c == '?') {
      std::size_t j = i + 1;
      long n = 0;
      for (; j < s.size() && Digit(s[j]); ++j) n = std::min(n * 10 + (s[j] - '0'), 1000000L);
      if (j > i + 1 && j < s.size() && IdChar(s[j])) return std::nullopt;
      if (j == i + 1) n = top + 1;
      if (n < 1 || n > dialect::kMaxParameterNumber) return std::nullopt;
      top = std::max(top, static_cast<int>(n));
      t = {'p', j > i + 1 ? "?" + std::to_string(n) : "?"};
      i = j;
    } else {
      static const char* const kTwo[] = {"==", "<=", "<>", "<<", ">=", ">>", "!=", "||"};
      for (const char* two : kTwo)
        if (s.substr(i, 2) == two) t.v = two;
      if (t.v.empty() && std::string_view("=<>|(),;.+-*/%&~").find(c) != std::string_view::npos) t.v = c;
      if (t.v.empty()) return std::nullopt;
      if (t.v == "(") ++depth;
      if (t.v == ")" && --depth < 0) return std::nullopt;
      i += t.v.size();
    }
    out.push_back(std::move(t));
  }
  if (depth != 0) return std::nullopt;
  if (highest != nullptr) *highest = top;
  return out;
}

// SQLite's tokens of a text.
std::vector<Tok> ReadSqlite(std::string_view s) {
  std::vector<Tok> out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (Blank(c)) {
      ++i;
      continue;
    }
    Tok t{'o', ""};
    const std::string_view two = s.substr(i, 2);
    if (two == "--" || two == "/*") {
      out.push_back({'!', "a comment"});
      return out;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      if (!Quoted(s, i, c == '[' ? ']' : c, &t.v)) {
        out.push_back({'!', "an unterminated quote"});
        return out;
      }
      t.kind = c == '\'' ? 's' : 'n';
    } else if ((c == 'x' || c == 'X') && i + 1 < s.size() && s[i + 1] == '\'') {
      out.push_back({'!', "a blob"});
      return out;
    } else if (Letter(c)) {
      std::size_t j = i;
      while (j < s.size() && IdChar(s[j])) ++j;
      t = {'w', std::string(s.substr(i, j - i))};
      i = j;
    } else if (Digit(c) || (c == '.' && i + 1 < s.size() && Digit(s[i + 1]))) {
      std::size_t j = NumberEnd(s, i);
      t = {'d', std::string(s.substr(i, j - i))};
      if (j < s.size() && IdChar(s[j])) t.kind = '!';
      while (j < s.size() && IdChar(s[j])) ++j;
      i = j;
    } else if (c == '?') {
      std::size_t j = i + 1;
      while (j < s.size() && Digit(s[j])) ++j;
      t = {'p', std::string(s.substr(i, j - i))};
      i = j;
    } else {
      static const char* const kOps[] = {"->>", "->", "==", "<=", "<>", "<<", ">=", ">>", "!=", "||"};
      for (const char* op : kOps)
        if (t.v.empty() && s.substr(i, std::string_view(op).size()) == op) t.v = op;
      if (t.v.empty() && std::string_view("-()+*/%=<>,&~|.;").find(c) != std::string_view::npos) t.v = c;
      if (t.v.empty()) t = {'!', std::string(1, c)};
      i += std::max<std::size_t>(t.v.size(), 1);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// PostgreSQL's tokens of a text, as its driver sends it (each ? a parameter).
std::vector<Tok> ReadPostgres(std::string_view s) {
  std::vector<Tok> out;
  const std::string_view op_chars = "+-*/<>=~!@#%^&|`";
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (Blank(c)) {
      ++i;
      continue;
    }
    Tok t{'o', ""};
    const std::string_view two = s.substr(i, 2);
    if (two == "--" || two == "/*") {
      out.push_back({'!', "a comment"});
      return out;
    }
    if (c == '\'') {
      // Texts with only blanks and a line break between them are one.
      t.kind = 's';
      for (;;) {
        std::string part;
        if (!Quoted(s, i, '\'', &part)) {
          out.push_back({'!', "an unterminated text"});
          return out;
        }
        t.v += part;
        std::size_t j = i;
        bool line_break = false;
        for (; j < s.size() && Blank(s[j]); ++j) line_break = line_break || s[j] == '\n' || s[j] == '\r';
        if (!line_break || j >= s.size() || s[j] != '\'') break;
        i = j;
      }
    } else if (c == '"') {
      if (!Quoted(s, i, '"', &t.v)) {
        out.push_back({'!', "an unterminated name"});
        return out;
      }
      t.kind = 'n';
    } else if (Letter(c)) {
      std::size_t j = i;
      while (j < s.size() && IdChar(s[j])) ++j;
      const std::string word = Lower(std::string(s.substr(i, j - i)));
      const bool prefix =
          (word == "e" || word == "b" || word == "x" || word == "n") && j < s.size() && s[j] == '\'';
      const bool unicode =
          word == "u" && s.substr(j, 2).size() == 2 && s[j] == '&' && (s[j + 1] == '\'' || s[j + 1] == '"');
      if (prefix || unicode) {
        out.push_back({'!', "a special text"});
        return out;
      }
      t = {'w', std::string(s.substr(i, j - i))};
      i = j;
    } else if (Digit(c) || (c == '.' && i + 1 < s.size() && Digit(s[i + 1]))) {
      std::size_t j = NumberEnd(s, i);
      t = {'d', std::string(s.substr(i, j - i))};
      if (j < s.size() && (IdChar(s[j]) || s[j] == '.')) t.kind = '!';
      i = j;
    } else if (c == '?') {
      t = {'p', "?"};
      ++i;
      if (i < s.size() && (IdChar(s[i]) || s[i] == '.')) t.kind = '!';  // the driver's $1 would run into it
    } else if (op_chars.find(c) != std::string_view::npos) {
      std::size_t j = i;
      while (j < s.size() && op_chars.find(s[j]) != std::string_view::npos && s.substr(j, 2) != "--" &&
             s.substr(j, 2) != "/*")
        ++j;
      std::string op(s.substr(i, j - i));
      if (op.find_first_of("~!@#%^&|`") == std::string::npos)
        while (op.size() > 1 && (op.back() == '+' || op.back() == '-')) op.pop_back();
      t.v = op;
      i += op.size();
    } else if (std::string_view("(),;.").find(c) != std::string_view::npos) {
      t.v = c;
      ++i;
    } else {
      t = {'!', std::string(1, c)};
      ++i;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// ---- Whether a translation keeps the query's tokens ----

struct Rules {
  // The query's token `in` written as `out`.
  bool (*same)(const Tok& in, const Tok& out);
  // What the rewriting may add, a 'N' standing for any name or word.
  std::vector<std::vector<Tok>> additions;
  bool unwrap_ucase = false;    // ucase(x) may become x
  bool drop_semicolon = false;  // a closing ; may go
};

bool SameForSqlite(const Tok& in, const Tok& out) {
  if (in.kind == 'w' && Same(in.v, "ucase")) return out == Tok{'w', dialect::kUpperFunction} || out == in;
  return in == out && in.kind != '!';
}
bool SameForPostgres(const Tok& in, const Tok& out) {
  if (in.kind == 'w' && out.kind == 'w') {
    return in.v == out.v || (Same(in.v, "ucase") && out.v == "upper") ||
           (Same(in.v, "nocase") && out.v == dialect::kPostgresNocase) ||
           (Same(in.v, "blob") && out.v == "bytea");
  }
  if (in.kind == 'n') return out.kind == 'n' && out.v == Lower(in.v);
  return in == out && in.kind != '!';
}
bool SameJet(const Tok& in, const Tok& out) { return in == out; }

bool Matches(const Tok& added, const Tok& out) {
  return added.kind == 'N' ? out.kind == 'n' || out.kind == 'w' : added == out;
}

// Whether `out` is `in` with only the rules' additions and removals: a walk over both, every step one of
// those, found by marking each pair of positions it can reach.
bool Keeps(const std::vector<Tok>& in, const std::vector<Tok>& out, const Rules& r) {
  const std::size_t n = in.size(), m = out.size();
  if ((n + 1) * (m + 1) > 16'000'000) return true;  // too long to walk here; smaller inputs cover it
  std::vector<char> reach((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> char& { return reach[i * (m + 1) + j]; };
  at(0, 0) = 1;
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; j <= m; ++j) {
      if (!at(i, j)) continue;
      if (i < n && j < m && r.same(in[i], out[j])) at(i + 1, j + 1) = 1;
      for (const auto& add : r.additions) {
        if (j + add.size() > m) continue;
        bool all = true;
        for (std::size_t k = 0; all && k < add.size(); ++k) all = Matches(add[k], out[j + k]);
        if (all) at(i, j + add.size()) = 1;
      }
      if (r.unwrap_ucase && i + 3 < n && j < m && in[i].kind == 'w' && Same(in[i].v, "ucase") &&
          in[i + 1] == Tok{'o', "("} && in[i + 3] == Tok{'o', ")"} && r.same(in[i + 2], out[j]))
        at(i + 4, j + 1) = 1;
      if (r.drop_semicolon && i + 1 == n && in[i] == Tok{'o', ";"}) at(n, j) = 1;
    }
  }
  return at(n, m);
}

const Rules& SqliteRules() {
  static const Rules r{SameForSqlite,
                       {{{'w', "COLLATE"}, {'w', dialect::kCaseCollation}},
                        {{'o', ","}, {'w', "_rowid_"}},
                        {{'w', "COLLATE"}, {'w', dialect::kCaseCollation}, {'w', "AS"}, {'N', ""}}},
                       true,
                       true};
  return r;
}
const Rules& PostgresRules() {
  static const Rules r{SameForPostgres,
                       {{{'w', "NULLS"}, {'w', "FIRST"}},
                        {{'w', "NULLS"}, {'w', "LAST"}},
                        {{'w', "COLLATE"}, {'w', dialect::kPostgresNocase}}},
                       true,
                       false};
  return r;
}
const Rules& MatchesRules() {
  static const Rules r{SameJet, {}, true, false};
  return r;
}

void CheckRefusal(const Status& s, std::string_view query, const char* which) {
  if (s.code() != Status::Code::kInvalidArgument)
    Fail(std::string(which) + ": not an invalid-argument error: " + s.message(), query);
  if (s.message().find(query) == std::string::npos)
    Fail(std::string(which) + ": the error does not name the query: " + s.message(), query);
}

void CheckPlainParameters(const std::string& sql, std::string_view query) {
  std::vector<int> order;
  const std::string plain = dialect::PlainParameters(sql, &order);
  for (int n : order)
    if (n < 0 || n > dialect::kMaxParameterNumber) Fail("a parameter numbered " + std::to_string(n), query);
  if (ReadSqlite(plain).size() != ReadSqlite(sql).size())
    Fail("plain parameters changed the tokens: " + plain, query);
}

// The translations of `query`, held to the rules above. Returns the SQLite one when there is one.
std::optional<dialect::TranslatedQuery> CheckTranslations(const std::string& query) {
  const std::optional<std::vector<Tok>> jet = ReadJet(query);
  std::optional<dialect::TranslatedQuery> kept;

  Result<dialect::TranslatedQuery> q = dialect::TranslateJetSql(query);
  if (!q.ok()) {
    CheckRefusal(q.status(), query, "SQLite");
  } else {
    if (!jet) Fail("SQLite: took a text the dialect has no reading of: " + q->sql, query);
    const bool pragma = !jet->empty() && (*jet)[0].kind == 'w' && Same((*jet)[0].v, "pragma");
    if (!pragma) {
      const std::vector<Tok> out = ReadSqlite(q->sql);
      if (!Keeps(*jet, out, SqliteRules())) Fail("SQLite: the tokens changed: " + q->sql, query);
      const std::vector<Tok> unordered = ReadSqlite(q->unordered_sql);
      if (unordered.size() > out.size() || !std::equal(unordered.begin(), unordered.end(), out.begin()))
        Fail("SQLite: the text without its order is no part of it: " + q->unordered_sql, query);
      if (!q->lookup_terms.empty()) {
        std::vector<std::size_t> all(q->lookup_terms.size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
        const std::string lookup = dialect::LookupSql(*q, "cimport_lookup_1", all);
        for (const Tok& t : ReadSqlite(lookup))
          if (t.kind == '!') Fail("SQLite: the lookup has a token no query has: " + lookup, query);
        CheckPlainParameters(lookup, query);
      }
    }
    kept = std::move(*q);
  }
  CheckPlainParameters(query, query);

  for (bool nocase : {true, false}) {
    Result<std::string> pg = dialect::TranslateForPostgres(query, nocase);
    if (!pg.ok()) {
      CheckRefusal(pg.status(), query, "PostgreSQL");
      continue;
    }
    if (!jet) Fail("PostgreSQL: took a text the dialect has no reading of: " + *pg, query);
    if (!Keeps(*jet, ReadPostgres(*pg), PostgresRules()))
      Fail("PostgreSQL: the tokens changed: " + *pg, query);
  }

  // The per-row matches made plain keep every other token, and PostgreSQL's translation of them too.
  const std::string matches = dialect::IndexableCaseMatches(query);
  if (jet) {
    const std::optional<std::vector<Tok>> plain = ReadJet(matches);
    if (!plain || !Keeps(*jet, *plain, MatchesRules()))
      Fail("the plain matches changed the tokens: " + matches, query);
    Result<std::string> pg = dialect::TranslateForPostgres(matches, true);
    if (pg.ok() && !Keeps(*plain, ReadPostgres(*pg), PostgresRules()))
      Fail("PostgreSQL: the tokens of the plain matches changed: " + *pg, query);
  }
  return kept;
}

// ---- A database of the real form with a few rows, opened afresh for every query ----

std::string g_path;

void RemoveDatabase() {
  std::error_code ignored;
  if (!g_path.empty()) std::filesystem::remove_all(std::filesystem::path(g_path).parent_path(), ignored);
}

constexpr const char* kValues[] = {
    "acme foods", "ACME Foods", "O'Brien's Bakery", "C0000001",   "c0000002", "P1", "open",
    "",           "W",          "straße",           "acme foods "};

const std::string& DatabasePath() {
  if (!g_path.empty()) return g_path;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dialect-fuzz.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) Fail("cannot make a folder", folder);
  g_path = folder + "/complain.mdb";
  std::atexit(RemoveDatabase);
  Result<std::unique_ptr<db::Database>> db = db::CreateSqliteDatabase(g_path);
  if (!db.ok()) Fail(db.status().message(), g_path);
  Status s = sample::CreateComplaintSchema(**db);
  if (s.ok()) s = (*db)->Execute("CREATE TABLE [AccountTransfer] ([Paragraph] TEXT COLLATE NOCASE)");
  // Every table a few rows, in every column a value of its kind from the ones above, one row with Nulls.
  for (const sample::TableDef& t : sample::ComplaintTables()) {
    for (int row = 0; s.ok() && row < 4; ++row) {
      std::string columns, marks;
      std::vector<db::Value> values;
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        columns += (c ? ", [" : "[") + std::string(t.columns[c].name) + "]";
        marks += c ? ", ?" : "?";
        const std::size_t pick = (row * 3 + c) % std::size(kValues);
        if (row == 3 && c % 2 == 1) {
          values.push_back(db::Value::Null());
        } else if (t.columns[c].type == sample::ColumnType::kText) {
          values.push_back(db::Value::Text(kValues[pick]));
        } else if (t.columns[c].type == sample::ColumnType::kInteger) {
          values.push_back(db::Value::Integer(static_cast<std::int64_t>(pick) - 2));
        } else {
          values.push_back(db::Value::Real(static_cast<double>(pick) * 1.5 - 3));
        }
      }
      s = (*db)->Execute("INSERT INTO [" + std::string(t.name) + "] (" + columns + ") VALUES (" + marks + ")",
                         values);
    }
  }
  if (s.ok()) s = (*db)->Execute("INSERT INTO [AccountTransfer] ([Paragraph]) Select para1 from Letters");
  // An allocation the engine cannot make fails the query, not the process.
  if (s.ok()) s = (*db)->Execute("PRAGMA hard_heap_limit=268435456");
  if (s.ok()) s = (*db)->Close();
  if (!s.ok()) Fail(s.message(), g_path);
  return g_path;
}

constexpr int kRowCap = 2000;

struct Run {
  Status status;
  std::vector<std::string> rows;
  bool whole = true;  // every row was read
};

Run Select(db::Database& db, const std::string& jet, const std::vector<db::Value>& params) {
  Run run;
  Result<std::unique_ptr<db::Recordset>> rs = db.OpenRecordset(jet, params);
  if (!rs.ok()) {
    run.status = rs.status();
    return run;
  }
  while (!(*rs)->Eof()) {
    if (run.rows.size() == kRowCap) {
      run.whole = false;
      break;
    }
    std::string row;
    for (int c = 0; c < (*rs)->FieldCount(); ++c) {
      db::Value v;
      run.status = (*rs)->GetValue(c, &v);
      if (!run.status.ok()) return run;
      row += std::to_string(static_cast<int>(v.type())) + ":";
      std::string text;
      if (v.ToText(&text).ok()) row += text;
      row += '\x1f';
    }
    run.rows.push_back(std::move(row));
    run.status = (*rs)->MoveNext();
    if (!run.status.ok()) return run;
  }
  return run;
}

// Whether the rows of `query` may differ from one run to the next whatever serves them: chosen by chance or
// by the order rows come in, or read from the lookup tables' own schema.
bool MayDiffer(const std::string& query) {
  std::string flat;
  for (char c : Lower(query))
    if (!Blank(c)) flat += c;
  for (const char* word : {"random",    "limit", "offset", "now",           "changes",     "last_insert",
                           "sqlite_",   "temp",  "over(",  "count(",        "sum(",        "avg(",
                           "total(",    "min(",  "max(",   "group_concat(", "string_agg(", "recursive",
                           "julianday", "date(", "time(",  "strftime",      "unixepoch"})
    if (flat.find(word) != std::string::npos) return true;
  return false;
}

// Whether a lookup table can serve `q`: a term of its match compares a text column of its table.
bool ServedByLookup(const dialect::TranslatedQuery& q) {
  for (const sample::TableDef& t : sample::ComplaintTables()) {
    if (Lower(std::string(t.name)) != Lower(q.table)) continue;
    for (const dialect::LookupTerm& term : q.lookup_terms)
      for (const sample::FieldDef& c : t.columns)
        if (Lower(std::string(c.name)) == Lower(term.column) && c.type == sample::ColumnType::kText)
          return true;
  }
  return false;
}

// Runs a SELECT on a fresh connection twice: plain, then with its per-row match served by a lookup table.
// `must` (the grammar's query): it has to run, and a lookup table has to serve it where it has a match.
void CheckRuns(const std::string& query, const dialect::TranslatedQuery& q, bool must) {
  int highest = 0;
  const std::optional<std::vector<Tok>> jet = ReadJet(query, &highest);
  if (!jet || jet->empty() || (*jet)[0].kind != 'w' || !Same((*jet)[0].v, "select") || query.size() > 2000)
    return;
  std::vector<db::Value> params;
  for (int k = 0; k < highest; ++k) params.push_back(db::Value::Text(kValues[k % std::size(kValues)]));

  Result<std::unique_ptr<db::Database>> db =
      db::OpenDatabase(*DefaultFileSystem(), DatabasePath(), false, true, db::ConnectOptions());
  if (!db.ok()) Fail(db.status().message(), query);
  const Run plain = Select(**db, query, params);
  if (!plain.status.ok()) {
    if (must) Fail("the engine refused it: " + plain.status.message() + "\nas " + q.sql, query);
    return;
  }
  const Run looked_up = Select(**db, query, params);
  if (!looked_up.status.ok())
    Fail("it ran plainly, but not through a lookup table: " + looked_up.status.message(), query);
  if (must && ServedByLookup(q)) {
    const Run tables = Select(
        **db, "Select name from sqlite_temp_master where type = 'table' and name like 'cimport_lookup%'", {});
    if (tables.rows.empty()) Fail("no lookup table served it", query);
  }
  if (!plain.whole || !looked_up.whole || MayDiffer(query)) return;
  std::vector<std::string> a = plain.rows, b = looked_up.rows;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) {
    Fail("a lookup table selected other rows (" + std::to_string(b.size()) + " for " +
             std::to_string(a.size()) + ")",
         query);
  }
}

// ---- A query of the grammar ----

class Grammar {
 public:
  explicit Grammar(FuzzedDataProvider& in) : in_(in) {}

  std::string Query() {
    Select(0);
    if (in_.ConsumeBool()) tokens_.push_back(";");
    // The tokens with the blanks the input chooses, and one wherever the dialect would read two as one.
    static const char* const kBlanks[] = {" ", "", "  ", "\n", "\t", "\r\n "};
    std::string out;
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
      if (k > 0) {
        std::string blank = in_.PickValueInArray(kBlanks);
        if (blank.empty() &&
            ReadJet(tokens_[k - 1] + tokens_[k]) != ReadJet(tokens_[k - 1] + " " + tokens_[k]))
          blank = " ";
        out += blank;
      }
      out += tokens_[k];
    }
    return out;
  }

 private:
  void Add(std::string token) { tokens_.push_back(std::move(token)); }

  // A keyword in one of its letter cases.
  void Key(const char* word) {
    std::string w = word;
    switch (in_.ConsumeIntegralInRange(0, 2)) {
      case 0:
        break;
      case 1:
        w = Lower(w);
        break;
      default:
        for (std::size_t i = 1; i < w.size(); ++i) w[i] = Lower(std::string(1, w[i]))[0];
    }
    Add(w);
  }

  // A name as written: plain or in brackets, in its own letter case or another.
  void Name(std::string_view name) {
    std::string n(name);
    if (in_.ConsumeBool()) n = Lower(n);
    Add(in_.ConsumeBool() ? "[" + n + "]" : n);
  }

  const sample::TableDef& PickTable() {
    const auto& tables = sample::ComplaintTables();
    return tables[in_.ConsumeIntegralInRange<std::size_t>(0, tables.size() - 1)];
  }

  // One of the table's columns, or now and then its row id by one of its names.
  void Column(const sample::TableDef& t, bool qualified) {
    static const char* const kRowId[] = {"_rowid_", "rowid", "oid"};
    const std::size_t pick = in_.ConsumeIntegralInRange<std::size_t>(0, t.columns.size() + 1);
    if (qualified) {
      Name(t.name);
      Add(".");
    }
    Name(pick < t.columns.size() ? t.columns[pick].name : std::string_view(in_.PickValueInArray(kRowId)));
  }

  void Param() {
    const int kind = in_.ConsumeIntegralInRange(0, 3);
    if (kind == 0) {
      Add("?" + std::to_string(in_.ConsumeIntegralInRange(1, 6)));
    } else {
      Add("?");
    }
  }

  void Number() {
    if (in_.ConsumeBool()) Add(in_.ConsumeBool() ? "-" : "+");
    std::string n = std::to_string(in_.ConsumeIntegralInRange(0, 999));
    if (in_.ConsumeBool()) n += "." + std::to_string(in_.ConsumeIntegralInRange(0, 99));
    if (in_.ConsumeBool()) {
      n += in_.ConsumeBool() ? "e" : "E";
      if (in_.ConsumeBool()) n += in_.ConsumeBool() ? "-" : "+";
      n += std::to_string(in_.ConsumeIntegralInRange(0, 12));
    }
    Add(n);
  }

  void Text() {
    static const char* const kTexts[] = {
        "'acme foods'", "\"ACME FOODS\"", "'O''Brien''s Bakery'", "\"say \"\"hi\"\"\"",
        "''",           "\"\"",           "'C0000001'",           "'W'"};
    Add(in_.PickValueInArray(kTexts));
  }

  // What a comparison's right side may be.
  void Operand(const sample::TableDef& t, int depth) {
    switch (in_.ConsumeIntegralInRange(0, depth < 2 ? 8 : 5)) {
      case 0:
        Param();
        break;
      case 1:
        Key("ucase");
        Add("(");
        Param();
        Add(")");
        break;
      case 2:
        Text();
        break;
      case 3:
        Number();
        break;
      case 4:
        Column(t, in_.ConsumeBool());
        break;
      case 5:
        Add("-");
        Column(t, false);
        break;
      case 6:
        Add("(");
        Select(depth + 1, /*scalar=*/true);
        Add(")");
        break;
      case 7:
        Key("CASE");
        Key("WHEN");
        Condition(t, depth + 1);
        Key("THEN");
        Operand(t, depth + 1);
        Key("ELSE");
        Operand(t, depth + 1);
        Key("END");
        break;
      default:
        Key("NOT");
        Column(t, false);
        break;
    }
  }

  void Term(const sample::TableDef& t, int depth) {
    static const char* const kCompare[] = {"=", "=", "<>", "<", "<=", ">", ">=", "==", "!="};
    switch (in_.ConsumeIntegralInRange(0, depth < 2 ? 7 : 4)) {
      case 0:
      case 1:
        Column(t, in_.ConsumeBool());
        Add(in_.PickValueInArray(kCompare));
        Operand(t, depth);
        if (in_.ConsumeIntegralInRange(0, 5) == 0) {
          static const char* const kCollations[] = {"nocase", "binary", "rtrim"};
          Key("collate");
          Key(in_.PickValueInArray(kCollations));
        }
        break;
      case 2:
        // The per-row match as the program writes it.
        Key("ucase");
        Add("(");
        Column(t, false);
        Add(")");
        Add("=");
        Key("ucase");
        Add("(");
        Param();
        Add(")");
        break;
      case 3:
        Column(t, false);
        Key("IS");
        if (in_.ConsumeBool()) Key("NOT");
        Key("NULL");
        break;
      case 4:
        Column(t, false);
        Key("BETWEEN");
        Number();
        Key("AND");
        Number();
        break;
      case 5:
        Key("NOT");
        Term(t, depth + 1);
        break;
      case 6:
        Add("(");
        Condition(t, depth + 1);
        Add(")");
        break;
      default:
        Column(t, false);
        Key("IN");
        Add("(");
        Select(depth + 1, /*scalar=*/true);
        Add(")");
        break;
    }
  }

  void Condition(const sample::TableDef& t, int depth) {
    Term(t, depth);
    for (int more = in_.ConsumeIntegralInRange(0, 3); more > 0; --more) {
      Key(in_.ConsumeIntegralInRange(0, 3) == 0 ? "OR" : "AND");
      Term(t, depth);
    }
  }

  void SelectItem(const sample::TableDef& t, int depth) {
    switch (in_.ConsumeIntegralInRange(0, depth < 2 ? 6 : 4)) {
      case 0:
      case 1:
        Column(t, in_.ConsumeBool());
        break;
      case 2:
        Column(t, false);
        Key("AS");
        Add("alias" + std::to_string(in_.ConsumeIntegralInRange(1, 9)));
        break;
      case 3:
        Key("ucase");
        Add("(");
        Column(t, false);
        Add(")");
        break;
      case 4:
        Column(t, false);
        Add("*");
        Number();
        break;
      case 5:
        Param();
        break;
      default:
        Add("(");
        Select(depth + 1, /*scalar=*/true);
        Add(")");
        break;
    }
  }

  void Select(int depth, bool scalar = false) {
    const sample::TableDef& t = PickTable();
    Key("Select");
    const bool distinct = in_.ConsumeIntegralInRange(0, 5) == 0;
    if (distinct) Key("distinct");
    const int list = scalar ? 3 : in_.ConsumeIntegralInRange(0, 4);
    if (list == 0) {
      Add("*");
    } else if (list == 1) {
      Name(t.name);
      Add(".");
      Add("*");
      if (in_.ConsumeBool()) {
        Add(",");
        SelectItem(t, depth);
      }
    } else {
      SelectItem(t, depth);
      for (int more = scalar ? 0 : in_.ConsumeIntegralInRange(0, 2); more > 0; --more) {
        Add(",");
        SelectItem(t, depth);
      }
    }
    Key("from");
    Name(t.name);
    if (in_.ConsumeIntegralInRange(0, 4) != 0) {
      Key("where");
      Condition(t, depth);
    }
    if (depth == 0 && in_.ConsumeBool()) {
      Key("order");
      Key("by");
      for (int item = in_.ConsumeIntegralInRange(1, 3); item > 0; --item) {
        Column(t, in_.ConsumeBool());
        const int direction = in_.ConsumeIntegralInRange(0, 2);
        if (direction == 1) Key("asc");
        if (direction == 2) Key("desc");
        if (in_.ConsumeIntegralInRange(0, 3) == 0) {
          Key("nulls");
          Key(in_.ConsumeBool() ? "first" : "last");
        }
        if (item > 1) Add(",");
      }
    }
  }

  FuzzedDataProvider& in_;
  std::vector<std::string> tokens_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::optional<dialect::TranslatedQuery> q = CheckTranslations(text)) CheckRuns(text, *q, false);

  FuzzedDataProvider in(data, size);
  const std::string query = Grammar(in).Query();
  std::optional<dialect::TranslatedQuery> q = CheckTranslations(query);
  if (!q) Fail("refused a query of the grammar", query);
  CheckRuns(query, *q, true);
  return 0;
}

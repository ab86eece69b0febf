#include "db/dialect/sqlite_dialect.h"

#include <algorithm>
#include <cctype>

#include "db/dialect/quoted_text.h"
#include "db/names.h"

namespace cimport::db::dialect {
namespace {

enum class Kind { kWord, kQuotedIdent, kString, kParam, kNumber, kOp, kPunct };

struct Token {
  Kind kind;
  std::string text;
  bool space_before = false;
};

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool IsWordChar(char c) { return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

bool Is(const Token& t, const char* word) { return t.kind == Kind::kWord && EqualsNoCase(t.text, word); }
bool IsPunct(const Token& t, char c) {
  return t.kind == Kind::kPunct && t.text.size() == 1 && t.text[0] == c;
}

Result<std::vector<Token>> Tokenize(std::string_view s) {
  std::vector<Token> out;
  bool space = false;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      ++i;
      continue;
    }
    Token t{Kind::kPunct, "", space};
    space = false;
    if (c == '\'' || c == '"') {
      Result<std::size_t> end = SingleQuoted(s, i, &t.text);
      if (!end.ok()) return end.status();
      t.kind = Kind::kString;
      i = *end;
    } else if (c == '[') {
      std::size_t j = s.find(']', i + 1);
      if (j == std::string_view::npos)
        return Status::InvalidArgument("unterminated [name] in query: " + std::string(s));
      t.kind = Kind::kQuotedIdent;
      t.text = QuoteSqliteIdentifier(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (IsWordStart(c)) {
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      t.kind = Kind::kWord;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      t.kind = Kind::kNumber;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '?') {
      t.kind = Kind::kParam;
      t.text = "?";
      ++i;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      std::size_t j = i + 1;
      if (j < s.size() && (s[j] == '=' || (c == '<' && s[j] == '>'))) ++j;
      t.kind = Kind::kOp;
      t.text = std::string(s.substr(i, j - i));
      if (t.text == "!") return Status::InvalidArgument("unexpected '!' in query: " + std::string(s));
      i = j;
    } else {
      t.kind = Kind::kPunct;
      t.text = std::string(1, c);
      ++i;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The index of the parenthesis matching the one at `open`, or npos.
std::size_t MatchForward(const std::vector<Token>& t, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (IsPunct(t[i], '(')) ++depth;
    if (IsPunct(t[i], ')') && --depth == 0) return i;
  }
  return std::string::npos;
}

std::size_t MatchBackward(const std::vector<Token>& t, std::size_t close) {
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (IsPunct(t[i], ')')) ++depth;
    if (IsPunct(t[i], '(') && --depth == 0) return i;
  }
  return std::string::npos;
}

bool IsName(const Token& t) { return t.kind == Kind::kWord || t.kind == Kind::kQuotedIdent; }

// [begin, end) of the operand that ends just before `op`.
std::pair<std::size_t, std::size_t> LeftOperand(const std::vector<Token>& t, std::size_t op) {
  if (op == 0) return {0, 0};
  std::size_t last = op - 1;
  if (IsPunct(t[last], ')')) {
    std::size_t open = MatchBackward(t, last);
    if (open == std::string::npos) return {last, op};
    if (open > 0 && t[open - 1].kind == Kind::kWord) return {open - 1, op};
    return {open, op};
  }
  if (IsName(t[last]) && last >= 2 && IsPunct(t[last - 1], '.') && IsName(t[last - 2])) return {last - 2, op};
  return {last, op};
}

// [begin, end) of the operand that starts just after `op`.
std::pair<std::size_t, std::size_t> RightOperand(const std::vector<Token>& t, std::size_t op) {
  std::size_t first = op + 1;
  if (first >= t.size()) return {first, first};
  if (t[first].kind == Kind::kWord && first + 1 < t.size() && IsPunct(t[first + 1], '(')) {
    std::size_t close = MatchForward(t, first + 1);
    if (close != std::string::npos) return {first, close + 1};
  }
  if (IsPunct(t[first], '(')) {
    std::size_t close = MatchForward(t, first);
    if (close != std::string::npos) return {first, close + 1};
  }
  if (IsName(t[first]) && first + 2 < t.size() && IsPunct(t[first + 1], '.') && IsName(t[first + 2])) {
    return {first, first + 3};
  }
  return {first, first + 1};
}

// When [b, e) is ucase(x) with x a single token, replaces it by x and returns the new end.
std::size_t UnwrapUcase(std::vector<Token>& t, std::size_t b, std::size_t e) {
  if (e - b == 4 && Is(t[b], "ucase") && IsPunct(t[b + 1], '(') && IsPunct(t[b + 3], ')')) {
    Token inner = t[b + 2];
    inner.space_before = t[b].space_before;
    t.erase(t.begin() + static_cast<long>(b), t.begin() + static_cast<long>(e));
    t.insert(t.begin() + static_cast<long>(b), inner);
    return b + 1;
  }
  return e;
}

std::string Unquote(const Token& t) {
  if (t.kind != Kind::kQuotedIdent) return t.text;
  std::string out;
  for (std::size_t i = 1; i + 1 < t.text.size(); ++i) {
    out.push_back(t.text[i]);
    if (t.text[i] == '"') ++i;
  }
  return out;
}

void InsertCollate(std::vector<Token>& t, std::size_t at) {
  t.insert(t.begin() + static_cast<long>(at),
           {Token{Kind::kWord, "COLLATE", true}, Token{Kind::kWord, kCaseCollation, true}});
}

bool HasCollateIn(const std::vector<Token>& t, std::size_t b, std::size_t e) {
  for (std::size_t i = b; i < e && i < t.size(); ++i)
    if (Is(t[i], "collate")) return true;
  return false;
}

void RewriteComparisons(std::vector<Token>& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Kind::kOp) continue;
    auto [lb, le] = LeftOperand(t, i);
    std::size_t new_le = UnwrapUcase(t, lb, le);
    i -= le - new_le;
    auto [rb, re] = RightOperand(t, i);
    re = UnwrapUcase(t, rb, re);
    if (re <= rb) continue;
    if (!(re < t.size() && Is(t[re], "collate"))) InsertCollate(t, re);
    i = re;
  }
}

bool IsClauseEnd(const Token& t) {
  return Is(t, "from") || Is(t, "where") || Is(t, "order") || Is(t, "group") || Is(t, "having") ||
         Is(t, "union") || Is(t, "limit") || IsPunct(t, ')') || IsPunct(t, ';');
}

void RewriteOrderBy(std::vector<Token>& t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!(Is(t[i], "order") && Is(t[i + 1], "by"))) continue;
    std::size_t b = i + 2;
    int depth = 0;
    for (std::size_t j = b;; ++j) {
      bool end = j >= t.size() || (depth == 0 && (IsPunct(t[j], ',') || IsClauseEnd(t[j])));
      if (j < t.size() && IsPunct(t[j], '(')) ++depth;
      if (j < t.size() && IsPunct(t[j], ')') && depth > 0) {
        --depth;
        end = false;
      }
      if (!end) continue;
      std::size_t e = j;
      if (e > b && (Is(t[e - 1], "asc") || Is(t[e - 1], "desc"))) --e;
      if (e > b && !HasCollateIn(t, b, e)) {
        InsertCollate(t, e);
        j += 2;
      }
      if (j >= t.size() || !IsPunct(t[j], ',')) {
        i = j;
        break;
      }
      b = j + 1;
    }
  }
}

void RewriteSelectDistinct(std::vector<Token>& t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!(Is(t[i], "select") && Is(t[i + 1], "distinct"))) continue;
    std::size_t b = i + 2;
    for (std::size_t j = b;; ++j) {
      bool end = j >= t.size() || IsPunct(t[j], ',') || IsClauseEnd(t[j]);
      if (!end) continue;
      std::size_t n = j - b;
      if (n == 1 && IsName(t[b])) {
        Token alias = t[b];
        t.insert(t.begin() + static_cast<long>(j),
                 {Token{Kind::kWord, "COLLATE", true}, Token{Kind::kWord, kCaseCollation, true},
                  Token{Kind::kWord, "AS", true}, alias});
        t[j + 3].space_before = true;
        j += 4;
      } else if (n == 3 && IsName(t[b]) && Is(t[b + 1], "as")) {
        InsertCollate(t, b + 1);
        j += 2;
      }
      if (j >= t.size() || !IsPunct(t[j], ',')) {
        i = j;
        break;
      }
      b = j + 1;
    }
  }
}

// The tokens [b, e) as text; with `param` set, each parameter numbered from *param + 1 on.
std::string Render(const std::vector<Token>& t, std::size_t b, std::size_t e, int* param = nullptr) {
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    if (t[i].space_before && !out.empty()) out.push_back(' ');
    if (param != nullptr && t[i].kind == Kind::kParam) {
      out += "?" + std::to_string(++*param);
    } else {
      out += t[i].text;
    }
  }
  return out;
}

// The first token in [b, e) outside parentheses (counted from b) for which `pred` holds, or e.
template <typename Pred>
std::size_t FindTopLevel(const std::vector<Token>& t, std::size_t b, std::size_t e, Pred pred) {
  int depth = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (IsPunct(t[i], '(')) ++depth;
    if (IsPunct(t[i], ')')) --depth;
    if (depth == 0 && pred(i)) return i;
  }
  return e;
}

// Fills in the lookup terms and the cut query of a plain select of one table.
void FindLookupTerms(const std::vector<Token>& t, TranslatedQuery* q) {
  const std::size_t n = t.size();
  const std::size_t where = FindTopLevel(t, 0, n, [&](std::size_t i) { return Is(t[i], "where"); });
  if (where == n) return;
  const std::size_t end = FindTopLevel(t, where + 1, n, [&](std::size_t i) {
    return Is(t[i], "order") || Is(t[i], "group") || Is(t[i], "having") || Is(t[i], "limit") ||
           Is(t[i], "union") || IsPunct(t[i], ';');
  });
  // With an OR, BETWEEN or CASE at the top, a term is no longer a condition every row must meet.
  if (FindTopLevel(t, where + 1, end, [&](std::size_t i) {
        return Is(t[i], "or") || Is(t[i], "between") || Is(t[i], "case");
      }) != end) {
    return;
  }
  const std::size_t from = FindTopLevel(t, 1, where, [&](std::size_t i) { return Is(t[i], "from"); });
  if (from == where) return;

  // Each term joined by AND at the top that reads: name = ? COLLATE collation.
  std::vector<LookupTerm> terms;
  for (std::size_t b = where + 1; b <= end;) {
    const std::size_t e = FindTopLevel(t, b, end, [&](std::size_t i) { return Is(t[i], "and"); });
    if (e - b == 5 && IsName(t[b]) && t[b + 1].kind == Kind::kOp && t[b + 1].text == "=" &&
        t[b + 2].kind == Kind::kParam && Is(t[b + 3], "collate")) {
      const auto param = std::count_if(t.begin(), t.begin() + static_cast<long>(b) + 3,
                                       [](const Token& k) { return k.kind == Kind::kParam; });
      terms.push_back({Unquote(t[b]), static_cast<int>(param)});
    }
    b = e + 1;
  }
  if (terms.empty()) return;
  q->lookup_terms = std::move(terms);

  // The select list names the queried table's columns only: the lookup table joins in beside it.
  std::vector<Token> columns(t.begin() + 1, t.begin() + static_cast<long>(from));
  const std::string table = QuoteSqliteIdentifier(q->table);
  auto own = [&](std::size_t i) { return IsPunct(columns[i], '*') || Is(columns[i], "_rowid_"); };
  for (std::size_t i = FindTopLevel(columns, 0, columns.size(), own); i < columns.size();
       i = FindTopLevel(columns, i + 1, columns.size(), own)) {
    columns[i].text = table + "." + columns[i].text;
  }
  int numbered = 0;
  q->lookup_columns = Render(columns, 0, columns.size(), &numbered);
  q->lookup_condition = Render(t, where + 1, end, &numbered);
  q->lookup_tail = Render(t, end, n, &numbered);
}

}  // namespace

std::string LookupSql(const TranslatedQuery& q, const std::string& mirror,
                      const std::vector<std::size_t>& terms) {
  std::string keys;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    keys += std::string("cimport_m.cimport_k") + std::to_string(k + 1) + " = " + kFoldFunction + "(?" +
            std::to_string(q.lookup_terms.at(terms[k]).param) + ") AND ";
  }
  const std::string table = QuoteSqliteIdentifier(q.table);
  std::string sql = "SELECT " + q.lookup_columns + " FROM temp." + QuoteSqliteIdentifier(mirror) +
                    " AS cimport_m JOIN main." + table + " ON " + table +
                    "._rowid_ = cimport_m.cimport_rid WHERE " + keys + "(" + q.lookup_condition + ")";
  if (!q.lookup_tail.empty()) sql += " " + q.lookup_tail;
  return sql;
}

std::string PlainParameters(std::string_view sql, std::vector<int>* order) {
  std::string out;
  order->clear();
  int last = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // A quoted text or name, its quote doubled inside.
      std::size_t end = i + 1;
      while (end < sql.size() && (sql[end] != c || (end + 1 < sql.size() && sql[end + 1] == c)))
        end += sql[end] == c ? 2 : 1;
      out.append(sql.substr(i, end + 1 - i));
      i = end;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    std::size_t digits = i + 1;
    while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9') ++digits;
    last = digits > i + 1 ? std::stoi(std::string(sql.substr(i + 1, digits - i - 1))) : last + 1;
    order->push_back(last);
    out += '?';
    i = digits - 1;
  }
  return out;
}

std::string QuoteSqliteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

Result<TranslatedQuery> TranslateJetSql(std::string_view jet) {
  Result<std::vector<Token>> tokens = Tokenize(jet);
  if (!tokens.ok()) return tokens.status();
  std::vector<Token>& t = *tokens;
  TranslatedQuery q;
  if (!t.empty() && Is(t[0], "pragma")) {
    q.sql = std::string(jet);  // the engine's own settings, not of the dialect
    return q;
  }

  bool is_select = !t.empty() && Is(t[0], "select");
  bool plain = is_select;
  for (const Token& k : t)
    if (Is(k, "distinct") || Is(k, "union") || Is(k, "group") || Is(k, "join")) plain = false;
  const std::size_t from = FindTopLevel(t, 0, t.size(), [&](std::size_t i) { return Is(t[i], "from"); });
  if (plain && from + 1 < t.size() && IsName(t[from + 1])) {
    std::size_t after = from + 2;
    if (after == t.size() || Is(t[after], "where") || Is(t[after], "order")) q.table = Unquote(t[from + 1]);
  }

  RewriteComparisons(t);
  RewriteOrderBy(t);
  RewriteSelectDistinct(t);
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (Is(t[i], "ucase") && IsPunct(t[i + 1], '(')) t[i].text = kUpperFunction;

  if (!q.table.empty()) {
    // The row id travels as a hidden last column so a row can be changed in place.
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (Is(t[i], "from")) {
        t.insert(t.begin() + static_cast<long>(i),
                 {Token{Kind::kPunct, ",", false}, Token{Kind::kWord, "_rowid_", true}});
        q.selects_rowid = true;
        break;
      }
    }
  }

  q.sql = Render(t, 0, t.size());
  std::size_t order_by = FindTopLevel(t, 0, t.size(), [&](std::size_t i) {
    return i + 1 < t.size() && Is(t[i], "order") && Is(t[i + 1], "by");
  });
  for (std::size_t i = order_by; i < t.size(); ++i)
    if (Is(t[i], "limit") || Is(t[i], "offset")) order_by = t.size();  // the order decides which rows count
  q.unordered_sql = order_by == t.size() ? q.sql : Render(t, 0, order_by);
  if (q.selects_rowid) FindLookupTerms(t, &q);
  return q;
}

namespace {

std::string SqlType(int type) {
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

}  // namespace

Result<std::string> CreateTableSql(const TableDef& def) {
  if (def.fields.empty()) return Status::InvalidArgument("table " + def.name + " has no columns to create");
  std::string cols;
  for (const FieldDef& f : def.fields) {
    std::string col = QuoteSqliteIdentifier(f.name) + " " + SqlType(f.type);
    if (f.type == kTextField && f.size > 0)
      col += " CHECK (length(" + QuoteSqliteIdentifier(f.name) + ") <= " + std::to_string(f.size) + ")";
    cols += (cols.empty() ? "" : ", ") + col;
  }
  return "CREATE TABLE " + QuoteSqliteIdentifier(def.name) + " (" + cols + ")";
}

}  // namespace cimport::db::dialect

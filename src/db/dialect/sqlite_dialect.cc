#include "db/dialect/sqlite_dialect.h"

#include <algorithm>

#include "db/dialect/quoted_text.h"
#include "db/names.h"

namespace cimport::db::dialect {
namespace {

enum class Kind { kWord, kQuotedIdent, kString, kParam, kNumber, kOp, kPunct };

struct Token {
  Kind kind;
  std::string text;
  bool space_before = false;
  int param = 0;  // kParam: the number it stands for
};

bool Is(const Token& t, const char* word) { return t.kind == Kind::kWord && EqualsNoCase(t.text, word); }
bool IsPunct(const Token& t, char c) {
  return t.kind == Kind::kPunct && t.text.size() == 1 && t.text[0] == c;
}
bool IsName(const Token& t) { return t.kind == Kind::kWord || t.kind == Kind::kQuotedIdent; }

Status Refused(const std::string& what, std::string_view jet) {
  return Status::InvalidArgument(what + " in query: " + std::string(jet));
}

Result<std::vector<Token>> Tokenize(std::string_view s) {
  Result<std::vector<JetToken>> read = ReadJetTokens(s);
  if (!read.ok()) return read.status();
  std::vector<Token> out;
  out.reserve(read->size());
  std::size_t last_end = 0;
  for (JetToken& j : *read) {
    Token t{Kind::kPunct, std::move(j.text), j.begin > last_end};
    last_end = j.end;
    switch (j.kind) {
      case JetKind::kWord:
        t.kind = Kind::kWord;
        break;
      case JetKind::kName:
        t.kind = Kind::kQuotedIdent;
        t.text = QuoteSqliteIdentifier(t.text);
        break;
      case JetKind::kText:
        t.kind = Kind::kString;
        break;
      case JetKind::kParam:
        t.kind = Kind::kParam;
        t.param = j.param;
        t.text = j.numbered ? "?" + std::to_string(j.param) : "?";
        break;
      case JetKind::kNumber:
        t.kind = Kind::kNumber;
        break;
      case JetKind::kCompare:
        t.kind = Kind::kOp;
        break;
      case JetKind::kSymbol:
        break;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// SQLite's reading of a query text, as far as the spacing of a rewritten query needs it: the length of the
// token (or the blanks, or the comment) that starts the non-empty `s`.
bool SqliteDigit(char c) { return c >= '0' && c <= '9'; }
bool SqliteIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || SqliteDigit(c) || c == '_' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80);
}
bool SqliteHexDigit(char c) { return SqliteDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::size_t SqliteTokenLength(std::string_view s) {
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) { return i < n ? s[i] : '\0'; };
  // The end of what opens at s[open] and closes with `close`, which doubled stands for itself.
  auto quoted = [&](std::size_t open, char close) {
    for (std::size_t i = open + 1; i < n; ++i) {
      if (s[i] != close) continue;
      if (at(i + 1) != close || close == ']') return i + 1;
      ++i;
    }
    return n;
  };
  const char c = s[0];
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\f':
    case '\r': {
      std::size_t i = 1;
      while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\f' || s[i] == '\r')) ++i;
      return i;
    }
    case '-':
      if (at(1) == '-') return n;  // a comment to the end of the line, past all that follows here
      if (at(1) == '>') return at(2) == '>' ? 3 : 2;
      return 1;
    case '/':
      if (at(1) == '*') {
        const std::size_t end = s.find("*/", 2);
        return end == std::string_view::npos ? n : end + 2;
      }
      return 1;
    case '=':
      return at(1) == '=' ? 2 : 1;
    case '<':
      return at(1) == '=' || at(1) == '>' || at(1) == '<' ? 2 : 1;
    case '>':
      return at(1) == '=' || at(1) == '>' ? 2 : 1;
    case '!':
    case '|':
      return at(1) == (c == '!' ? '=' : '|') ? 2 : 1;
    case '\'':
    case '"':
    case '`':
      return quoted(0, c);
    case '[':
      return quoted(0, ']');
    case '?': {
      std::size_t i = 1;
      while (SqliteDigit(at(i))) ++i;
      return i;
    }
    case '$':
    case '@':
    case ':':
    case '#': {
      std::size_t i = 1;
      while (SqliteIdChar(at(i))) ++i;
      return i;
    }
    default:
      break;
  }
  if (SqliteDigit(c) || (c == '.' && SqliteDigit(at(1)))) {
    std::size_t i = 0;
    if (c == '0' && (at(1) == 'x' || at(1) == 'X') && SqliteHexDigit(at(2))) {
      i = 2;
      while (SqliteHexDigit(at(i))) ++i;
    } else {
      while (SqliteDigit(at(i))) ++i;
      if (at(i) == '.') {
        ++i;
        while (SqliteDigit(at(i))) ++i;
      }
      if ((at(i) == 'e' || at(i) == 'E') &&
          (SqliteDigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && SqliteDigit(at(i + 2))))) {
        i += 2;
        while (SqliteDigit(at(i))) ++i;
      }
    }
    while (SqliteIdChar(at(i))) ++i;  // letters run into a number make one malformed token of them
    return i;
  }
  if ((c == 'x' || c == 'X') && at(1) == '\'') return quoted(1, '\'');  // a blob, x'0a'
  if (SqliteIdChar(c)) {
    std::size_t i = 1;
    while (SqliteIdChar(at(i))) ++i;
    return i;
  }
  return 1;
}

// Whether SQLite would read `a` written straight before `b` as other tokens than those: a name run into a
// keyword, two texts into one, a sign into a comment, a parameter's number into a longer one. `a` may be
// more than one token (a qualified name): its last one counts.
bool RunTogether(const std::string& a, const std::string& b) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < a.size(); i += SqliteTokenLength(std::string_view(a).substr(i))) last = i;
  const std::string both = a.substr(last) + b;
  return SqliteTokenLength(both) != a.size() - last;
}

// The tokens [b, e) as text, a blank between two wherever the query had one or SQLite needs one to keep them
// apart; with `renumber`, each parameter written with its number (?1, ?2, ...).
std::string Render(const std::vector<Token>& t, std::size_t b, std::size_t e, bool renumber = false) {
  std::string out, last;
  for (std::size_t i = b; i < e; ++i) {
    std::string text = renumber && t[i].kind == Kind::kParam ? "?" + std::to_string(t[i].param) : t[i].text;
    if (!out.empty() && (t[i].space_before || RunTogether(last, text))) out.push_back(' ');
    out += text;
    last = std::move(text);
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

// A token that is a whole operand by itself.
bool IsAtom(const Token& t) { return t.kind != Kind::kOp && t.kind != Kind::kPunct; }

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

// The end of the operand that starts at `first`: its signs and NOTs, then a parenthesis, a function's call,
// a CASE to its END, a name with its qualifiers (s.t.c), a text, a number or a parameter. npos when no
// operand starts there.
std::size_t OperandEnd(const std::vector<Token>& t, std::size_t first) {
  std::size_t i = first;
  while (i < t.size() && (IsPunct(t[i], '-') || IsPunct(t[i], '+') || IsPunct(t[i], '~') || Is(t[i], "not")))
    ++i;
  if (i >= t.size()) return std::string::npos;
  if (IsPunct(t[i], '(') || (t[i].kind == Kind::kWord && i + 1 < t.size() && IsPunct(t[i + 1], '('))) {
    const std::size_t close = MatchForward(t, IsPunct(t[i], '(') ? i : i + 1);
    return close == std::string::npos ? close : close + 1;
  }
  if (Is(t[i], "case")) {
    int depth = 0;
    for (std::size_t j = i; j < t.size(); ++j) {
      if (Is(t[j], "case")) ++depth;
      if (Is(t[j], "end") && --depth == 0) return j + 1;
    }
    return std::string::npos;
  }
  if (IsName(t[i])) {
    while (i + 2 < t.size() && IsPunct(t[i + 1], '.') && IsName(t[i + 2])) i += 2;
    return i + 1;
  }
  return IsAtom(t[i]) ? i + 1 : std::string::npos;
}

// When [b, e) is ucase(x) with x a single operand token, replaces it by x and returns the new end.
std::size_t UnwrapUcase(std::vector<Token>& t, std::size_t b, std::size_t e) {
  if (e - b == 4 && Is(t[b], "ucase") && IsPunct(t[b + 1], '(') && IsAtom(t[b + 2]) &&
      IsPunct(t[b + 3], ')')) {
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

Status RewriteComparisons(std::vector<Token>& t, std::string_view jet) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Kind::kOp) continue;
    std::size_t re = OperandEnd(t, i + 1);
    if (re == std::string::npos)
      return Refused("a comparison '" + t[i].text + "' without its right operand", jet);
    // A comparison with a collation of its own keeps it, and its ucase: without the case rule's collation,
    // ucase(x) = ucase(y) and x = y select other rows.
    if (re < t.size() && Is(t[re], "collate")) continue;
    auto [lb, le] = LeftOperand(t, i);
    std::size_t new_le = UnwrapUcase(t, lb, le);
    i -= le - new_le;
    re = UnwrapUcase(t, i + 1, OperandEnd(t, i + 1));
    InsertCollate(t, re);
    // The scan goes on inside the operand: a subquery's comparisons are rewritten too.
  }
  return Status::OK();
}

// Where a select list, or an item of an ORDER BY, ends (at its own depth of parentheses).
bool IsClauseEnd(const Token& t) {
  for (const char* word : {"from", "where", "order", "group", "having", "window", "union", "except",
                           "intersect", "limit", "rows", "range", "groups"})
    if (Is(t, word)) return true;
  return IsPunct(t, ')') || IsPunct(t, ';');
}

// Calls item(b, e) for each item [b, e) of the comma-separated list that starts at `b`, from the last to the
// first (so that each may insert tokens without moving the others), and returns the index where it ends.
template <typename Item>
std::size_t ForEachItem(std::vector<Token>& t, std::size_t b, Item item) {
  std::vector<std::pair<std::size_t, std::size_t>> items;
  int depth = 0;
  std::size_t j = b;
  for (; j < t.size(); ++j) {
    if (depth == 0 && (IsPunct(t[j], ',') || IsClauseEnd(t[j]))) {
      items.emplace_back(b, j);
      if (!IsPunct(t[j], ',')) break;
      b = j + 1;
      continue;
    }
    if (IsPunct(t[j], '(')) ++depth;
    if (IsPunct(t[j], ')')) --depth;
  }
  if (j == t.size()) items.emplace_back(b, j);
  std::size_t end = j;
  for (auto it = items.rbegin(); it != items.rend(); ++it) end += item(it->first, it->second);
  return end;
}

void RewriteOrderBy(std::vector<Token>& t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!(Is(t[i], "order") && Is(t[i + 1], "by"))) continue;
    ForEachItem(t, i + 2, [&](std::size_t b, std::size_t e) -> std::size_t {
      // The collation goes before the item's direction and its place for Null.
      if (e - b >= 2 && Is(t[e - 2], "nulls") && (Is(t[e - 1], "first") || Is(t[e - 1], "last"))) e -= 2;
      if (e > b && (Is(t[e - 1], "asc") || Is(t[e - 1], "desc"))) --e;
      if (e <= b || HasCollateIn(t, b, e)) return 0;
      InsertCollate(t, e);
      return 2;
    });
  }
}

void RewriteSelectDistinct(std::vector<Token>& t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!(Is(t[i], "select") && Is(t[i + 1], "distinct"))) continue;
    ForEachItem(t, i + 2, [&](std::size_t b, std::size_t e) -> std::size_t {
      if (e - b == 1 && IsName(t[b])) {
        Token alias = t[b];
        alias.space_before = true;
        t.insert(t.begin() + static_cast<long>(e),
                 {Token{Kind::kWord, "COLLATE", true}, Token{Kind::kWord, kCaseCollation, true},
                  Token{Kind::kWord, "AS", true}, alias});
        return 4;
      }
      if (e - b == 3 && IsName(t[b]) && Is(t[b + 1], "as")) {
        InsertCollate(t, b + 1);
        return 2;
      }
      return 0;
    });
  }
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

// _rowid_, rowid or oid, plain or quoted.
bool IsRowIdName(const Token& t) {
  if (!IsName(t)) return false;
  const std::string name = Unquote(t);
  return EqualsNoCase(name, "_rowid_") || EqualsNoCase(name, "rowid") || EqualsNoCase(name, "oid");
}

// The words after which a row id's name can only be a reference to it, never an alias.
bool LeadsAnOperand(const Token& t) {
  for (const char* word : {"select", "all", "where", "and", "or", "not", "by", "on", "when", "then", "else",
                           "case", "between", "in", "is", "like", "glob", "having"})
    if (Is(t, word)) return true;
  return false;
}

// In a lookup the queried table is joined with its lookup table, whose own row id a plain _rowid_, rowid or
// oid (quoted or not) would also name, and whose columns a plain * would add: in the tokens [b, e) of the
// query's own scope (subqueries keep theirs) these are taken from `table`, and with `list` (the select list)
// so is an item
// `*`. False when a row id's name stands where it cannot be told from an alias: no lookup can serve then.
bool QualifyForLookup(std::vector<Token>& t, std::size_t b, std::size_t e, const std::string& table,
                      bool list) {
  std::vector<bool> subquery;  // for each open parenthesis
  int open_subqueries = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (IsPunct(t[i], '(')) {
      subquery.push_back(i + 1 < e &&
                         (Is(t[i + 1], "select") || Is(t[i + 1], "with") || Is(t[i + 1], "values")));
      if (subquery.back()) ++open_subqueries;
      continue;
    }
    if (IsPunct(t[i], ')')) {
      if (!subquery.empty() && subquery.back()) --open_subqueries;
      if (!subquery.empty()) subquery.pop_back();
      continue;
    }
    if (open_subqueries > 0) continue;
    const Token* before = i > b ? &t[i - 1] : nullptr;
    const Token* after = i + 1 < e ? &t[i + 1] : nullptr;
    if (list && subquery.empty() && IsPunct(t[i], '*') &&
        (before == nullptr || IsPunct(*before, ',') || Is(*before, "all")) &&
        (after == nullptr || IsPunct(*after, ','))) {
      t[i].text = table + ".*";
      continue;
    }
    if (!IsRowIdName(t[i]) || (after != nullptr && (IsPunct(*after, '.') || IsPunct(*after, '(')))) continue;
    if (before != nullptr && (IsPunct(*before, '.') || Is(*before, "as"))) continue;
    const bool reference = before == nullptr || t[i - 1].kind == Kind::kOp ||
                           (before->kind == Kind::kPunct && !IsPunct(*before, ')')) ||
                           LeadsAnOperand(*before);
    if (reference) {
      t[i].text = table + "." + t[i].text;
    } else if (before->kind == Kind::kWord) {
      return false;  // an alias, or a reference after a keyword not listed here
    }
  }
  return true;
}

// Fills in the lookup terms and the cut query of a plain select of one table.
void FindLookupTerms(const std::vector<Token>& t, TranslatedQuery* q) {
  const std::size_t n = t.size();
  const std::size_t where = FindTopLevel(t, 0, n, [&](std::size_t i) { return Is(t[i], "where"); });
  if (where == n) return;
  const std::size_t end = FindTopLevel(t, where + 1, n, [&](std::size_t i) {
    return Is(t[i], "order") || Is(t[i], "group") || Is(t[i], "having") || Is(t[i], "window") ||
           Is(t[i], "limit") || Is(t[i], "union") || Is(t[i], "except") || Is(t[i], "intersect");
  });
  // With an OR, BETWEEN or CASE at the top, a term is no longer a condition every row must meet.
  if (FindTopLevel(t, where + 1, end, [&](std::size_t i) {
        return Is(t[i], "or") || Is(t[i], "between") || Is(t[i], "case");
      }) != end) {
    return;
  }
  const std::size_t from = FindTopLevel(t, 1, where, [&](std::size_t i) { return Is(t[i], "from"); });
  if (from == where) return;

  // Each term joined by AND at the top that reads: name = ? COLLATE kCaseCollation (a lookup table lists rows
  // by their folded values, which another collation's equal ones need not share).
  std::vector<LookupTerm> terms;
  for (std::size_t b = where + 1; b <= end;) {
    const std::size_t e = FindTopLevel(t, b, end, [&](std::size_t i) { return Is(t[i], "and"); });
    if (e - b == 5 && IsName(t[b]) && t[b + 1].kind == Kind::kOp && t[b + 1].text == "=" &&
        t[b + 2].kind == Kind::kParam && Is(t[b + 3], "collate") && Is(t[b + 4], kCaseCollation)) {
      terms.push_back({Unquote(t[b]), t[b + 2].param});
    }
    b = e + 1;
  }
  if (terms.empty()) return;

  // The select list names the queried table's columns only: the lookup table joins in beside it.
  std::vector<Token> u = t;
  const std::string table = QuoteSqliteIdentifier(q->table);
  if (!QualifyForLookup(u, 1, from, table, true) || !QualifyForLookup(u, where + 1, n, table, false)) return;
  q->lookup_terms = std::move(terms);
  q->lookup_columns = Render(u, 1, from, true);
  q->lookup_condition = Render(u, where + 1, end, true);
  q->lookup_tail = Render(u, end, n, true);
}

bool DefinesTrigger(const std::vector<Token>& t) {
  if (t.size() < 2 || !Is(t[0], "create")) return false;
  if (Is(t[1], "trigger")) return true;
  return t.size() > 2 && (Is(t[1], "temp") || Is(t[1], "temporary")) && Is(t[2], "trigger");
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
  int highest = 0;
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
    long number = 0;
    for (; digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9'; ++digits)
      if (number <= kMaxParameterNumber) number = number * 10 + (sql[digits] - '0');
    if (digits == i + 1) number = highest + 1L;
    if (number < 1 || number > kMaxParameterNumber) {
      order->push_back(0);  // no parameter has that number
    } else {
      order->push_back(static_cast<int>(number));
      highest = std::max(highest, static_cast<int>(number));
    }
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
  // One statement: SQLite would pass over what follows its `;` without a word. A trigger's body holds
  // statements of its own.
  const std::size_t semicolon =
      FindTopLevel(t, 0, t.size(), [&](std::size_t i) { return IsPunct(t[i], ';'); });
  if (semicolon + 1 < t.size() && !DefinesTrigger(t))
    return Refused("text after the ';' that ends the statement", jet);
  if (semicolon + 1 == t.size() && !DefinesTrigger(t)) t.pop_back();

  const std::size_t from = FindTopLevel(t, 0, t.size(), [&](std::size_t i) { return Is(t[i], "from"); });
  // A plain select of one table: nothing at its top level that joins, groups or combines rows.
  const bool plain = !t.empty() && Is(t[0], "select") &&
                     FindTopLevel(t, 0, t.size(), [&](std::size_t i) {
                       for (const char* word :
                            {"distinct", "union", "except", "intersect", "group", "having", "window", "join"})
                         if (Is(t[i], word)) return true;
                       return false;
                     }) == t.size();
  if (plain && from > 1 && from + 1 < t.size() && IsName(t[from + 1])) {
    std::size_t after = from + 2;
    if (after == t.size() || Is(t[after], "where") || Is(t[after], "order")) q.table = Unquote(t[from + 1]);
  }

  CIMPORT_RETURN_IF_ERROR(RewriteComparisons(t, jet));
  RewriteOrderBy(t);
  RewriteSelectDistinct(t);
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (Is(t[i], "ucase") && IsPunct(t[i + 1], '(')) t[i].text = kUpperFunction;

  if (!q.table.empty()) {
    // The row id travels as a hidden last column so a row can be changed in place: the outer query's, never
    // a subquery's.
    const std::size_t at = FindTopLevel(t, 0, t.size(), [&](std::size_t i) { return Is(t[i], "from"); });
    t.insert(t.begin() + static_cast<long>(at),
             {Token{Kind::kPunct, ",", false}, Token{Kind::kWord, "_rowid_", true}});
    q.selects_rowid = true;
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

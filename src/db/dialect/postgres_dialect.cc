#include "db/dialect/postgres_dialect.h"

#include <cctype>

#include "db/dialect/quoted_text.h"
#include "db/names.h"

namespace cimport::db::dialect {
namespace {

// What decides whether PostgreSQL reads two tokens written together as these two.
enum class Glue { kSeparator, kDot, kOperator, kWord, kName, kText, kNumber, kParam };

Glue GlueOf(const JetToken& t) {
  switch (t.kind) {
    case JetKind::kWord:
      return Glue::kWord;
    case JetKind::kName:
      return Glue::kName;
    case JetKind::kText:
      return Glue::kText;
    case JetKind::kNumber:
      return Glue::kNumber;
    case JetKind::kParam:
      return Glue::kParam;
    case JetKind::kCompare:
      return Glue::kOperator;
    case JetKind::kSymbol:
      break;
  }
  if (t.text == "(" || t.text == ")" || t.text == "," || t.text == ";") return Glue::kSeparator;
  return t.text == "." ? Glue::kDot : Glue::kOperator;
}

// Whether PostgreSQL would read a token `a` written straight before a token of kind `b` as other tokens:
// operators run together into one (=-, ||-, /*, --), a word or & before a text makes a special one (E'..',
// B'..', U&'..'), two texts or two quoted names are one with a quote in it, a parameter is taken into the
// word beside it (as $1 by the driver), a number into a dot or another number.
bool RunTogether(Glue a, const std::string& a_text, Glue b) {
  if (a == Glue::kSeparator || b == Glue::kSeparator) return false;
  if (a == Glue::kParam || b == Glue::kParam) return a != Glue::kOperator && b != Glue::kOperator;
  if (a == Glue::kOperator)
    return b == Glue::kOperator || (a_text == "&" && (b == Glue::kText || b == Glue::kName));
  if (a == Glue::kWord) return b == Glue::kWord || b == Glue::kText || b == Glue::kNumber;
  if (a == Glue::kText || a == Glue::kName) return b == a;
  if (a == Glue::kNumber) return b == Glue::kDot || b == Glue::kNumber || b == Glue::kWord;
  return a == Glue::kDot && (b == Glue::kDot || b == Glue::kNumber);
}

bool IsWord(const JetToken& t, const char* word) {
  return t.kind == JetKind::kWord && EqualsNoCase(t.text, word);
}
bool IsSymbol(const JetToken& t, const char* symbol) {
  return t.kind == JetKind::kSymbol && t.text == symbol;
}

// The words that end an ORDER BY (at its own depth of parentheses).
bool EndsOrdering(const JetToken& t) {
  for (const char* word : {"limit", "offset", "fetch", "union", "except", "intersect", "for", "rows", "range",
                           "groups", "window"})
    if (IsWord(t, word)) return true;
  return false;
}

}  // namespace

std::string QuotePostgresIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"') out += '"';
  }
  return out + "\"";
}

Result<std::string> TranslateForPostgres(std::string_view s, bool nocase) {
  Result<std::vector<JetToken>> read = ReadJetTokens(s);
  if (!read.ok()) return read.status();
  const std::vector<JetToken>& t = *read;
  const std::size_t n = t.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (t[k].kind == JetKind::kParam && t[k].numbered) {
      return Status::InvalidArgument("a numbered parameter, which its driver does not know, in query: " +
                                     std::string(s));
    }
    // PostgreSQL would run what follows as a statement of its own.
    if (IsSymbol(t[k], ";") && k + 1 < n)
      return Status::InvalidArgument("text after the ';' that ends the statement in query: " +
                                     std::string(s));
  }
  // The parenthesis that closes each one that opens.
  std::vector<std::size_t> closing(n, n), open;
  for (std::size_t k = 0; k < n; ++k) {
    if (IsSymbol(t[k], "(")) open.push_back(k);
    if (IsSymbol(t[k], ")")) {
      closing[open.back()] = k;
      open.pop_back();
    }
  }
  // In a table's definition every text column compares as a Jet engine's do, whatever it declares.
  const bool defines_table = n >= 2 && IsWord(t[0], "create") && IsWord(t[1], "table");

  std::string out;
  out.reserve(s.size() + 16);
  Glue last_glue = Glue::kSeparator;
  std::string last_text;
  std::size_t last_end = 0;
  // Writes one token, or words the rewriting adds, after the blanks the query had before it (and one where
  // PostgreSQL needs it to keep two apart).
  auto emit = [&](Glue glue, const std::string& text, std::string_view blanks) {
    if (out.empty()) {
      out += blanks;
    } else if (!blanks.empty()) {
      // Two texts with a line break between them are one to PostgreSQL.
      const bool joins = last_glue == Glue::kText && glue == Glue::kText &&
                         blanks.find_first_of("\r\n") != std::string_view::npos;
      out += joins ? std::string_view(" ") : blanks;
    } else if (RunTogether(last_glue, last_text, glue)) {
      out += ' ';
    }
    out += text;
    last_glue = glue;
    last_text = text;
  };

  // Inside an ORDER BY: Null sorts first, as in a Jet file (PostgreSQL puts it last unless told). One for
  // each ORDER BY open, a subquery's inside another's item, with the last two words of its current item.
  struct Ordering {
    int depth;
    int tokens = 0;
    std::string last, before_last;
  };
  std::vector<Ordering> orderings;
  auto end_item = [&](Ordering& o) {
    const bool placed = EqualsNoCase(o.before_last, "nulls") &&
                        (EqualsNoCase(o.last, "first") || EqualsNoCase(o.last, "last"));
    if (o.tokens > 0 && !placed)
      emit(Glue::kWord, EqualsNoCase(o.last, "desc") ? "NULLS LAST" : "NULLS FIRST", " ");
    o = Ordering{o.depth, 0, {}, {}};
  };
  auto end_orderings = [&](int depth) {
    while (!orderings.empty() && orderings.back().depth >= depth) {
      end_item(orderings.back());
      orderings.pop_back();
    }
  };

  int depth = 0;
  std::size_t collate_after = n;  // a text column's type ends there and takes the collation
  for (std::size_t k = 0; k < n; ++k) {
    const JetToken& tok = t[k];
    const std::string_view blanks = s.substr(last_end, tok.begin - last_end);
    last_end = tok.end;
    const bool at_ordering = !orderings.empty() && orderings.back().depth == depth;
    if (IsSymbol(tok, ")")) {
      end_orderings(depth);
      --depth;
    } else if (IsSymbol(tok, ";")) {
      end_orderings(0);
    } else if (at_ordering && IsSymbol(tok, ",")) {
      end_item(orderings.back());
    } else if (at_ordering && EndsOrdering(tok)) {
      end_orderings(depth);
    }

    std::string text = tok.text;
    if (tok.kind == JetKind::kName) {
      text = QuotePostgresIdentifier(tok.text);
    } else if (tok.kind == JetKind::kWord) {
      const bool type_position = defines_table && k >= 2 &&
                                 (t[k - 1].kind == JetKind::kWord || t[k - 1].kind == JetKind::kName) &&
                                 (IsSymbol(t[k - 2], "(") || IsSymbol(t[k - 2], ","));
      if (IsWord(tok, "ucase") && k + 1 < n && IsSymbol(t[k + 1], "(")) {
        text = "upper";
      } else if (IsWord(tok, "nocase") && k > 0 && IsWord(t[k - 1], "collate")) {
        text = kPostgresNocase;
      } else if (type_position && IsWord(tok, "blob")) {
        text = "bytea";
      } else if (type_position && nocase &&
                 (IsWord(tok, "text") || IsWord(tok, "varchar") || IsWord(tok, "char"))) {
        const std::size_t end =
            k + 1 < n && IsSymbol(t[k + 1], "(") ? closing[k + 1] : k;  // after its length
        if (!(end + 1 < n && IsWord(t[end + 1], "collate"))) collate_after = end;
      }
    }
    emit(GlueOf(tok), text, blanks);
    if (k == collate_after) emit(Glue::kWord, std::string("COLLATE ") + kPostgresNocase, " ");

    if (IsSymbol(tok, "(")) ++depth;
    if (IsWord(tok, "by") && k > 0 && IsWord(t[k - 1], "order")) {
      orderings.push_back(Ordering{depth, 0, {}, {}});
    } else if (!orderings.empty() && !(at_ordering && IsSymbol(tok, ","))) {
      Ordering& o = orderings.back();
      ++o.tokens;
      o.before_last = std::move(o.last);
      o.last = tok.kind == JetKind::kWord ? tok.text : std::string();
    }
  }
  end_orderings(0);
  out += s.substr(last_end);
  return out;
}

Result<std::string> PostgresCreateTableSql(const TableDef& def, bool nocase) {
  if (def.fields.empty()) return Status::InvalidArgument("table " + def.name + " has no columns to create");
  const std::string collate = nocase ? std::string(" COLLATE ") + kPostgresNocase : std::string();
  std::string cols;
  for (const FieldDef& f : def.fields) {
    std::string type;
    switch (f.type) {
      case 1:
      case 2:
      case 3:
      case 4:
        type = "integer";
        break;
      case 5:
      case 6:
      case 7:
        type = "double precision";
        break;
      case 8:
        type = "timestamp";
        break;
      case 11:
        type = "bytea";
        break;
      case 12:
        type = "text" + collate;
        break;
      default:
        type = "varchar(" + std::to_string(f.size > 0 ? f.size : 255) + ")" + collate;
    }
    cols += (cols.empty() ? "" : ", ") + QuotePostgresIdentifier(f.name) + " " + type;
  }
  return "CREATE TABLE " + QuotePostgresIdentifier(def.name) + " (" + cols + ")";
}

}  // namespace cimport::db::dialect

#include "db/dialect/postgres_dialect.h"

#include <cctype>

#include "db/dialect/quoted_text.h"
#include "db/names.h"

namespace cimport::db::dialect {
namespace {

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80);
}

// The word that ends where `out` ends, if `out` ends in one (blanks after it skipped).
std::string_view LastWord(const std::string& out) {
  std::size_t end = out.size();
  while (end > 0 && out[end - 1] == ' ') --end;
  std::size_t begin = end;
  while (begin > 0 && IsWordChar(out[begin - 1])) --begin;
  return std::string_view(out).substr(begin, end - begin);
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
  // In a table's definition every text column compares as a Jet engine's do, whatever it declares.
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  const std::size_t second =
      first == std::string_view::npos ? first : s.find_first_not_of(" \t\r\n", first + 6);
  const bool defines_table = second != std::string_view::npos && EqualsNoCase(s.substr(first, 6), "create") &&
                             EqualsNoCase(s.substr(second, 5), "table");
  std::string out;
  out.reserve(s.size() + 16);
  // Inside an ORDER BY: Null sorts first, as in a Jet file (PostgreSQL puts it last unless told).
  bool ordering = false;
  int depth = 0;
  auto end_item = [&]() {
    if (!ordering) return;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += EqualsNoCase(LastWord(out), "desc") ? " NULLS LAST" : " NULLS FIRST";
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) {
      end_item();
      ordering = false;
      depth = 0;
    }
    if (c == ',' && depth == 0) end_item();
    if (c == '\'' || c == '"') {
      // A text in quotes, always written in single quotes.
      std::string quoted;
      Result<std::size_t> end = SingleQuoted(s, i, &quoted);
      if (!end.ok()) return end.status();
      out += quoted;
      i = *end;
    } else if (c == '[') {
      const std::size_t j = s.find(']', i + 1);
      if (j == std::string_view::npos)
        return Status::InvalidArgument("unterminated [name] in query: " + std::string(s));
      out += QuotePostgresIdentifier(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (IsWordChar(c) && (i == 0 || !IsWordChar(s[i - 1]))) {
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      const std::string_view word = s.substr(i, j - i);
      std::size_t next = j;
      while (next < s.size() && s[next] == ' ') ++next;
      if (EqualsNoCase(word, "ucase") && next < s.size() && s[next] == '(') {
        out += "upper";
      } else if (EqualsNoCase(word, "by") && EqualsNoCase(LastWord(out), "order")) {
        out += word;
        ordering = true;
        depth = 0;
      } else if (ordering && depth == 0 && (EqualsNoCase(word, "union") || EqualsNoCase(word, "limit"))) {
        end_item();
        ordering = false;
        out += ' ';
        out += word;
      } else if (EqualsNoCase(word, "nocase") && EqualsNoCase(LastWord(out), "collate")) {
        out += kPostgresNocase;
      } else if (defines_table && EqualsNoCase(word, "blob")) {
        out += "bytea";
      } else if (defines_table && (EqualsNoCase(word, "text") || EqualsNoCase(word, "varchar") ||
                                   EqualsNoCase(word, "char"))) {
        out += word;
        if (next < s.size() && s[next] == '(') {  // its length
          const std::size_t close = s.find(')', next);
          if (close == std::string_view::npos)
            return Status::InvalidArgument("unterminated length in query: " + std::string(s));
          out += s.substr(j, close + 1 - j);
          j = close + 1;
          next = j;
          while (next < s.size() && s[next] == ' ') ++next;
        }
        if (nocase && !EqualsNoCase(s.substr(next, 7), "collate"))
          out += std::string(" COLLATE ") + kPostgresNocase;
      } else {
        out += word;
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  end_item();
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

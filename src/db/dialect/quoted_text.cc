/*
 * Splits a query into tokens that keep their byte positions, so a rewriter can copy the blanks
 * between them unchanged. ReadJetTokens walks the text once, handing quoted texts to SingleQuoted
 * and numbers to NumberEnd. The first thing it cannot read ends the walk with an invalid-argument
 * error that carries the query. On success the parentheses are balanced, so a caller can pair them
 * with a plain stack.
 */
#include "db/dialect/quoted_text.h"

namespace cimport::db::dialect {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token whatever the locale.
bool IsWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80);
}
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }
// The blanks every engine takes as such; a vertical tab is not one of SQLite's.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

Status Refused(const std::string& what, std::string_view jet) {
  return Status::InvalidArgument(what + " in query: " + std::string(jet));
}

// Printable ASCII is shown in quotes, any other byte in hex, so a vertical tab reads "byte 0x0b".
std::string Shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

// The end of the number that starts at s[i] (a digit, or a . before one): digits, a fraction, an exponent.
std::size_t NumberEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // An exponent is taken only when a digit follows: "1e+5" is read whole, but "1e+" ends after the
  // 1, and ReadJetTokens then refuses the "e" beside it.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      i = j;
      while (i < s.size() && IsDigit(s[i])) ++i;
    }
  }
  return i;
}

}  // namespace

// `open` must index the opening quote; the result is the index just past the closing one. Either
// quote style comes out single-quoted: "it's" in double quotes becomes 'it''s', and a doubled
// double quote inside becomes a single one.
Result<std::size_t> SingleQuoted(std::string_view s, std::size_t open, std::string* quoted) {
  const char quote = s[open];
  quoted->assign(1, '\'');
  for (std::size_t j = open + 1; j < s.size(); ++j) {
    if (s[j] == quote) {
      if (j + 1 < s.size() && s[j + 1] == quote) {
        ++j;
      } else {
        quoted->push_back('\'');
        return j + 1;
      }
    }
    quoted->push_back(s[j]);
    if (s[j] == '\'') quoted->push_back('\'');
  }
  return Status::InvalidArgument("unterminated text in query: " + std::string(s));
}

Result<std::vector<JetToken>> ReadJetTokens(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return Refused("a NUL character", s);
  std::vector<JetToken> out;
  int depth = 0;
  int highest_param = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    JetToken t;
    t.begin = i;
    std::size_t j = i + 1;
    if (c == '\'' || c == '"') {
      Result<std::size_t> end = SingleQuoted(s, i, &t.text);
      if (!end.ok()) return end.status();
      t.kind = JetKind::kText;
      j = *end;
    } else if (c == '[') {
      j = s.find(']', i + 1);
      if (j == std::string_view::npos) return Refused("unterminated [name]", s);
      if (j == i + 1) return Refused("an empty [name]", s);
      t.kind = JetKind::kName;
      t.text = std::string(s.substr(i + 1, j - i - 1));
      ++j;
    } else if (IsWordStart(c)) {
      while (j < s.size() && IsWordChar(s[j])) ++j;
      t.kind = JetKind::kWord;
    } else if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
      j = NumberEnd(s, i);
      if (j < s.size() && IsWordChar(s[j])) return Refused("a number run into letters", s);
      t.kind = JetKind::kNumber;
    } else if (c == '?') {
      long number = 0;
      while (j < s.size() && IsDigit(s[j])) {
        // Stops growing once past the limit, so a long run of digits stays out of range for the
        // check below instead of being multiplied on.
        if (number <= kMaxParameterNumber) number = number * 10 + (s[j] - '0');
        ++j;
      }
      t.kind = JetKind::kParam;
      t.numbered = j > i + 1;
      if (t.numbered && j < s.size() && IsWordChar(s[j])) return Refused("a parameter run into letters", s);
      // A bare ? takes the number after the highest seen so far, not its own position: "?5, ?"
      // gives 5 and 6, while "?, ?1, ?" gives 1, 1 and 2.
      if (!t.numbered) number = highest_param + 1L;
      if (number < 1 || number > kMaxParameterNumber) {
        return Refused("a parameter numbered outside 1 to " + std::to_string(kMaxParameterNumber), s);
      }
      t.param = static_cast<int>(number);
      if (t.param > highest_param) highest_param = t.param;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      const char next = j < s.size() ? s[j] : '\0';
      t.kind = JetKind::kCompare;
      // Shifts look like comparisons but are operators, so they must be tested before the
      // two-character comparisons.
      if ((c == '<' && next == '<') || (c == '>' && next == '>')) {
        t.kind = JetKind::kSymbol;
        ++j;
      } else if (next == '=' || (c == '<' && next == '>')) {
        ++j;
      } else if (c == '!') {
        return Refused("unexpected '!'", s);
      }
    } else if (c == '|') {
      if (j < s.size() && s[j] == '|') ++j;
      t.kind = JetKind::kSymbol;
    } else if (c == '(' || c == ')' || c == ',' || c == ';' || c == '.' || c == '+' || c == '-' || c == '*' ||
               c == '/' || c == '%' || c == '&' || c == '~') {
      t.kind = JetKind::kSymbol;
      if (c == '(') ++depth;
      // Refusing as soon as the depth drops below zero catches ")(", whose counts would balance at
      // the end.
      if (c == ')' && --depth < 0) return Refused("a ')' without its '('", s);
    } else {
      return Refused("the character " + Shown(c) + ", which the dialect does not have,", s);
    }
    t.end = j;
    // Texts and names already hold their rewritten content, requoted or without brackets; the
    // other kinds keep the query's own spelling, letter case included.
    if (t.kind != JetKind::kText && t.kind != JetKind::kName) t.text = std::string(s.substr(i, j - i));
    out.push_back(std::move(t));
    i = j;
  }
  if (depth > 0) return Refused("a '(' without its ')'", s);
  return out;
}

}  // namespace cimport::db::dialect

#pragma once

// The per-row matches of the system's queries in a form an index can serve, for the generic ODBC engines (a
// Jet driver, PostgreSQL through psqlODBC). Header only: a pure rewriting of a query text.

#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/names.h"

namespace cimport::db::dialect {

// `jet` with every whole condition `ucase(X) = ucase(?)` or `ucase(?) = ucase(X)`, X a column named plainly
// or as [name], written as `X = ?`. A condition is whole when nothing that binds more tightly than `=` stands
// beside it: it follows the start, `(`, `,` or one of WHERE, AND, OR, NOT, ON, HAVING, WHEN, and is followed
// by the end, `)`, `,`, `;` or one of AND, OR, ORDER, GROUP, HAVING, UNION, THEN. Every other ucase, and all
// the rest of the text (texts in quotes above all), stays as it is, byte for byte; so does a text that is
// not well formed (an unterminated quote or [name]), which the driver refuses as it stands.
//
// Only for an engine whose `=` compares X's text without regard to letter case by itself: there `X = ?`
// selects the rows `ucase(X) = ucase(?)` does (see Session::QueryOf for where the two may differ).
inline std::string IndexableCaseMatches(std::string_view jet) {
  enum class Kind { kWord, kName, kText, kParam, kOp, kOther };
  struct Token {
    Kind kind;
    std::size_t begin, end;  // in `jet`
  };
  auto word_start = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
  };
  auto word_char = [&](char c) {
    return word_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
  };

  std::vector<Token> t;
  for (std::size_t i = 0; i < jet.size();) {
    const char c = jet[i];
    std::size_t j = i + 1;
    Kind kind = Kind::kOther;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    } else if (c == '\'' || c == '"') {
      // A text in quotes, its quote doubled where it stands for itself.
      for (;; ++j) {
        if (j >= jet.size()) return std::string(jet);
        if (jet[j] != c) continue;
        if (j + 1 < jet.size() && jet[j + 1] == c) {
          ++j;
          continue;
        }
        break;
      }
      ++j;
      kind = Kind::kText;
    } else if (c == '[') {
      j = jet.find(']', i + 1);
      if (j == std::string_view::npos) return std::string(jet);
      ++j;
      kind = Kind::kName;
    } else if (word_char(c)) {
      while (j < jet.size() && word_char(jet[j])) ++j;
      kind = word_start(c) ? Kind::kWord : Kind::kOther;  // a number is no name
    } else if (c == '?') {
      kind = Kind::kParam;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      while (j < jet.size() && (jet[j] == '=' || jet[j] == '<' || jet[j] == '>')) ++j;
      kind = Kind::kOp;
    }
    t.push_back({kind, i, j});
    i = j;
  }

  auto text = [&](std::size_t k) { return jet.substr(t[k].begin, t[k].end - t[k].begin); };
  auto is_word = [&](std::size_t k, std::initializer_list<const char*> words) {
    if (k >= t.size() || t[k].kind != Kind::kWord) return false;
    for (const char* w : words)
      if (EqualsNoCase(text(k), w)) return true;
    return false;
  };
  auto is_char = [&](std::size_t k, char c) {
    return k < t.size() && t[k].end == t[k].begin + 1 && jet[t[k].begin] == c && t[k].kind != Kind::kText;
  };
  // ucase(<what>) at k, <what> a column or the parameter.
  auto ucase_of = [&](std::size_t k, bool param) {
    if (!is_word(k, {"ucase"}) || !is_char(k + 1, '(') || !is_char(k + 3, ')')) return false;
    const Kind inner = t[k + 2].kind;
    return param ? inner == Kind::kParam : inner == Kind::kWord || inner == Kind::kName;
  };

  std::string out;
  std::size_t copied = 0;  // `jet` up to here is in `out`
  for (std::size_t k = 0; k + 8 < t.size(); ++k) {
    const bool column_first = ucase_of(k, false) && ucase_of(k + 5, true);
    const bool param_first = ucase_of(k, true) && ucase_of(k + 5, false);
    if (!(column_first || param_first) || !is_char(k + 4, '=')) continue;
    const bool whole_before = k == 0 || is_char(k - 1, '(') || is_char(k - 1, ',') ||
                              is_word(k - 1, {"where", "and", "or", "not", "on", "having", "when"});
    const std::size_t after = k + 9;
    const bool whole_after = after == t.size() || is_char(after, ')') || is_char(after, ',') ||
                             is_char(after, ';') ||
                             is_word(after, {"and", "or", "order", "group", "having", "union", "then"});
    if (!whole_before || !whole_after) continue;
    out.append(jet.substr(copied, t[k].begin - copied));
    out.append(text(column_first ? k + 2 : k + 7));
    out.append(" = ?");
    copied = t[k + 8].end;
    k += 8;
  }
  out.append(jet.substr(copied));
  return out;
}

}  // namespace cimport::db::dialect

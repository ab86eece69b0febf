#pragma once

// Reading a query of the system's dialect into its tokens, for the rewritings of every engine: the texts in
// quotes, the [names], the numbers, the parameters and the operators, each whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace cimport::db::dialect {

// The highest number a parameter may have (?1 .. ?32766): SQLite's bound, and far past any query's needs.
inline constexpr int kMaxParameterNumber = 32766;

// The text in quotes that opens at s[open] (a ' or a "; the quote character doubled stands for itself),
// written to `quoted` as SQL's single-quoted text. Returns the index just past its closing quote; the
// invalid-argument error, naming the query, for a text that does not end.
Result<std::size_t> SingleQuoted(std::string_view s, std::size_t open, std::string* quoted);

enum class JetKind {
  kWord,     // a keyword, a plain name or a function's name: letters, digits, _ and $, first a letter or _
  kName,     // a [bracketed name]
  kText,     // a text in quotes, ' or "
  kParam,    // ? or ?N
  kNumber,   // 12, 1.5, 1., .5, 1e-3
  kCompare,  // = == <> != < <= > >=
  kSymbol,   // every other operator and punctuation: ( ) , ; . + - * / % & | || ~ << >>
};

struct JetToken {
  JetKind kind = JetKind::kSymbol;
  std::size_t begin = 0, end = 0;  // where it stands in the query
  // kName: the name between the brackets; kText: the text as SQL writes it, in single quotes, a quote in it
  // doubled; every other kind: the token as written.
  std::string text;
  // kParam: the number it stands for, as SQLite numbers them: the one written after ?, else one past the
  // highest before it.
  int param = 0;
  bool numbered = false;  // kParam: written with its number
};

// `jet` as tokens, each one whole. The invalid-argument error, naming the query, for what the dialect has no
// reading of: a text in quotes or a [name] that does not end, an empty [name], a character outside the
// dialect (a NUL anywhere, even in quotes, where an engine would end the query; a named parameter :x @x $x;
// # ` \ { } ^ and the control characters), a number or parameter run into letters (1e, 0x1F, ?1a), a
// parameter numbered 0 or past kMaxParameterNumber, and parentheses that do not pair.
Result<std::vector<JetToken>> ReadJetTokens(std::string_view jet);

}  // namespace cimport::db::dialect

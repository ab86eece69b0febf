#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace cimport::db::dialect {

// The text in quotes that opens at s[open] (a ' or a "; the quote character doubled stands for itself),
// written to `quoted` as SQL's single-quoted text. Returns the index just past its closing quote; the
// invalid-argument error, naming the query, for a text that does not end.
Result<std::size_t> SingleQuoted(std::string_view s, std::size_t open, std::string* quoted);

}  // namespace cimport::db::dialect

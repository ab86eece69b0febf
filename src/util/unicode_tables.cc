/*
 * Maps a character by binary search in tables of pairs, which must be in ascending order of their
 * first column, the character itself; a character without a row maps to itself.
 */
#include "util/unicode_tables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cimport::unicode {
namespace {

#include "case_tables.inc"

template <std::size_t N>
char32_t Lookup(const std::uint32_t (&table)[N][2], char32_t c) {
  const auto* end = table + N;
  const auto* it =
      std::lower_bound(table, end, c, [](const std::uint32_t(&row)[2], char32_t v) { return row[0] < v; });
  return it != end && (*it)[0] == c ? static_cast<char32_t>((*it)[1]) : c;
}

}  // namespace

char32_t TableFold(char32_t c) { return Lookup(kSimpleFold, c); }
char32_t TableUpper(char32_t c) { return Lookup(kSimpleUpper, c); }

}  // namespace cimport::unicode

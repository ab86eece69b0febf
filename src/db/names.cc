/*
 * Folds A to Z byte by byte, whatever the locale, through one shared helper, so comparing names
 * and comparing their keys agree; other bytes stay unchanged.
 */
#include "db/names.h"

namespace cimport::db {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string NameKey(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace cimport::db

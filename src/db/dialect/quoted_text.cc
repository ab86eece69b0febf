#include "db/dialect/quoted_text.h"

namespace cimport::db::dialect {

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

}  // namespace cimport::db::dialect

/*
 * Brackets a name as an identifier; either bracket inside it is refused, since no escape is
 * written.
 */
#include "db/database.h"

namespace cimport::db {

Result<std::string> QuoteIdentifier(std::string_view name) {
  if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
    return Status::InvalidArgument("'" + std::string(name) + "' is not a column or table name");
  }
  return "[" + std::string(name) + "]";
}

}  // namespace cimport::db

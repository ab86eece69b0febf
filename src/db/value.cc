/*
 * Turns a value into text by its type; Null gives an error and leaves the output untouched.
 */
#include "db/value.h"

#include <charconv>
#include <cstdio>

namespace cimport::db {

Status Value::ToText(std::string* out, std::string_view what) const {
  switch (type()) {
    case Type::kNull:
      return Status::InvalidUseOfNull(what.empty() ? std::string("Invalid use of Null")
                                                   : "Invalid use of Null (" + std::string(what) + ")");
    case Type::kInteger:
      *out = std::to_string(integer());
      return Status::OK();
    case Type::kReal: {
      char buf[64];
      // Without a precision, to_chars writes the fewest digits that read back as the same double:
      // 2.0 gives 2. It adds no terminator, hence the end pointer.
      auto res = std::to_chars(buf, buf + sizeof buf, real());
      out->assign(buf, res.ptr);
      return Status::OK();
    }
    case Type::kText:
    case Type::kBlob:
      *out = bytes();
      return Status::OK();
  }
  return Status::OK();
}

}  // namespace cimport::db

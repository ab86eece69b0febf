#pragma once

#include <string>
#include <string_view>

namespace cimport::db {

// Names of tables, columns, types and drivers, which the engines match folding A to Z only (unlike the
// system's texts, which follow util/text_case.h).
bool EqualsNoCase(std::string_view a, std::string_view b);
// `name` with A to Z lowered: equal exactly for names EqualsNoCase finds equal.
std::string NameKey(std::string_view name);

}  // namespace cimport::db

#pragma once

#include <string>
#include <string_view>

namespace cimport::db::odbc {

// A connect-string value written so that nothing in it (a ';', '=', '{' or '}') can change the string: in
// braces, with each '}' doubled.
std::string QuoteConnectValue(std::string_view value);

// A connect-string value as it stands when nothing in it needs quoting, else as QuoteConnectValue writes it:
// some drivers do not take braces around a path.
std::string ConnectValue(const std::string& value);

// `text` (a driver's diagnostics, which may echo the connect string) with `secret`, the password, masked as
// "***" in every form it can have been sent or echoed in: as typed, in braces with each '}' doubled, doubled
// without the braces, as it reads back through UTF-16; the value of every PWD= or PASSWORD= in it; and a
// start of any of those forms (three characters or more) that ends the text, as a diagnostic cut short holds.
// Nothing when `secret` is empty. Mask a diagnostic whole, before anything cuts it.
std::string WithoutSecret(std::string_view text, const std::string& secret);

}  // namespace cimport::db::odbc

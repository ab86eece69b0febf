// The connect string made for a database file, read back as the driver manager reads it (braces, '}}' for a
// brace inside) and, for the SQLite driver, as that driver reads it (to the next ';', no braces): each value
// must come back as it was given, no attribute may be added, and a driver's diagnostic that echoes the
// string, whole or cut anywhere, must show no password once masked.
//
// Input: the driver's name, the file's name and the password, separated by '\n'; a first byte 'S' makes it
// a SQLite file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/names.h"
#include "db/odbc/odbc_database.h"
#include "db/odbc/odbc_secret.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "connect_string_fuzz: %s\n", why);
  std::abort();
}

// As a driver manager reads it: key=value pairs split at ';', a value in braces taken to its closing brace.
Attributes ReadAsManager(std::string_view s) {
  Attributes out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t eq = s.find('=', at);
    if (eq == std::string_view::npos) Fail("an attribute without '='");
    std::string key(s.substr(at, eq - at));
    std::string value;
    std::size_t i = eq + 1;
    if (i < s.size() && s[i] == '{') {
      for (++i;; ++i) {
        if (i >= s.size()) Fail("an unclosed brace");
        if (s[i] == '}') {
          if (i + 1 < s.size() && s[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += s[i];
      }
      if (i < s.size() && s[i] != ';') Fail("text after a closing brace");
    } else {
      const std::size_t end = s.find(';', i);
      value = std::string(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end == std::string_view::npos ? s.size() : end;
    }
    out.emplace_back(std::move(key), std::move(value));
    at = i + 1;
  }
  return out;
}

// As the SQLite ODBC driver reads it: to the next ';', whatever braces there are.
Attributes ReadAsSqliteDriver(std::string_view s) {
  Attributes out;
  std::size_t at = 0;
  while (at <= s.size()) {
    const std::size_t end = std::min(s.find(';', at), s.size());
    const std::string_view part = s.substr(at, end - at);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) Fail("an attribute without '='");
    out.emplace_back(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
    at = end + 1;
  }
  return out;
}

std::string ValueOf(const Attributes& attributes, const std::string& key) {
  std::string found;
  int seen = 0;
  for (const auto& [k, v] : attributes) {
    if (cimport::db::NameKey(k) == cimport::db::NameKey(key)) {
      found = v;
      ++seen;
    }
  }
  if (seen != 1) Fail("a key missing or repeated");
  return found;
}

void CheckMasked(const std::string& text, const std::string& password) {
  if (password.empty()) return;  // nothing to mask
  const std::string masked = cimport::db::odbc::WithoutSecret(text, password);
  // (The mask's own stars stand apart: a password may be made of stars.)
  std::string rest = masked;
  for (std::size_t at = rest.find("***"); at != std::string::npos; at = rest.find("***", at + 1))
    rest.replace(at, 3, "\x01");
  if (rest.find(password) != std::string::npos) Fail("the password shows");
  for (std::size_t at = masked.find(";PWD="); at != std::string::npos; at = masked.find(";PWD=", at + 1)) {
    std::size_t value = at + 5;
    while (value < masked.size() && masked[value] == ' ') ++value;
    if (value < masked.size() && masked.compare(value, 3, "***") != 0 && masked[value] != ';') {
      std::fprintf(stderr, "masked: %s\n", masked.c_str());
      Fail("a PWD value shows");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  cimport::db::odbc::OdbcOpen o;
  if (!input.empty() && input.front() == 'S') {
    o.sqlite = true;
    input.remove_prefix(1);
  }
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t nl = input.find('\n', at);
    fields.emplace_back(input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos || fields.size() == 3) break;
    at = nl + 1;
  }
  fields.resize(3);
  o.driver = fields[0];
  o.path = fields[1];
  o.password = o.sqlite ? std::string() : fields[2];
  o.sqlite_module = "/usr/lib/complaint-import/cimport_case.so";
  cimport::Result<std::string> connect = cimport::db::odbc::FileConnectString(o);
  if (!connect.ok()) {
    // A refusal says the same whatever the password's other characters are: none of it shows.
    cimport::db::odbc::OdbcOpen other = o;
    for (char& c : other.password) {
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) c = 'x';
    }
    cimport::Result<std::string> again = cimport::db::odbc::FileConnectString(other);
    if (again.ok() || again.status().message() != connect.status().message())
      Fail("a refusal shows the password");
    return 0;
  }
  const Attributes manager = ReadAsManager(*connect);
  if (ValueOf(manager, "DRIVER") != o.driver) Fail("the driver manager reads another driver");
  if (o.sqlite) {
    const Attributes driver = ReadAsSqliteDriver(*connect);
    if (driver.size() != manager.size()) Fail("the SQLite driver reads other attributes");
    if (ValueOf(driver, "Database") != o.path || ValueOf(manager, "Database") != o.path)
      Fail("the SQLite driver reads another file");
    if (ValueOf(driver, "LoadExt") != o.sqlite_module) Fail("the SQLite driver loads another module");
  } else {
    if (ValueOf(manager, "DBQ") != o.path) Fail("the driver reads another file");
    if (!o.password.empty() && ValueOf(manager, "PWD") != o.password)
      Fail("the driver reads another password");
    if (manager.size() != (o.password.empty() ? 2u : 3u)) Fail("an attribute was added");
    CheckMasked(*connect, o.password);
    for (std::size_t cut = 0; cut < connect->size(); ++cut) CheckMasked(connect->substr(0, cut), o.password);
  }
  return 0;
}

// A stand-in for a Jet driver's setup routine, loaded by unixODBC's installer for the driver registered with
// it (Setup= in odbcinst.ini): ConfigDSNW, as a driver's setup library offers it. Given CREATE_DB="PATH" it
// makes PATH, and refuses one that exists with a message as a real one does; into the file it writes what it
// was asked: the request, the driver's name and every attribute, one a line, in UTF-8. With
// CIMPORT_FAKE_SETUP_TEMPLATE set it copies that file to PATH instead, so that the file opens as a database.
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Unit = unsigned short;  // unixODBC's SQLWCHAR: UTF-16

std::string Utf8(const Unit* text, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    unsigned long c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::size_t Length(const Unit* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ConfigDSNW(void*, unsigned short request,
                                                                 const Unit* driver, const Unit* attributes) {
  std::string record =
      "request=" + std::to_string(request) + "\ndriver=" + Utf8(driver, Length(driver)) + "\n";
  std::string path;
  for (const Unit* a = attributes; *a != 0; a += Length(a) + 1) {
    const std::string attribute = Utf8(a, Length(a));
    record += "attribute=" + attribute + "\n";
    const std::string key = "CREATE_DB=\"";
    if (attribute.rfind(key, 0) == 0) {
      const std::size_t end = attribute.find('"', key.size());
      if (end != std::string::npos) path = attribute.substr(key.size(), end - key.size());
    }
  }
  if (path.empty()) return 0;
  if (std::FILE* there = std::fopen(path.c_str(), "rb")) {
    std::fclose(there);
    SQLPostInstallerError(ODBC_ERROR_CREATE_DSN_FAILED, "Database already exists");
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  if (const char* tmpl = std::getenv("CIMPORT_FAKE_SETUP_TEMPLATE"); tmpl != nullptr && *tmpl != '\0') {
    std::ifstream in(tmpl, std::ios::binary);
    out << in.rdbuf();
  } else {
    out << record;
  }
  return out.good() ? 1 : 0;
}

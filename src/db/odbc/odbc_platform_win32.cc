#include "db/odbc/odbc_platform.h"

#include <windows.h>

#include "util/text_case.h"

namespace cimport::db::odbc {
namespace {

// Wine's own call, in its kernel32: the host's name of a Windows path, allocated on the process heap.
using UnixFileName = char*(__cdecl*)(const wchar_t*);

// The converter when this process runs under Wine (its ntdll names its version), else null.
UnixFileName WineConverter() {
  static const UnixFileName convert = []() -> UnixFileName {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return nullptr;
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(found));
  }();
  return convert;
}

}  // namespace

bool UnderWine() { return WineConverter() != nullptr; }

std::string HostFileName(const std::string& path) {
  UnixFileName convert = WineConverter();
  if (convert == nullptr || path.empty()) return path;
  const std::u16string wide = ToUtf16(path);
  char* unix_name = convert(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (unix_name == nullptr) return path;  // its folder is not there: no driver could open it either
  std::string host(unix_name);
  HeapFree(GetProcessHeap(), 0, unix_name);
  return host;
}

std::string DriverFileName(const std::string& driver, const std::string& path) {
  if (driver.empty() || driver.front() != '/') return path;
  return HostFileName(path);
}

// Windows' driver manager converts between wide calls and a narrow driver itself.
Utf8TextScope::Utf8TextScope() = default;
Utf8TextScope::~Utf8TextScope() = default;

}  // namespace cimport::db::odbc

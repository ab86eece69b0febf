#include <windows.h>

#include <string>

#include "testing/backend.h"

namespace cimport::testing {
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

std::string HostPath(const std::string& path) {
  UnixFileName convert = WineConverter();
  if (convert == nullptr || path.empty()) return path;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                    nullptr, 0);
  if (n <= 0) return path;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), n);
  char* unix_name = convert(wide.c_str());
  // Null when the folder the path names a file in does not exist: then no driver could open it either.
  if (unix_name == nullptr) return path;
  std::string host(unix_name);
  HeapFree(GetProcessHeap(), 0, unix_name);
  return host;
}

}  // namespace cimport::testing

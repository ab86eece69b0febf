#include <windows.h>
// shellapi.h needs the types windows.h declares.
#include <shellapi.h>

#include <cwchar>

#include "util/arguments.h"
#include "util/text_case.h"

namespace cimport {

// The arguments in the code page lose what it cannot hold; Windows keeps them in UTF-16 as well.
std::vector<std::string> ProcessArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(
        FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide[i]), std::wcslen(wide[i]))));
  LocalFree(wide);
  return args;
}

}  // namespace cimport

/*
 * Answers for the process's own terminal on Windows. A line typed at a console is read one UTF-16
 * unit at a time and converted to UTF-8 as a whole; with standard input from a file or pipe, it
 * comes from std::cin unconverted.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/terminal.h"
#include "util/text_case.h"

namespace cimport::app {
namespace {

std::string Utf8(const wchar_t* text, std::size_t size) {
  // On Windows wchar_t has 16 bits, so its units can be read as char16_t.
  return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), size));
}

class ProcessTerminalImpl final : public Terminal {
 public:
  bool InputIsTerminal() override { return _isatty(_fileno(stdin)) != 0; }
  bool ErrorIsTerminal() override { return _isatty(_fileno(stderr)) != 0; }
  bool ReadLine(std::string* line) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || GetConsoleMode(in, &mode) == 0)
      return static_cast<bool>(std::getline(std::cin, *line));
    // A console hands its characters over in UTF-16 only: its own code page may not hold what was typed.
    std::wstring typed;
    for (;;) {
      wchar_t c = 0;
      DWORD got = 0;
      // When the read fails or gives nothing, what was typed before still counts as a line.
      if (ReadConsoleW(in, &c, 1, &got, nullptr) == 0 || got == 0) {
        if (typed.empty()) return false;
        break;
      }
      if (c == L'\n') break;
      if (c == 26 && typed.empty()) return false;  // Ctrl+Z, the console's end of input
      if (c != L'\r') typed += c;
    }
    *line = Utf8(typed.data(), typed.size());
    return true;
  }
  int Columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
      // Right is inclusive: 0 to 79 is 80 columns.
      const int width = info.srWindow.Right - info.srWindow.Left + 1;
      if (width > 0) return width;
    }
    return 80;
  }
};

}  // namespace

Terminal* ProcessTerminal() {
  static ProcessTerminalImpl terminal;
  return &terminal;
}

}  // namespace cimport::app

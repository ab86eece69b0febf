#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/cli.h"

namespace cimport::app {
namespace {

class ProcessTerminalImpl final : public Terminal {
 public:
  bool InputIsTerminal() override { return _isatty(_fileno(stdin)) != 0; }
  bool ErrorIsTerminal() override { return _isatty(_fileno(stderr)) != 0; }
  bool ReadLine(std::string* line) override { return static_cast<bool>(std::getline(std::cin, *line)); }
  int Columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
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

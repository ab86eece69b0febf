/*
 * Answers for the process's own terminal through isatty, ioctl and std::cin, taking the width from
 * standard error, where the progress line is drawn.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/terminal.h"

namespace cimport::app {
namespace {

class ProcessTerminalImpl final : public Terminal {
 public:
  bool InputIsTerminal() override { return ::isatty(STDIN_FILENO) == 1; }
  bool ErrorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  bool ReadLine(std::string* line) override { return static_cast<bool>(std::getline(std::cin, *line)); }
  int Columns() override {
    struct winsize ws {};
    // A terminal may report zero columns, which counts as not knowing.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
  }
};

}  // namespace

Terminal* ProcessTerminal() {
  static ProcessTerminalImpl terminal;
  return &terminal;
}

}  // namespace cimport::app

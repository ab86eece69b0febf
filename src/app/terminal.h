#pragma once

#include <string>

namespace cimport::app {

// The terminal the command line talks to; tests replace it.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Whether standard input and standard error are terminals.
  virtual bool InputIsTerminal() = 0;
  virtual bool ErrorIsTerminal() = 0;
  // Reads one answer line from the terminal; false at the end of input.
  virtual bool ReadLine(std::string* line) = 0;
  // The width of the terminal in columns.
  virtual int Columns() = 0;
};

// The process's own terminal (terminal_posix.cc, terminal_win32.cc).
Terminal* ProcessTerminal();

}  // namespace cimport::app

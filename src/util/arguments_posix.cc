#include "util/arguments.h"

namespace cimport {

// The arguments are the bytes the shell passed: UTF-8 in any usual locale.
std::vector<std::string> ProcessArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace cimport

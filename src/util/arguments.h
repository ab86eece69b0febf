#pragma once

#include <string>
#include <vector>

namespace cimport {

// The program's arguments after its name, in UTF-8 whatever encoding the platform hands them in. Where the
// console has a code page of its own, it is also set to show UTF-8, so what the program prints in UTF-8
// reads right.
std::vector<std::string> ProcessArguments(int argc, char** argv);

}  // namespace cimport

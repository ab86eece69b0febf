#pragma once

// What the file systems of every platform share: the '/'-separated names below a chosen folder, and the
// texts both give. Internal to src/util.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace cimport::file_system_parts {

// The components of `below`, split at '/'.
std::vector<std::string> Components(std::string_view below);
// Splits `name` into the folder part below ("" when there is none) and the last component.
void SplitName(const std::string& name, std::string* dir, std::string* leaf);
// `a` and `b` joined by '/', either of them possibly empty.
std::string Join(const std::string& a, const std::string& b);
// The bytes as lower-case hexadecimal digits.
std::string Hex(const unsigned char* bytes, std::size_t size);
// The error of a file read whole that holds more than `max_bytes`.
Status TooLarge(const std::string& path, std::size_t max_bytes);

}  // namespace cimport::file_system_parts

#pragma once

// What the file systems of every platform share: the '/'-separated names below a chosen folder, and the
// texts both give. Internal to src/util.

#include <cstddef>
#include <initializer_list>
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

// Whether `name` holds a control character (below U+0020, NUL included): no name Windows allows, and none a
// copy into the target makes on any host.
bool HoldsControl(std::string_view name);
// `name` as a message shows it: each control character as "\xNN", the rest as it is.
std::string Escaped(std::string_view name);
// The error for the first of `names` that holds a NUL character, ok when none does. The host's calls take a
// name as a C string, which ends at the first NUL, so such a name would reach another file ("tgt\0ghost" is
// "tgt"): it is refused before any call sees it.
Status RefuseNul(std::initializer_list<std::string_view> names);

// The host's rules for one component of a name below a chosen folder, defined in each platform's file: a
// plain component stays in its folder (not empty, ".", ".." nor, on Windows, one the system would read as
// something else); a hidden name counts as absent (a leading dot on POSIX; none on Windows, where hidden is
// an attribute).
bool IsPlainComponent(const std::string& component);
bool IsHiddenName(const std::string& name);

}  // namespace cimport::file_system_parts

#pragma once

#include <string>
#include <string_view>

#include "util/status.h"

namespace cimport::transfer {

// The note file name of a complaint reference: twelve characters, eight, a dot and three, every character
// that is not an ASCII letter or digit (padding included) written as '-'. A reference of 11 or more
// characters has no note file name: the invalid-argument error. The name never holds a separator or a
// wildcard.
Status Get_Name(std::string_view conv, std::string* name);

}  // namespace cimport::transfer

#pragma once

#include <string>
#include <string_view>

namespace cimport {

// `text` with each control character (below 0x20, and 0x7F) written visibly: CR as \r, LF as \n, a tab as \t,
// any other as \x and two upper-case hex digits. Everything else, the backslash of a Windows path and the
// bytes of UTF-8 included, stays as it is. Used wherever a text from a database or a file name goes into a
// line of its own (the audit file, what the command line prints), so that no such text can end the line and
// forge the next.
std::string VisibleControls(std::string_view text);

}  // namespace cimport

/*
 * Turns a complaint reference into a fixed-length note file name, working on characters rather
 * than bytes. The text is split first, so a multi-byte letter counts once towards the limit and
 * becomes a single '-'.
 */
#include "transfer/get_name.h"

#include <vector>

namespace cimport::transfer {
namespace {

// Splits UTF-8 text into characters; a byte that does not start a valid sequence counts as one character.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t len = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 1;
    // A sequence cut off by the end of the text is taken as a single byte.
    if (i + len > text.size()) len = 1;
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

}  // namespace

Status Get_Name(std::string_view conv, std::string* name) {
  std::vector<std::string_view> chars = Characters(conv);
  if (chars.size() > 10) {
    return Status::InvalidArgument("Invalid procedure call or argument: complaint reference " +
                                   std::string(conv) +
                                   " is longer than 10 characters and has no note file name");
  }
  std::string padded;
  for (std::string_view ch : chars) {
    char c = ch[0];
    bool keep =
        ch.size() == 1 && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    padded.push_back(keep ? c : '-');
  }
  // At most ten characters get this far, so this only lengthens: "AB/12" is now "AB-12------" and
  // ends as "AB-12---.---".
  padded.resize(11, '-');
  *name = padded.substr(0, 8) + "." + padded.substr(8, 3);
  return Status::OK();
}

}  // namespace cimport::transfer

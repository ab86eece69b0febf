#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/file_system.h"
#include "util/status.h"

namespace cimport::config {

// Where the program's own settings are kept: texts by key. What the store holds is read when it is opened;
// changes made with SetValue reach it at Sync. Keys are plain names.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The value of `key`, or nullopt when the store has none.
  virtual std::optional<std::string> Value(std::string_view key) const = 0;
  virtual void SetValue(std::string_view key, std::string value) = 0;
  // Writes the changes since the last Sync; nothing to do when there are none. An error names the store.
  virtual Status Sync() = 0;
  // The file or key the settings are kept in, for messages.
  virtual std::string Location() const = 0;
};

// The settings file `path` in the INI form that Qt's settings classes read and write, so that a file either
// wrote is read the same by the other: `[General]`, then `key=value` lines, a value in double quotes when it
// holds `,`, `;` or `=` or starts or ends with a blank, `\` escapes, UTF-8.
//
// The file is read at once through `fs` (an ordinary file of at most `max_bytes`; a missing one reads as
// empty). Sync writes the whole file anew beside it and moves it into place, keeping its permissions, the
// keys of other sections and their values as written, but that a quote left open is closed and a backslash
// the file ended on is escaped, so that no line runs on into the lines written after it; a symbolic link at
// `path` keeps pointing at the file it names, which is the one written. The folders of a missing file are
// made. `fs` must outlive the store.
Result<std::unique_ptr<SettingsStore>> OpenIniFile(FileSystem& fs, const std::string& path,
                                                   std::size_t max_bytes);

// An INI value as that form writes it, and a written value as it reads it (a list of values, written with
// unquoted commas, read back joined by commas).
std::string EncodeIniValue(std::string_view value);
std::string DecodeIniValue(std::string_view written);

}  // namespace cimport::config

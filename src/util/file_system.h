#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/status.h"

namespace cimport {

// A file open for writing from its start. Appends may be buffered; Flush hands them to the operating system
// and Sync makes them durable. Every failure is reported by the call that met it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  virtual Status Flush() = 0;
  virtual Status Sync() = 0;
  // Closes the file; further calls fail. The destructor closes a file that is still open, ignoring errors.
  virtual Status Close() = 0;
};

// What CopyKeepingOld did.
enum class CopyOutcome {
  kNoSource,   // `from` is not an ordinary file: nothing was done
  kCopied,     // `to` now holds a copy of `from`
  kUnchanged,  // `to` held what `from` holds already and was left as it was
};

// All file access of the system goes through this interface so that tests can fake a full disk or a locked
// file. Paths are native paths of the host.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names an ordinary file: it exists, is not a folder or other special file, and is not
  // hidden (on this platform: its name does not begin with a dot).
  virtual bool IsOrdinaryFile(const std::string& path) = 0;
  // True when `path` names a folder.
  virtual bool IsFolder(const std::string& path) = 0;
  // True when at least one ordinary file matches `pattern`: an ordinary file of that name, or, when the last
  // component holds '*' or '?', or the pattern ends in a separator (all files of that folder), any ordinary
  // file of that folder that the pattern matches.
  virtual bool FindOrdinaryFile(const std::string& pattern) = 0;

  // Copies `from` to `to`, replacing an existing file `to`. Fails when `from` cannot be read, when the folder
  // of `to` does not exist, or when `to` cannot be replaced. A failed copy leaves no partial `to` behind.
  virtual Status CopyFile(const std::string& from, const std::string& to) = 0;
  // Makes `to` hold the content `from` has now, cheaply where the platform allows (a second name for the same
  // file, which CopyFile over `from` later leaves untouched), else by copying. `to` must not exist.
  virtual Status KeepCopy(const std::string& from, const std::string& to) { return CopyFile(from, to); }
  // Copies `from` to `to` as CopyFile does; an existing `to` is first kept as `keep_as` (its folders made as
  // needed), unless a file of that name is kept already, so nothing of the old `to` is lost; with `keep_as`
  // empty an existing `to` is not replaced (an error). An existing `to` that already holds the same bytes as
  // `from` may be left as it is.
  virtual Status CopyKeepingOld(const std::string& from, const std::string& to, const std::string& keep_as,
                                CopyOutcome* outcome);
  // Creates `path` and its missing parent folders.
  virtual Status CreateFolders(const std::string& path) = 0;
  // Reads at most `max_bytes` from the start of `path`.
  virtual Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) = 0;
  // Reads the whole file.
  virtual Status ReadFile(const std::string& path, std::string* out) = 0;
  // Creates or empties `path` and opens it for writing from its start.
  virtual Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) = 0;
};

// The host's file system. Lives for the whole program; never null.
FileSystem* DefaultFileSystem();

}  // namespace cimport

#pragma once

#include <map>
#include <string>

namespace cimport::testing {

// A fresh folder under the system's temporary folder, private to this user, removed with everything in it
// when the object goes. Paths are UTF-8, as the program's are.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path`, replacing it; fails the test on error.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Writes `content` to a new file in `folder` that the host counts as hidden, and returns its name there: on
// POSIX `name` after a dot, on Windows `name` itself with the hidden attribute.
std::string WriteHiddenFile(const std::string& folder, const std::string& name, const std::string& content);

// Every entry below `root`, by its path relative to `root`: a file's bytes, "link to " and a link's target,
// "folder", or "other". Entries whose relative path begins with `leave_out` (when not empty) are left out.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& leave_out = "");

// The folder of the shared Jet fixtures, or empty when it is not beside the checkout.
std::string JetFixturesDir();

}  // namespace cimport::testing

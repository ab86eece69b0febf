#pragma once

#include <filesystem>
#include <string>

namespace cimport::transfer::testing {

// What the index names "c:secret", "*" and "secre?" would reach if they were followed, put in place for as
// long as this lives. `subfolder` is a source subfolder and `scratch` a folder of the test's own, each
// holding a file "secret" already.
//
// On POSIX each of those is a file name like any other: files of those very names are written in
// `subfolder`. No Windows file can have such a name. There "c:secret" names "secret" in the current folder
// of drive C, and that folder becomes `scratch` (on drive C, as the temporary folder is) until this goes;
// the wildcards, as a pattern, would match the "secret" in `subfolder`.
class UnconfinedNameFiles {
 public:
  UnconfinedNameFiles(const std::string& subfolder, const std::string& scratch);
  ~UnconfinedNameFiles();
  UnconfinedNameFiles(const UnconfinedNameFiles&) = delete;
  UnconfinedNameFiles& operator=(const UnconfinedNameFiles&) = delete;

 private:
  std::filesystem::path saved_;  // the current folder before, where this changes it
};

}  // namespace cimport::transfer::testing

/*
 * Sets up the POSIX side by writing three real files into the subfolder; the scratch folder is not
 * used and saved_ stays empty, as the current folder never changes.
 */
#include "transfer/unconfined_name_files.h"

#include "testing/temp_dir.h"

namespace cimport::transfer::testing {

UnconfinedNameFiles::UnconfinedNameFiles(const std::string& subfolder, const std::string&) {
  cimport::testing::WriteFile(subfolder + "/c:secret", "a name with a colon");
  cimport::testing::WriteFile(subfolder + "/*", "a name that is a wildcard");
  cimport::testing::WriteFile(subfolder + "/secre?", "a name with a wildcard");
}

// The files go with the test's folder.
UnconfinedNameFiles::~UnconfinedNameFiles() = default;

}  // namespace cimport::transfer::testing

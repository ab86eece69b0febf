// What only Windows puts in an opening's way: a device name, which stands for the device in any folder, and
// the file attributes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/opening.h"
#include "run/opening_test_util.h"

namespace cimport::run::opening_test {
namespace {

void SetAttributes(const std::string& path, DWORD attributes) {
  const std::filesystem::path native(std::u8string(path.begin(), path.end()));
  ASSERT_NE(SetFileAttributesW(native.c_str(), attributes), 0) << path << ": error " << GetLastError();
}

TEST(OpenDB, ADeviceOrAReadOnlyFileFailsAndLeavesNothingOpen) {
  const std::vector<FailureCase> cases = {
      {"the NUL device as the target", GoodDb("s.mdb"), "s.mdb", "NUL", "target", "NUL", "device"},
      {"a target with the read-only attribute",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         GoodDb("t.mdb")(d);
         SetAttributes(d.File("t.mdb"), FILE_ATTRIBUTE_READONLY);
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "cannot be written"},
      {"a source with the read-only attribute",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         GoodDb("t.mdb")(d);
         SetAttributes(d.File("s.mdb"), FILE_ATTRIBUTE_READONLY);
       },
       "s.mdb", "t.mdb", "source", "s.mdb", "cannot be written"},
  };
  for (const FailureCase& c : cases) ExpectOpeningFails(c);
}

// Hidden from a folder's listing in explorer, but there all the same: the number is taken.
TEST(OpenDB, BackupNumberTakenByAHiddenFileIsNotFree) {
  ExpectBackupSkipsTheTakenNumber({"a hidden file", [](const std::string& t) {
                                     WriteFile(t + ".001", "an old backup");
                                     SetAttributes(t + ".001", FILE_ATTRIBUTE_HIDDEN);
                                   }});
}

}  // namespace
}  // namespace cimport::run::opening_test

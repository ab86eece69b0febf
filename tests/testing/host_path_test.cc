#include <gtest/gtest.h>

#include <string>

#include "testing/backend.h"
#include "testing/temp_dir.h"

namespace cimport::testing {
namespace {

// A host path reached back from this program: under Wine through its "\\?\unix" form, which names a file of
// the host whatever the current drive is.
std::string FromHost(const std::string& host_path) {
  return UnderWine() ? "\\\\?\\unix" + host_path : host_path;
}

TEST(HostPathTest, NamesTheSameFileForTheHostNamesBeyondAsciiIncluded) {
  TempDir dir;
  for (const std::string name : {"plain.db", "na\xc3\xafve \xc3\xbc\xe2\x82\xac.db"}) {
    const std::string path = dir.File(name);
    WriteFile(path, "content of " + name);
    const std::string host = HostPath(path);
    if (UnderWine()) {
      // A host path, never a Windows one (a drive letter, backslashes).
      ASSERT_FALSE(host.empty());
      EXPECT_EQ(host.front(), '/') << host;
      EXPECT_EQ(host.find('\\'), std::string::npos) << host;
    } else {
      EXPECT_EQ(host, path);
    }
    EXPECT_EQ(ReadFile(FromHost(host)), "content of " + name) << host;
  }
}

TEST(HostPathTest, AFileNotMadeYetHasItsHostNameToo) {
  // A driver may be given the name of a database it is to make.
  TempDir dir;
  const std::string host = HostPath(dir.File("new.db"));
  WriteFile(FromHost(host), "made by its host name");
  EXPECT_EQ(ReadFile(dir.File("new.db")), "made by its host name");
}

TEST(HostPathTest, APathInAFolderThatIsNotThereIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.File("no-such-folder/x.db");
  EXPECT_EQ(HostPath(path), path);
}

}  // namespace
}  // namespace cimport::testing

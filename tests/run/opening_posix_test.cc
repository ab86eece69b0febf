// What only POSIX can put in an opening's way: FIFOs, symbolic links anyone may make, permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/opening.h"
#include "run/opening_test_util.h"

namespace cimport::run::opening_test {
namespace {

namespace fs = std::filesystem;

TEST(OpenDB, AFifoOrALinkInTheWayFailsAndLeavesNothingOpen) {
  const std::vector<FailureCase> cases = {
      {"FIFO as the target",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         ASSERT_EQ(::mkfifo(d.File("t.mdb").c_str(), 0644), 0);
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "FIFO"},
      {"a link to the source as the target",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         fs::create_symlink(d.File("s.mdb"), d.File("t.mdb"));
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "same database file"},
      {"a link planted at the audit file's lock file",
       [](const TempDir& d) {
         fs::create_directory(d.File("src"));
         GoodDb("src/s.mdb")(d);
         GoodDb("t.mdb")(d);
         fs::create_symlink(d.File("elsewhere"), d.File("src/Import.Aud.lock"));
       },
       "src/s.mdb", "t.mdb", "lock", "src/Import.Aud.lock", "symbolic link"},
  };
  for (const FailureCase& c : cases) ExpectOpeningFails(c);
}

TEST(OpenDB, BackupNumberTakenByADanglingLinkIsNotFree) {
  ExpectBackupSkipsTheTakenNumber(
      {"a dangling link", [](const std::string& t) { fs::create_symlink(t + ".elsewhere", t + ".001"); }});
}

TEST(OpenDB, BackupKeepsTheTargetsPermissions) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  OpenedPair state;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  EXPECT_EQ(fs::status(state.backupFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace cimport::run::opening_test

// What only POSIX can put in an opening's way: FIFOs, symbolic links anyone may make, permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "run/opening.h"
#include "run/opening_test_util.h"
#include "testing/as_user.h"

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

// The backups in `folder`: the entries whose names end in a dot and three digits.
long Backups(const std::string& folder) {
  long n = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const std::size_t k = name.size();
    if (k > 4 && name[k - 4] == '.' && std::isdigit(static_cast<unsigned char>(name[k - 3])) &&
        std::isdigit(static_cast<unsigned char>(name[k - 2])) &&
        std::isdigit(static_cast<unsigned char>(name[k - 1])))
      ++n;
  }
  return n;
}

// A database is locked as a file: a second opening that names either database of a run under way by another
// name, a symbolic link or a hard link in another folder, is refused at once, before any backup.
TEST(OpenDB, ASecondNameOfEitherDatabaseIsRefusedBeforeAnyBackup) {
  TempDir dir;
  fs::create_directories(dir.File("run"));
  fs::create_directories(dir.File("second"));
  for (const char* name : {"run/s.mdb", "run/t.mdb", "second/s.mdb", "second/t.mdb"})
    MakeDb(dir.File(name), 1);
  for (const char* db : {"s", "t"}) {
    fs::create_symlink(dir.File(std::string("run/") + db + ".mdb"),
                       dir.File(std::string("second/") + db + "-link.mdb"));
    fs::create_hard_link(dir.File(std::string("run/") + db + ".mdb"),
                         dir.File(std::string("second/") + db + "-hard.mdb"));
  }
  OpenedPair first;
  ASSERT_TRUE(
      OpenDB(*DefaultFileSystem(), dir.File("run/s.mdb"), dir.File("run/t.mdb"), kConnect, &first).ok());

  struct Case {
    const char* name;
    const char* source;
    const char* target;
  };
  for (const Case& c : {Case{"a link to the target", "second/s.mdb", "second/t-link.mdb"},
                        Case{"a hard link to the target", "second/s.mdb", "second/t-hard.mdb"},
                        Case{"a link to the source", "second/s-link.mdb", "second/t.mdb"},
                        Case{"a hard link to the source", "second/s-hard.mdb", "second/t.mdb"},
                        Case{"a link to the target as the source", "second/t-link.mdb", "second/t.mdb"}}) {
    SCOPED_TRACE(c.name);
    const long backups = Backups(dir.File("run")) + Backups(dir.File("second"));
    OpenedPair second;
    Status s = OpenDB(*DefaultFileSystem(), dir.File(c.source), dir.File(c.target), kConnect, &second);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("another import is under way"), std::string::npos) << s.message();
    ExpectNothingOpen(second);
    EXPECT_EQ(Backups(dir.File("run")) + Backups(dir.File("second")), backups) << "refused before any backup";
  }
  EXPECT_FALSE(Exists(dir.File("second/t-link.mdb.001")));
  EXPECT_FALSE(Exists(dir.File("second/t-hard.mdb.001")));

  ASSERT_TRUE(first.Close().ok());
  OpenedPair later;
  Status s = OpenDB(*DefaultFileSystem(), dir.File("second/s-hard.mdb"), dir.File("second/t-link.mdb"),
                    kConnect, &later);
  EXPECT_TRUE(s.ok()) << s.message();
}

// The next user of the folders, another than the one whose run left lock files or holds them: lock files left
// open to no one else (mode 0600) by a run that was killed do not keep the next user out, and while a run is
// under way the next user is told so.
TEST(OpenDB, TheNextUserOpensPastLockFilesAnotherUserLeftAndIsToldOfARunUnderWay) {
  if (!testing::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root, to run a child as other users";
  struct Case {
    const char* what;
    // Leaves the folder as the other user did; what it gives holds the run under way (nothing when none).
    std::function<std::unique_ptr<OpenedPair>(const TempDir&)> leave;
    const char* next_user_meets;  // in the next user's message, or "ok"
  };
  const std::vector<Case> cases = {
      {"lock files left with mode 0600 by another user's killed run",
       [](const TempDir& d) -> std::unique_ptr<OpenedPair> {
         for (const char* name : {"s.mdb.lock", "t.mdb.lock", "Import.Aud.lock"}) {
           WriteFile(d.File(name), "");
           fs::permissions(d.File(name), fs::perms::owner_read | fs::perms::owner_write);
           EXPECT_EQ(::chown(d.File(name).c_str(), testing::kLeavingUser, testing::kLeavingUser), 0);
         }
         return nullptr;
       },
       "ok"},
      {"a run of another user, under umask 077, of other databases of the same source folder",
       [](const TempDir& d) {
         auto first = std::make_unique<OpenedPair>();
         const mode_t saved = ::umask(077);
         Status s = OpenDB(*DefaultFileSystem(), d.File("first-s.mdb"), d.File("first-t.mdb"), kConnect,
                           first.get());
         ::umask(saved);
         EXPECT_TRUE(s.ok()) << s.message();
         return first;
       },
       "another import is under way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    for (const char* name : {"s.mdb", "t.mdb", "first-s.mdb", "first-t.mdb"}) {
      MakeDb(dir.File(name), 1);
      fs::permissions(dir.File(name), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                         fs::perms::others_exec));
    }
    std::unique_ptr<OpenedPair> under_way = c.leave(dir);
    const std::string met = testing::AsUser(testing::kNextUser, [&]() -> std::string {
      OpenedPair pair;
      Status s = OpenDB(*DefaultFileSystem(), dir.File("s.mdb"), dir.File("t.mdb"), kConnect, &pair);
      (void)pair.Close();
      return s.ok() ? "ok" : s.message();
    });
    EXPECT_NE(met.find(c.next_user_meets), std::string::npos) << met;
    EXPECT_EQ(Exists(dir.File("t.mdb.001")), std::string(c.next_user_meets) == "ok");
  }
}

}  // namespace
}  // namespace cimport::run::opening_test

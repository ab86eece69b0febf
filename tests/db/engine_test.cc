/*
 * Checks that database files are told apart by their content, refused with a message naming the
 * path, and backed up whole. The tests build their own files in a temporary folder, through SQL or
 * by writing raw bytes; the Jet samples are the exception and are opened where they lie, so they
 * must come out unchanged. No test relies on what another leaves behind.
 */
#include "db/engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace cimport::db {
namespace {

using cimport::testing::TempDir;
using cimport::testing::WriteFile;

TEST(Engine, RecognisesFilesByContentAndNamesTheFileWhenRefusing) {
  TempDir dir;
  FileSystem& fs = *DefaultFileSystem();
  {
    // The inner block ends this connection before the file is examined and reopened. Its extension
    // is a Jet one, so only its content can give kSqlite.
    auto db = CreateSqliteDatabase(dir.File("real.MDB"));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT)").ok());
  }
  WriteFile(dir.File("empty.mdb"), "");
  WriteFile(dir.File("text.mdb"), "this is not a database at all, just some words in a file");
  // The count of 16 keeps the signature's closing NUL, which a plain C string would drop. With a
  // correct signature and 200 bytes of filler after it, a look at the signature alone would accept
  // this file.
  WriteFile(dir.File("fake.sqlite"), std::string("SQLite format 3\0", 16) + std::string(200, 'x'));

  EXPECT_EQ(DetectFormat(fs, dir.File("real.MDB")), FileFormat::kSqlite);
  EXPECT_TRUE(OpenDatabase(fs, dir.File("real.MDB"), false, false, ";PWD=secret").ok());

  struct Refused {
    std::string path;
    const char* why;
  };
  for (const Refused& r :
       {Refused{dir.File("missing.mdb"), "does not exist"}, Refused{dir.File("empty.mdb"), "empty"},
        Refused{dir.File("text.mdb"), "not a database"}, Refused{dir.path(), "folder"},
        Refused{dir.File("fake.sqlite"), "not a database"}, Refused{"", "No database file"}}) {
    auto db = OpenDatabase(fs, r.path, false, false, ";PWD=secret");
    ASSERT_FALSE(db.ok()) << r.path;
    EXPECT_NE(db.status().message().find(r.path), std::string::npos) << db.status().message();
    EXPECT_NE(db.status().message().find(r.why), std::string::npos) << db.status().message();
    EXPECT_EQ(db.status().message().find("secret"), std::string::npos);
  }
  // SQLite by default creates a missing file and takes an empty one for a new database, so a
  // refusal must also leave both as they were.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.mdb")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("empty.mdb")), 0u);
}

TEST(Engine, RefusesJetFilesWithoutAJetDriverAndLeavesThemUntouched) {
  std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the shared Jet fixtures are not beside the checkout";
  FileSystem& fs = *DefaultFileSystem();
  for (const char* name : {"jet3-sample.mdb", "jet4-sample.mdb"}) {
    std::string path = fixtures + "/" + name;
    // Taken before detection as well as opening, so a write by either one shows.
    auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(DetectFormat(fs, path),
              std::string(name) == "jet3-sample.mdb" ? FileFormat::kJet3 : FileFormat::kJet4);
    auto db = OpenDatabase(fs, path, false, false, ";PWD=zurdel4");
    ASSERT_FALSE(db.ok());
    EXPECT_NE(db.status().message().find(path), std::string::npos);
    EXPECT_NE(db.status().message().find("no Jet database driver"), std::string::npos)
        << db.status().message();
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
  }
}

TEST(Engine, BackupHoldsRowsStillInTheWriteAheadLog) {
  TempDir dir;
  FileSystem& fs = *DefaultFileSystem();
  std::string target = dir.File("target.mdb");
  auto writer = CreateSqliteDatabase(target);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->Execute("PRAGMA journal_mode=WAL").ok());
  // Without automatic checkpoints the rows stay in the log. The writer must also stay open through
  // the backup, since closing the last connection would move them into the main file.
  ASSERT_TRUE((*writer)->Execute("PRAGMA wal_autocheckpoint=0").ok());
  ASSERT_TRUE((*writer)->Execute("CREATE TABLE t (a TEXT)").ok());
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE((*writer)->Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)}).ok());
  ASSERT_TRUE(std::filesystem::file_size(target + "-wal") >
              0);  // the rows sit in the log, not yet in the file

  ASSERT_TRUE(BackupDatabaseFile(fs, target, target + ".001").ok());
  auto backup = OpenDatabase(fs, target + ".001", false, true, "");
  ASSERT_TRUE(backup.ok()) << backup.status().message();
  EXPECT_EQ(*(*backup)->CountRows("Select * from t"), 50);
  EXPECT_FALSE(BackupDatabaseFile(fs, target, target + ".001").ok());  // never overwrites a backup
}

TEST(Engine, BacksUpOtherFilesByteForByte) {
  TempDir dir;
  FileSystem& fs = *DefaultFileSystem();
  // The text holds NULs, the first at its very start, so the length is given: 4 + 15 + 2 = 21
  // bytes.
  std::string jetish = std::string("\0\1\0\0Standard Jet DB\0\1", 21) + std::string(500, '\7');
  WriteFile(dir.File("old.mdb"), jetish);
  ASSERT_TRUE(BackupDatabaseFile(fs, dir.File("old.mdb"), dir.File("old.mdb.001")).ok());
  EXPECT_EQ(cimport::testing::ReadFile(dir.File("old.mdb.001")), jetish);
}

// A path is a file name whatever it looks like: never a URI naming another file, never an in-memory database.
}  // namespace
}  // namespace cimport::db

#pragma once

// What the opening tests of every platform share: database files to open, and the checks of an opening that
// fails and of a backup number that is taken, each run over a table of cases.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "db/engine.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "testing/temp_dir.h"

namespace cimport::run::opening_test {

// The engine's types and routines the tests make and open databases with.
using namespace cimport::db;  // NOLINT(google-build-using-namespace)

using cimport::testing::ReadFile;
using cimport::testing::TempDir;
using cimport::testing::WriteFile;

inline constexpr char kPassword[] = "Zq-7pw!x";
inline const std::string kConnect = std::string(";PWD=") + kPassword;

// A database file holding `rows` rows in table t.
inline void MakeDb(const std::string& path, int rows) {
  auto db = CreateSqliteDatabase(path);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT)").ok());
  for (int i = 0; i < rows; ++i)
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)}).ok());
}

// Makes the database `name` of one row in the folder.
inline std::function<void(const TempDir&)> GoodDb(const std::string& name) {
  return [name](const TempDir& d) { MakeDb(d.File(name), 1); };
}

// The rows of table t in the database file `path`, or -1 when it cannot be opened.
inline long Rows(const std::string& path) {
  auto db = OpenDatabase(*DefaultFileSystem(), path, false, true, "");
  if (!db.ok()) return -1;
  auto n = (*db)->CountRows("Select * from t");
  return n.ok() ? *n : -1;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline void ExpectNothingOpen(const OpenedPair& state) {
  EXPECT_FALSE(state.gDBOpen);
  EXPECT_EQ(state.dbSource, nullptr);
  EXPECT_EQ(state.dbTarget, nullptr);
  EXPECT_EQ(state.backupFile, "");
}

// An opening of `source` and `target` (names in a fresh folder that `setup` fills) that must fail.
struct FailureCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::string source, target;  // names in the folder; "" for an empty path
  const char* role;            // the database the error is about
  const char* named;           // the file the error must name
  const char* why;             // and the cause it must give
};

// The failed opening leaves nothing open (an earlier one included) and no backup, names the file and the
// cause, and keeps the password out of its message.
inline void ExpectOpeningFails(const FailureCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  c.setup(dir);
  auto path = [&](const std::string& name) { return name.empty() ? name : dir.File(name); };
  // An earlier opening of other files, which a failed one must not leave open either.
  MakeDb(dir.File("earlier-s.mdb"), 1);
  MakeDb(dir.File("earlier-t.mdb"), 1);
  OpenedPair state;
  ASSERT_TRUE(
      OpenDB(*DefaultFileSystem(), dir.File("earlier-s.mdb"), dir.File("earlier-t.mdb"), kConnect, &state)
          .ok());

  Status s = OpenDB(*DefaultFileSystem(), path(c.source), path(c.target), kConnect, &state);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(path(c.named)), std::string::npos) << s.message();
  EXPECT_NE(s.message().find(c.why), std::string::npos) << s.message();
  EXPECT_NE(s.message().find(c.role), std::string::npos) << s.message();
  EXPECT_EQ(s.message().find(kPassword), std::string::npos) << s.message();
  ExpectNothingOpen(state);
  if (!c.target.empty()) {
    EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(BackupFileName(path(c.target), 1)));
    EXPECT_FALSE(Exists(BackupFileName(path(c.target), 2)));
  }
  if (c.target == "nowhere.mdb") {
    EXPECT_FALSE(Exists(path(c.target)));
  }
}

// Something that takes the backup number 1 of the target at `target`.
struct TakenNumberCase {
  const char* name;
  std::function<void(const std::string& target)> take_001;
};

// The backup goes to number 2, and nothing is written through what holds number 1.
inline void ExpectBackupSkipsTheTakenNumber(const TakenNumberCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 2);
  c.take_001(target);
  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(state.backupFile, target + ".002");
  EXPECT_EQ(Rows(target + ".002"), 2);
  EXPECT_FALSE(Exists(target + ".elsewhere"));  // nothing was written through a link
}

}  // namespace cimport::run::opening_test

// Names the engine could read as something else than a file. Windows allows no ':' in a file's name, so
// there these names cannot be files at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/engine.h"
#include "testing/temp_dir.h"

namespace cimport::db {
namespace {

using cimport::testing::TempDir;

TEST(Engine, APathThatLooksLikeAURIOrAMemoryDatabaseIsTheFileOfThatName) {
  TempDir dir;
  for (const char* name : {"file:t.db", ":memory:", "t.db"}) {
    auto db = CreateSqliteDatabase(dir.File(name));
    ASSERT_TRUE(db.ok()) << name;
    ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT)").ok());
  }
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* name : {"file:t.db", ":memory:"}) {
    auto db = OpenDatabase(*DefaultFileSystem(), name, false, false, "");
    ASSERT_TRUE(db.ok()) << name << ": " << db.status().message();
    EXPECT_TRUE((*db)->Execute("INSERT INTO t VALUES ('written')").ok()) << name;
    (void)(*db)->Close();
  }
  std::filesystem::current_path(cwd);
  for (auto [name, rows] : {std::pair{"file:t.db", 1L}, {":memory:", 1L}, {"t.db", 0L}}) {
    auto db = OpenDatabase(*DefaultFileSystem(), dir.File(name), false, true, "");
    ASSERT_TRUE(db.ok()) << name;
    EXPECT_EQ(*(*db)->CountRows("Select * from t"), rows) << name;
  }
}

}  // namespace
}  // namespace cimport::db

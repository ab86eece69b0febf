// The names of the files a run makes beside the databases, which other programs and people read.
#include "run/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace cimport::run {
namespace {

// The kept folder's name ends in a slash and is empty for an empty backup, so a caller can append
// to it directly; the audit lock keeps the target's folder and drops its file name.
TEST(FileNames, AreTheOnesOtherProgramsRead) {
  const std::string target = "D:\\data\\complain.mdb";
  const std::string backup = BackupFileName(target, 7);
  EXPECT_EQ(backup, target + ".007");
  EXPECT_EQ(ManifestFileName(backup), target + ".007.manifest");
  EXPECT_EQ(ReplacedFilesFolder(backup), target + ".007.replaced/");
  EXPECT_EQ(ReplacedFilesFolder(""), "") << "no backup, no kept folder";
  EXPECT_EQ(AuditLockFile("/srv/src/complain.mdb"), "/srv/src/Import.Aud.lock");
  EXPECT_EQ(std::string(kAuditFileName), "Import.Aud");
}

// Exactly three digits after a non-empty file name pass here: ".01", ".0a1" and a bare "/d/.001"
// give empty.
TEST(FileNames, TargetOfBackupUndoesBackupFileName) {
  const struct {
    const char* backup;
    const char* target;  // empty: not a backup's name
  } cases[] = {
      {"/d/complain.mdb.001", "/d/complain.mdb"},
      {"/d/complain.mdb.000", "/d/complain.mdb"},
      {"/d/complain.mdb.01", ""},
      {"/d/complain.mdb.0a1", ""},
      {"/d/complain.mdb.001.manifest", ""},
      {"/d/.001", ""},
      {".001", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup);
    EXPECT_EQ(TargetOfBackup(c.backup), c.target);
  }
  // 1000 no longer fits three digits, yet its name must still lead back to the target.
  for (int count : {1, 42, 999, 1000})
    EXPECT_EQ(TargetOfBackup(BackupFileName("/d/t.mdb", count)), "/d/t.mdb");
}

}  // namespace
}  // namespace cimport::run

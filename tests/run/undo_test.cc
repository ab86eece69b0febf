#include "run/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/open_db.h"
#include "run/driver.h"
#include "run/manifest.h"
#include "run/undo_test_util.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run::undo_test {
namespace {

using db::Value;
using testing::ScriptedOperator;
namespace stdfs = std::filesystem;

TEST(UndoTest, PutsTheTargetBackFilesIncludedAndCanItselfBeUndone) {
  struct Case {
    const char* what;
    std::function<void(UndoScene&)> setup;
    RunOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"a completed run, which added, updated, copied and replaced", [](UndoScene&) {},
       RunOutcome::kCompleted},
      {"a run that failed after copying documents",
       [](UndoScene& s) { stdfs::remove_all(s.sample.target_folder + "/Photos"); }, RunOutcome::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    c.setup(s);
    const auto before = TargetFiles(s.sample.target_folder);
    const std::string backup = s.ImportedBackup(c.outcome);
    const auto after_run = TargetFiles(s.sample.target_folder);
    ASSERT_NE(after_run, before);
    const std::string audit = testing::ReadFile(s.sample.source_folder + "/Import.Aud");

    Status undone = s.Undo(backup);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
    EXPECT_EQ(testing::ReadFile(s.sample.source_folder + "/Import.Aud"), audit)
        << "the audit file got nothing";
    // The target as it stood was kept first; undoing the undo brings the run's result back.
    ASSERT_EQ(s.report.kept_backup, db::BackupFileName(s.sample.target_path, 2));
    const std::string kept = s.report.kept_backup;
    undone = s.Undo(kept);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), after_run);
  }
}

TEST(UndoTest, RefusesAndChangesNothingWhenTheTargetOrItsFilesChangedSince) {
  ExpectRefusedWithNothingChanged({
      {"a row written to the target since",
       [](UndoScene& s, const std::string&) {
         s.Execute(s.sample.target_path,
                   "UPDATE complain SET Compstatus = 'SHUT' WHERE compRef = 'F0000001'");
       },
       "was changed after the last run by something else"},
      {"a copied document changed since",
       [](UndoScene& s, const std::string&) {
         testing::WriteFile(s.sample.target_folder + "/ScanDocs/FD000001.pdf", "someone's edit");
       },
       "ScanDocs/FD000001.pdf was changed after the run left it"},
      {"a kept file removed since",
       [](UndoScene&, const std::string& backup) {
         stdfs::remove(ReplacedFilesFolder(backup) + "Notes/F0000001.---");
       },
       "was removed after the run left it"},
      {"a run holding the target",
       [](UndoScene& s, const std::string&) {
         auto lock = s.fs.LockFile(db::DatabaseLockFile(s.sample.target_path));
         ASSERT_TRUE(lock.ok());
         s.held = std::move(*lock);
       },
       "another import is under way"},
      {"a manifest of another target",
       [](UndoScene&, const std::string& backup) {
         std::string text = testing::ReadFile(ManifestFileName(backup));
         text.replace(text.find("target\tcomplain.mdb"), 19, "target\tother.mdb");
         testing::WriteFile(ManifestFileName(backup), text);
       },
       "its manifest is of the target other.mdb"},
  });
}

TEST(UndoTest, AKilledRunsManifestNeedsForceAndIsRightUpToWhereItStopped) {
  UndoScene s;
  const auto before = TargetFiles(s.sample.target_folder);
  const std::string backup = s.ImportedBackup();
  // As a killed run leaves it: every file recorded, no ending.
  std::string text = testing::ReadFile(ManifestFileName(backup));
  text.erase(text.rfind("end\t"));
  testing::WriteFile(ManifestFileName(backup), text);

  Status undone = s.Undo(backup);
  ASSERT_FALSE(undone.ok());
  EXPECT_NE(undone.message().find("--force"), std::string::npos) << undone.message();
  undone = s.Undo(backup, /*force=*/true);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
}

TEST(UndoTest, AnUndoStoppedPartWayIsItselfUndoneWithoutForce) {
  // The second file the undo moves cannot be moved.
  class FailingMoves : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    Status MoveBeneath(const Beneath& from, const Beneath& to) override {
      if (++moves == 2) return Status::IOError("cannot move " + from.Path() + ": the disk is full");
      return base().MoveBeneath(from, to);
    }
    int moves = 0;
  };
  UndoScene s;
  const std::string backup = s.ImportedBackup();
  const auto after_run = TargetFiles(s.sample.target_folder);
  FailingMoves failing(s.fs);
  Status undone =
      UndoImport(failing, backup, {}, testing::Connect(UndoScene::kConnect), s.clock, s.format, &s.report);
  ASSERT_FALSE(undone.ok());
  EXPECT_NE(undone.message().find("--undo " + s.report.kept_backup), std::string::npos) << undone.message();

  const std::string kept = s.report.kept_backup;
  undone = s.Undo(kept);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(TargetFiles(s.sample.target_folder), after_run);
}

TEST(UndoTest, ListsTheBackupsWithTheRunsThatFollowed) {
  UndoScene s;
  const std::string first = s.ImportedBackup();
  s.op.target_account = "O'Brien's New Bakery";
  s.op.check_for_updates = false;
  const std::string second = s.ImportedBackup();
  // A backup made by hand, with no manifest.
  ASSERT_TRUE(s.fs.CopyFile(s.sample.target_path, db::BackupFileName(s.sample.target_path, 3)).ok());

  std::vector<BackupInfo> backups;
  Status listed = ListBackups(s.fs, s.sample.target_path, s.format, &backups);
  ASSERT_TRUE(listed.ok()) << listed.message();
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0].path, first);
  EXPECT_EQ(backups[1].path, second);
  for (int i : {0, 1}) {
    EXPECT_TRUE(backups[i].has_manifest && backups[i].finished);
    ASSERT_EQ(backups[i].runs.size(), 1u);
    EXPECT_EQ(backups[i].runs[0].from, "ACME Foods");
    EXPECT_EQ(backups[i].runs[0].user, "ADMIN");
  }
  EXPECT_EQ(backups[0].runs[0].to, "acme foods");
  EXPECT_EQ(backups[1].runs[0].to, "O'Brien's New Bakery");
  EXPECT_FALSE(backups[2].has_manifest);
  EXPECT_FALSE(backups[2].made.empty());
}

// Names every host's file system holds (control characters are in undo_posix_test.cc): DEL, percents, and
// what reads as an escape.
TEST(ManifestTest, NamesWithDeletesAndPercentsComeBackAsWritten) {
  ExpectNamesComeBackAsWritten({"a\177b c%41 d%", "%7F%25"});
}

}  // namespace
}  // namespace cimport::run::undo_test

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
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run {
namespace {

using db::Value;
using testing::ScriptedOperator;
namespace stdfs = std::filesystem;

// The target's database and the files beside it that a user sees: every file below the target's folder but
// the backups, their manifests and their kept files.
std::map<std::string, std::string> TargetFiles(const std::string& folder) {
  return testing::Snapshot(folder, "complain.mdb.");
}

class UndoScene : public testing::SampleScene {
 public:
  UndoScene() {
    op.source_account = "ACME Foods";
    op.target_account = "acme foods";
    op.check_for_updates = true;
    op.import_user = "ADMIN";
  }

  // An import expected to end as `expected`; the backup its opening made.
  std::string ImportedBackup(RunOutcome expected = RunOutcome::kCompleted) {
    std::string backup;
    EXPECT_EQ(Import(&backup), expected);
    return backup;
  }

  Status Undo(const std::string& backup, bool force = false) {
    return UndoImport(fs, backup, {force}, testing::Connect(kConnect), clock, format, &report);
  }

  UndoReport report;
  std::unique_ptr<FileLock> held;  // a lock another run would hold
};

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
  struct Case {
    const char* what;
    std::function<void(UndoScene&, const std::string& backup)> change;
    std::string why;  // in the refusal
  };
  const std::vector<Case> cases = {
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
      {"a link planted at the backup's name",
       [](UndoScene& s, const std::string& backup) {
         stdfs::remove(backup);
         stdfs::create_symlink(s.sample.source_path, backup);
       },
       "is not an ordinary file"},
      {"a manifest of another target",
       [](UndoScene&, const std::string& backup) {
         std::string text = testing::ReadFile(ManifestFileName(backup));
         text.replace(text.find("target\tcomplain.mdb"), 19, "target\tother.mdb");
         testing::WriteFile(ManifestFileName(backup), text);
       },
       "its manifest is of the target other.mdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    c.change(s, backup);
    const auto before = testing::Snapshot(s.sample.target_folder);
    Status undone = s.Undo(backup);
    EXPECT_FALSE(undone.ok());
    EXPECT_NE(undone.message().find(c.why), std::string::npos) << undone.message();
    EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
    EXPECT_EQ(testing::Snapshot(s.sample.target_folder), before);
  }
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

TEST(ManifestTest, NamesWithTabsLineEndsAndPercentsComeBackAsWritten) {
  testing::TempDir dir;
  FileSystem& fs = *DefaultFileSystem();
  const std::string folder = dir.path() + "/";
  const std::string odd = "a\tb\nc%41 d\r";
  testing::WriteFile(folder + odd, "x");
  testing::WriteFile(dir.File("tgt"), "db");
  {
    ManifestWriter w(fs, dir.File("tgt.001"), dir.File("tgt"), folder);
    ASSERT_TRUE(w.Begin({"when", "from\tx", "to", "user"}).ok());
    ASSERT_TRUE(w.Created({folder, odd}).ok());
    ASSERT_TRUE(w.Removed({folder, odd}).ok());
    ASSERT_TRUE(w.End().ok());
  }
  Manifest m;
  Status read = ReadManifest(fs, ManifestFileName(dir.File("tgt.001")), &m);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(m.target_name, "tgt");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].from, "from\tx");
  ASSERT_EQ(m.ops.size(), 2u);
  EXPECT_EQ(m.ops[0].path, odd);
  EXPECT_EQ(m.ops[0].stat.size, 1u);
  EXPECT_EQ(m.ops[1].kind, ManifestOp::Kind::kRemoved);
  ASSERT_TRUE(m.end.has_value());
  EXPECT_EQ(m.end->size, 2u);
  // A file that does not begin as a manifest is refused.
  testing::WriteFile(dir.File("other"), "hello\n");
  EXPECT_FALSE(ReadManifest(fs, dir.File("other"), &m).ok());
}

}  // namespace
}  // namespace cimport::run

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
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run {
namespace {

using db::Value;
using testing::ScriptedOperator;
namespace stdfs = std::filesystem;

constexpr char kConnect[] = ";PWD=zurdel4";

// The target's database and the files beside it that a user sees: every file below the target's folder but
// the backups, their manifests and their kept files.
std::map<std::string, std::string> TargetFiles(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    const std::string rel = stdfs::relative(entry.path(), folder).string();
    if (rel.find("complain.mdb.") == 0) continue;
    out[rel] = entry.is_regular_file() ? testing::ReadFile(entry.path().string()) : "folder";
  }
  return out;
}

// Every entry below `folder`, backups included.
std::map<std::string, std::string> AllFiles(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    out[entry.path().string()] =
        entry.is_regular_file() ? testing::ReadFile(entry.path().string()) : "folder";
  return out;
}

class UndoScene {
 public:
  UndoScene() {
    Status s = sample::GenerateSampleDatabases(fs, testing::SmallSampleOptions(dir.File("out")), &sample);
    EXPECT_TRUE(s.ok()) << s.message();
    op.source_account = "ACME Foods";
    op.target_account = "acme foods";
    op.check_for_updates = true;
    op.import_user = "ADMIN";
  }

  // An import as the command line makes it: opened (and backed up), run, closed. The backup it made.
  std::string Import(RunOutcome expected = RunOutcome::kCompleted) {
    db::OpenedDatabases opened;
    Status s = db::OpenDB(fs, sample.source_path, sample.target_path, kConnect, &opened);
    EXPECT_TRUE(s.ok()) << s.message();
    const std::string backup = opened.backupFile;
    op.answers = {true, true};
    EXPECT_EQ(cmdImport(OpenedForRun(opened), op, {&fs, &clock, &format}), expected);
    EXPECT_TRUE(opened.Close().ok());
    return backup;
  }

  Status Undo(const std::string& backup, bool force = false) {
    return UndoImport(fs, backup, {force}, kConnect, clock, format, &report);
  }

  void Execute(const std::string& path, const std::string& sql) {
    auto db = db::OpenDatabase(fs, path, false, false, kConnect);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE((*db)->Execute(sql).ok()) << sql;
    ASSERT_TRUE((*db)->Close().ok());
  }

  FileSystem& fs = *DefaultFileSystem();
  testing::TempDir dir;
  sample::SampleResult sample;
  ScriptedOperator op;
  testing::FixedClock clock;
  testing::FixedFormat format;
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
    const std::string backup = s.Import(c.outcome);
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
    const std::string backup = s.Import();
    c.change(s, backup);
    const auto before = AllFiles(s.sample.target_folder);
    Status undone = s.Undo(backup);
    EXPECT_FALSE(undone.ok());
    EXPECT_NE(undone.message().find(c.why), std::string::npos) << undone.message();
    EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
    EXPECT_EQ(AllFiles(s.sample.target_folder), before);
  }
}

TEST(UndoTest, AKilledRunsManifestNeedsForceAndIsRightUpToWhereItStopped) {
  UndoScene s;
  const auto before = TargetFiles(s.sample.target_folder);
  const std::string backup = s.Import();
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

TEST(UndoTest, ListsTheBackupsWithTheRunsThatFollowed) {
  UndoScene s;
  const std::string first = s.Import();
  s.op.target_account = "O'Brien's New Bakery";
  s.op.check_for_updates = false;
  const std::string second = s.Import();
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

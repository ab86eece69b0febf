#include "run/undo.h"
#include "run/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/engine.h"
#include "run/driver.h"
#include "run/faulty_file_system.h"
#include "run/manifest.h"
#include "run/opening.h"
#include "run/undo_test_util.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/path.h"

namespace cimport::run::undo_test {
namespace {

using db::Value;
using testing::ScriptedOperator;
namespace stdfs = std::filesystem;

// A file that takes no more appends once `*full` is true, as on a disk that has filled up.
class FillingFile final : public WritableFileWrapper {
 public:
  FillingFile(std::unique_ptr<WritableFile> file, const bool* full)
      : WritableFileWrapper(std::move(file)), full_(full) {}
  Status Append(std::string_view data) override {
    return *full_ ? Status::IOError("the disk is full") : WritableFileWrapper::Append(data);
  }

 private:
  const bool* full_;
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
    const std::string audit = testing::ReadFile(s.sample.source_folder + "/" + run::kAuditFileName);

    Status undone = s.Undo(backup);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
    EXPECT_EQ(testing::ReadFile(s.sample.source_folder + "/" + run::kAuditFileName), audit)
        << "the audit file got nothing";
    // The target as it stood was kept first; undoing the undo brings the run's result back.
    ASSERT_EQ(s.report.kept_backup, run::BackupFileName(s.sample.target_path, 2));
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
         auto lock = s.fs.LockFileItself(s.sample.target_path);
         ASSERT_TRUE(lock.ok());
         s.held = std::move(*lock);
       },
       "another import is under way"},
      {"a manifest of another target",
       [](UndoScene&, const std::string& backup) {
         std::string text = testing::ReadFile(ManifestFileName(backup));
         for (std::size_t at; (at = text.find("complain.mdb")) != std::string::npos;)
           text.replace(at, 12, "other.mdb");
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

// A run killed while a file was under way ends its manifest with the line written before the file was
// created: an undo with --force takes away what has that name, if it is a file, below its own kept folder. A
// line that others follow names a file the run finished (and recorded) or never made, and a file found there
// is left alone.
TEST(UndoTest, TheFileAKilledRunHadUnderWayIsTakenAwayIfItIsThere) {
  constexpr char kName[] = "ScanDocs/under way.pdf";
  struct Case {
    const char* what;
    bool killed;       // the line ends the manifest, which has no ending
    const char* left;  // what the target's folder has at the name after the run: a file's bytes, "/" for a
                       // folder, null for nothing
    bool taken_away;   // the undo takes it away
  };
  const std::vector<Case> cases = {
      {"killed, the file half written", true, "half", true},
      {"killed, the file created empty", true, "", true},
      {"killed before the file was created", true, nullptr, false},
      {"killed, a folder at the name", true, "/", false},
      {"a line after it, a file at the name", false, "theirs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    const auto before = TargetFiles(s.sample.target_folder);
    const std::string backup = s.ImportedBackup();
    std::string text = testing::ReadFile(ManifestFileName(backup));
    const std::size_t end = text.rfind("end\t");
    ASSERT_NE(end, std::string::npos);
    const std::string line = CreatingLine(kName) + "\n";
    text = c.killed ? text.substr(0, end) + line : text.substr(0, end) + line + text.substr(end);
    testing::WriteFile(ManifestFileName(backup), text);
    const std::string path = s.sample.target_folder + "/" + kName;
    if (c.left != nullptr && std::string(c.left) == "/") {
      stdfs::create_directory(path);
    } else if (c.left != nullptr) {
      testing::WriteFile(path, c.left);
    }
    auto expected = before;
    if (c.left != nullptr && !c.taken_away) expected[kName] = std::string(c.left) == "/" ? "folder" : c.left;

    Status undone = s.Undo(backup, /*force=*/c.killed);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), expected);
    const std::string kept = s.report.kept_backup + ".replaced/" + kName;
    EXPECT_EQ(stdfs::exists(kept), c.taken_away) << kept;
    if (c.taken_away) {
      EXPECT_EQ(testing::ReadFile(kept), c.left);
    }
  }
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

// When the record of an undo that stopped part way cannot be closed either, the message says the undo of it
// needs --force, and with it that undo puts the target back.
TEST(UndoTest, AnUndoStoppedPartWayWhoseRecordCannotBeClosedSaysForce) {
  // The second file the undo moves cannot be moved, and from then on its manifest takes no line.
  class FailingMovesAndRecord : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    Status MoveBeneath(const Beneath& from, const Beneath& to) override {
      if (++moves == 2) {
        full = true;
        return Status::IOError("cannot move " + from.Path() + ": the disk is full");
      }
      return base().MoveBeneath(from, to);
    }
    Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
      Result<std::unique_ptr<WritableFile>> file = base().AppendableFile(path);
      if (!file.ok()) return file;
      return std::unique_ptr<WritableFile>(new FillingFile(std::move(*file), &full));
    }
    int moves = 0;
    bool full = false;
  };
  UndoScene s;
  const std::string backup = s.ImportedBackup();
  const auto after_run = TargetFiles(s.sample.target_folder);
  FailingMovesAndRecord failing(s.fs);
  Status undone =
      UndoImport(failing, backup, {}, testing::Connect(UndoScene::kConnect), s.clock, s.format, &s.report);
  ASSERT_FALSE(undone.ok());
  const std::string kept = s.report.kept_backup;
  EXPECT_NE(undone.message().find("could not be closed"), std::string::npos) << undone.message();
  EXPECT_NE(undone.message().find("--undo " + kept + " --force"), std::string::npos) << undone.message();

  EXPECT_FALSE(s.Undo(kept).ok()) << "an unclosed record is refused without --force";
  undone = s.Undo(kept, /*force=*/true);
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
  ASSERT_TRUE(s.fs.CopyFile(s.sample.target_path, run::BackupFileName(s.sample.target_path, 3)).ok());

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

// The fields of a manifest line that records the file `name` below the target's folder as it stands now, as a
// run that left it so would have recorded it.
std::string AsItStands(UndoScene& s, const std::string& name) {
  FileStat st;
  EXPECT_TRUE(s.fs.StatFile(s.sample.target_folder + "/" + name, &st).ok());
  EXPECT_TRUE(st.exists) << name;
  return "\t" + std::to_string(st.id.device) + "\t" + std::to_string(st.id.inode) + "\t" +
         std::to_string(st.size) + "\t" + std::to_string(st.modified_ns);
}

// Someone who can write the target's folder replaces the manifest of an import with one whose lines name the
// database, its backup, manifest, journal or locks, a name that a C string cuts short, or one that climbs
// out, each with the identity, size and time of the file it reaches, as a run would have recorded them. The
// undo refuses it whole, naming the line, before anything moves.
TEST(UndoTest, RefusesAForgedManifestNamingTheLineAndMovesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> plant;                             // files the forger puts beside the target
    std::function<std::vector<std::string>(UndoScene&)> lines;  // after the run's
    int line;
    std::string shown;
  };
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"the target moved away and another file created in its place",
       {"ghost"},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"moved\tcomplain.mdb\tghost" + AsItStands(s, "ghost"),
                 "created\tcomplain.mdb" + AsItStands(s, "complain.mdb")};
       },
       4,
       "complain.mdb is the target database itself"},
      {"a name that the target ends at NUL, written %00",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.mdb%00ghost" + AsItStands(s, "complain.mdb")};
       },
       4,
       "complain.mdb%00ghost holds a NUL character"},
      {"the same with a raw NUL",
       {},
       [nul](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.mdb" + nul + "ghost" + AsItStands(s, "complain.mdb")};
       },
       4,
       "complain.mdb%00ghost holds a NUL character"},
      {"a copied document behind a NUL, after a line that is right",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tScanDocs/FD000002.pdf" + AsItStands(s, "ScanDocs/FD000002.pdf"),
                 "created\tScanDocs/FD000001.pdf%00.pdf" + AsItStands(s, "ScanDocs/FD000001.pdf")};
       },
       5,
       "ScanDocs/FD000001.pdf%00.pdf holds a NUL character"},
      {"the backup",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.mdb.001" + AsItStands(s, "complain.mdb.001")};
       },
       4,
       "complain.mdb.001 is a backup of the target"},
      {"the manifest",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"moved\tScanDocs/FD000001.pdf\tcomplain.mdb.001.manifest" +
                 AsItStands(s, "complain.mdb.001.manifest")};
       },
       4,
       "complain.mdb.001.manifest is a backup's manifest"},
      {"the journal",
       {"complain.mdb-journal"},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.mdb-journal" + AsItStands(s, "complain.mdb-journal")};
       },
       4,
       "complain.mdb-journal is the target's journal"},
      {"the Jet lock file",
       {"complain.ldb"},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.ldb" + AsItStands(s, "complain.ldb")};
       },
       4,
       "complain.ldb is the target's lock file"},
      {"the newer Jet lock file",
       {"complain.laccdb"},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tcomplain.laccdb" + AsItStands(s, "complain.laccdb")};
       },
       4,
       "complain.laccdb is the target's lock file"},
      {"the target reached by '..' from a document folder",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\tScanDocs/../complain.mdb" + AsItStands(s, "complain.mdb")};
       },
       4,
       "ScanDocs/../complain.mdb has a \"..\" component"},
      {"the source database, out of the target's folder",
       {},
       [](UndoScene& s) -> std::vector<std::string> {
         return {"created\t../source/complain.mdb" + AsItStands(s, "../source/complain.mdb")};
       },
       4,
       "../source/complain.mdb has a \"..\" component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    for (const std::string& name : c.plant) testing::WriteFile(s.sample.target_folder + "/" + name, name);
    testing::WriteFile(ManifestFileName(backup), ManifestText(c.lines(s)));
    const auto before = testing::Snapshot(s.dir.path());

    // With --force, as a forger who writes no ending would have it undone.
    Status undone = s.Undo(backup, /*force=*/true);
    EXPECT_FALSE(undone.ok()) << ::testing::PrintToString(s.report.lines);
    EXPECT_NE(undone.message().find("refused at line " + std::to_string(c.line) + ": the name " + c.shown),
              std::string::npos)
        << undone.message();
    EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
    EXPECT_EQ(testing::Snapshot(s.dir.path()), before);
  }
}

// A manifest no run wrote that sends two files to one place: two moved from one place, or one put back where
// a file the runs created is taken away to (below the kept folder of the backup the undo makes, whose number
// anyone can foresee). Refused before anything moves, not found out when the second cannot go.
TEST(UndoTest, RefusesAManifestThatSendsTwoFilesToOnePlace) {
  auto manifest = [](UndoScene& s, const std::string& backup, std::vector<std::string> lines) {
    FileFingerprint target;
    ASSERT_TRUE(s.fs.Fingerprint(s.sample.target_path, &target).ok());
    lines.push_back("end\t" + std::to_string(target.id.device) + "\t" + std::to_string(target.id.inode) +
                    "\t" + std::to_string(target.size) + "\t" + target.sha256);
    testing::WriteFile(ManifestFileName(backup), ManifestText(lines));
  };
  ExpectRefusedWithNothingChanged({
      {"two files moved from one place",
       [&](UndoScene& s, const std::string& backup) {
         const std::string kept = "complain.mdb.001.replaced/Notes/F0000001.---";
         manifest(s, backup,
                  {"moved\tNotes/gone.---\t" + kept + AsItStands(s, kept),
                   "moved\tNotes/gone.---\tScanDocs/FD000001.pdf" + AsItStands(s, "ScanDocs/FD000001.pdf")});
       },
       "and another file would go to"},
      {"a file put back where a created one is taken away to",
       [&](UndoScene& s, const std::string& backup) {
         manifest(s, backup,
                  {"created\tScanDocs/FD000002.pdf" + AsItStands(s, "ScanDocs/FD000002.pdf"),
                   "moved\tcomplain.mdb.002.replaced/ScanDocs/FD000002.pdf\tScanDocs/FD000001.pdf" +
                       AsItStands(s, "ScanDocs/FD000001.pdf")});
       },
       "and another file would go to"},
  });
}

// What every line of a manifest may name: what an import makes, below the document folders or a backup's kept
// folder, and nothing else.
TEST(ManifestTest, ALineNamingAnythingButWhatAnImportMakesIsRefusedNamingIt) {
  ExpectReadOrRefusedAtTheLine({
      {"a copied document", CreatedLine("ScanDocs/FD000001.pdf"), ""},
      {"a photo below a folder of its own", CreatedLine("Photos/2026/FP000001.jpg"), ""},
      {"a document that bears the target's name", CreatedLine("Notes/complain.mdb"), ""},
      {"a replaced file kept beside the backup",
       MovedLine("Notes/F0000001.---", "complain.mdb.001.replaced/Notes/F0000001.---"), ""},
      {"a second version kept",
       MovedLine("Notes/F0000001.---", "complain.mdb.001.replaced/Notes/F0000001.---.~2~"), ""},
      {"a kept file an undo took away below its own kept folder",
       MovedLine("complain.mdb.001.replaced/ScanDocs/a.pdf",
                 "complain.mdb.002.replaced/complain.mdb.001.replaced/ScanDocs/a.pdf"),
       ""},
      {"a copy taken back", RemovedLine("Photos/FP000001.jpg"), ""},
      {"a percent", CreatedLine("ScanDocs/a%25b.pdf"), ""},
      {"a file under way", CreatingLine("Photos/FP000001.jpg"), ""},

      {"the target", CreatedLine("complain.mdb"), "complain.mdb", "is the target database itself"},
      {"the target, moved to", MovedLine("ScanDocs/a.pdf", "complain.mdb"), "complain.mdb",
       "is the target database itself"},
      {"the target, removed", RemovedLine("complain.mdb"), "complain.mdb", "is the target database itself"},
      {"the target, under way", CreatingLine("complain.mdb"), "complain.mdb",
       "is the target database itself"},
      {"a climb out, under way", CreatingLine("ScanDocs/../../x"), "ScanDocs/../../x",
       "has a \"..\" component"},
      {"a kept folder, under way", CreatingLine("complain.mdb.001.replaced"), "complain.mdb.001.replaced",
       "is a backup's kept folder"},
      {"a tab, under way", CreatingLine("ScanDocs/a%09b.pdf"), "ScanDocs/a%09b.pdf",
       "holds a control character"},
      {"the journal", CreatedLine("complain.mdb-journal"), "complain.mdb-journal", "is the target's journal"},
      {"the write-ahead log", CreatedLine("complain.mdb-wal"), "complain.mdb-wal", "is the target's journal"},
      {"the run's lock", CreatedLine("complain.mdb.lock"), "complain.mdb.lock", "is the target's lock file"},
      {"the Jet lock", CreatedLine("complain.ldb"), "complain.ldb", "is the target's lock file"},
      {"the newer Jet lock", CreatedLine("complain.laccdb"), "complain.laccdb", "is the target's lock file"},
      {"a backup", CreatedLine("complain.mdb.001"), "complain.mdb.001", "is a backup of the target"},
      {"another backup", MovedLine("ScanDocs/a.pdf", "complain.mdb.000"), "complain.mdb.000",
       "is a backup of the target"},
      {"a manifest", CreatedLine("complain.mdb.001.manifest"), "complain.mdb.001.manifest",
       "is a backup's manifest"},
      {"a kept folder", CreatedLine("complain.mdb.001.replaced"), "complain.mdb.001.replaced",
       "is a backup's kept folder"},
      {"a backup being put back", CreatedLine("complain.mdb.001.restoring"), "complain.mdb.001.restoring",
       "is a backup being put back"},
      {"any other file beside the target", CreatedLine("ghost"), "ghost",
       "is not below the target's ScanDocs, Photos or Notes folder"},
      {"another folder", CreatedLine("Letters/a.doc"), "Letters/a.doc",
       "is not below the target's ScanDocs, Photos or Notes folder"},
      {"another target's kept folder", CreatedLine("other.mdb.001.replaced/ScanDocs/a.pdf"),
       "other.mdb.001.replaced/ScanDocs/a.pdf", "is not below"},
      {"a kept folder without a backup's number", CreatedLine("complain.mdb.01.replaced/ScanDocs/a.pdf"),
       "complain.mdb.01.replaced/ScanDocs/a.pdf", "is not below"},
      {"a kept folder with nothing below its document folder",
       CreatedLine("complain.mdb.001.replaced/ScanDocs"), "complain.mdb.001.replaced/ScanDocs",
       "is a folder, not a file below it"},
      {"a document folder itself", MovedLine("Photos", "Notes/x"), "Photos",
       "is a folder, not a file below it"},
      {"a climb to the target", CreatedLine("ScanDocs/../complain.mdb"), "ScanDocs/../complain.mdb",
       "has a \"..\" component"},
      {"a climb out", MovedLine("Notes/F0000001.---", "../outside"), "../outside", "has a \"..\" component"},
      {"a dot", CreatedLine("./ScanDocs/a.pdf"), "./ScanDocs/a.pdf", "has a \".\" component"},
      {"an absolute name", CreatedLine("/etc/passwd"), "/etc/passwd", "is absolute"},
      {"an empty component", CreatedLine("ScanDocs//a.pdf"), "ScanDocs//a.pdf", "has an empty component"},
      {"a closing slash", CreatedLine("ScanDocs/a.pdf/"), "ScanDocs/a.pdf/", "has an empty component"},
      {"a backslash", CreatedLine("ScanDocs\\..\\complain.mdb"), "ScanDocs\\..\\complain.mdb",
       "holds a '\\'"},
      {"a NUL, written %00", CreatedLine("complain.mdb%00ghost"), "complain.mdb%00ghost",
       "holds a NUL character"},
      {"a raw NUL", CreatedLine(std::string("ScanDocs/a.pdf\0x", 16)), "ScanDocs/a.pdf%00x",
       "holds a NUL character"},
      {"a tab", CreatedLine("ScanDocs/a%09b.pdf"), "ScanDocs/a%09b.pdf", "holds a control character"},
      {"a line end", MovedLine("ScanDocs/a.pdf", "ScanDocs/a%0Ab.pdf"), "ScanDocs/a%0Ab.pdf",
       "holds a control character"},
      {"an escape", CreatedLine("Notes/%1B[2Ja"), "Notes/%1B[2Ja", "holds a control character"},
      {"a component no file name can be", MovedLine("Notes/a", "Notes/" + std::string(256, 'x') + "/a"),
       "Notes/" + std::string(256, 'x') + "/a", "has a component longer than a file name can be"},
      {"a component as long as a file name can be", CreatedLine("Notes/" + std::string(255, 'x')), ""},
  });
}

// A file about to be created stays recorded as under way until a later line names it (its finishing line,
// or one that shows it was not made) or the run ends: the lines that finish files go out in batches, so a
// killed run may leave several files under way, not only its last.
TEST(ManifestTest, AFileUnderWayIsKeptUntilALineNamesItOrItsRunEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> under_way;  // the paths left as kCreating, in order
  };
  const std::vector<Case> cases = {
      {"the last line", {CreatedLine("ScanDocs/a"), CreatingLine("ScanDocs/b")}, {"ScanDocs/b"}},
      {"two, their finishing lines lost",
       {CreatingLine("ScanDocs/a"), CreatingLine("ScanDocs/b")},
       {"ScanDocs/a", "ScanDocs/b"}},
      {"one finished, one not",
       {CreatingLine("ScanDocs/a"), CreatingLine("ScanDocs/b"), CreatedLine("ScanDocs/a")},
       {"ScanDocs/b"}},
      {"found taken and moved aside",
       {CreatingLine("Notes/n"), MovedLine("Notes/n", "complain.mdb.001.replaced/Notes/n"),
        CreatingLine("Photos/p")},
       {"Photos/p"}},
      {"found identical", {CreatingLine("ScanDocs/a"), "identical\tScanDocs/a\t1\t2\t3\t4"}, {}},
      {"taken back", {CreatingLine("ScanDocs/a"), RemovedLine("ScanDocs/a")}, {}},
      {"the run ended", {CreatingLine("ScanDocs/a"), CreatingLine("ScanDocs/b"), "end\t1\t2\t3\tab"}, {}},
      {"under way again after it ended",
       {CreatingLine("ScanDocs/a"), "end\t1\t2\t3\tab", "run\twhen\tfrom\tto\tuser",
        CreatingLine("ScanDocs/a")},
       {"ScanDocs/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::WriteFile(dir.File("m"), ManifestText(c.lines));
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), dir.File("m"), &m);
    ASSERT_TRUE(read.ok()) << read.message();
    std::vector<std::string> under_way;
    for (const ManifestOp& op : m.ops)
      if (op.kind == ManifestOp::Kind::kCreating) under_way.push_back(op.path);
    EXPECT_EQ(under_way, c.under_way);
    for (const ManifestOp& op : m.ops) EXPECT_FALSE(op.path.empty());
  }
}

TEST(ManifestTest, ATargetNameThatIsNoFileNameOrComesLateIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a name with a folder", ManifestText({CreatedLine("ScanDocs/a.pdf")}, "../complain.mdb"),
       "refused at line 2: the target's name ../complain.mdb is not a file name"},
      {"no name", ManifestText({CreatedLine("ScanDocs/a.pdf")}, ""), "refused at line 2"},
      {"a name with a NUL", ManifestText({CreatedLine("ScanDocs/a.pdf")}, "complain.mdb%00x"),
       "the target's name complain.mdb%00x is not a file name"},
      {"a run before the name",
       "complaint-import manifest 1\nrun\twhen\tfrom\tto\tuser\ntarget\tcomplain.mdb\n" +
           CreatedLine("ScanDocs/a.pdf") + "\n",
       "damaged at line 2"},
      {"a second name", ManifestText({"target\tother.mdb", CreatedLine("other.mdb.001.replaced/ScanDocs/a")}),
       "damaged at line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::WriteFile(dir.File("m"), c.text);
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), dir.File("m"), &m);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find(c.why), std::string::npos) << read.message();
    EXPECT_TRUE(m.target_name.empty() && m.ops.empty());
  }
}

// A manifest is refused by its size before it is read: one byte past the limit is refused naming the file and
// the limit; one at the limit is read (its last line, with no end, is one a run did not finish).
TEST(ManifestTest, AManifestLargerThanTheLimitIsRefusedByItsSize) {
  for (const std::uintmax_t size :
       {std::uintmax_t{kMaxManifestBytes}, std::uintmax_t{kMaxManifestBytes} + 1}) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    const std::string path = dir.File("m");
    testing::WriteFile(path, ManifestText({CreatedLine("ScanDocs/a.pdf")}));
    stdfs::resize_file(std::u8string(path.begin(), path.end()), size);  // sparse where the file system allows
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), path, &m);
    if (size == kMaxManifestBytes) {
      EXPECT_TRUE(read.ok()) << read.message();
      EXPECT_EQ(m.ops.size(), 1u);
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "The manifest " + path + " is larger than " +
                                  std::to_string(kMaxManifestBytes) +
                                  " bytes, more than any run writes: it is not read");
    EXPECT_TRUE(m.target_name.empty() && m.ops.empty());
  }
}

// The manifests real runs and undos write hold only what the reader takes: two runs after one opening, the
// second replacing a file the first copied, then the undo of both, which keeps that file below its own kept
// folder, and the undo of that undo.
TEST(UndoTest, TheManifestsRunsAndUndosWriteAreReadAndUndone) {
  UndoScene s;
  const auto before = TargetFiles(s.sample.target_folder);
  run::OpenedPair opened;
  ASSERT_TRUE(run::OpenDB(s.fs, s.sample.source_path, s.sample.target_path,
                          testing::Connect(UndoScene::kConnect), &opened)
                  .ok());
  const std::string backup = opened.backupFile;
  for (const char* document : {"first version", "second version"}) {
    testing::WriteFile(s.sample.source_folder + "/ScanDocs/FD000001.pdf", document);
    s.op.answers = {true, true};
    ASSERT_EQ(cmdImport(opened, s.op, {&s.fs, &s.clock, &s.format}), RunOutcome::kCompleted);
  }
  ASSERT_TRUE(opened.Close().ok());
  const auto after_runs = TargetFiles(s.sample.target_folder);

  Manifest m;
  Status read = ReadManifest(s.fs, ManifestFileName(backup), &m);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(m.runs.size(), 2u);
  const std::string kept_copy = BaseName(backup) + ".replaced/ScanDocs/FD000001.pdf";
  EXPECT_TRUE(std::any_of(m.ops.begin(), m.ops.end(), [&](const ManifestOp& op) {
    return op.kind == ManifestOp::Kind::kMoved && op.to == kept_copy;
  })) << "the second run kept the first one's copy";

  ASSERT_TRUE(s.Undo(backup).ok());
  EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
  const std::string undo = s.report.kept_backup;
  read = ReadManifest(s.fs, ManifestFileName(undo), &m);
  ASSERT_TRUE(read.ok()) << read.message();
  const std::string twice_kept = BaseName(undo) + ".replaced/" + kept_copy;
  EXPECT_TRUE(std::any_of(m.ops.begin(), m.ops.end(), [&](const ManifestOp& op) {
    return op.to == twice_kept;
  })) << "the undo took the first copy away below its own kept folder";

  Status undone = s.Undo(undo);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(TargetFiles(s.sample.target_folder), after_runs);
  read = ReadManifest(s.fs, ManifestFileName(s.report.kept_backup), &m);
  EXPECT_TRUE(read.ok()) << read.message();
}

// A copy the manifest cannot record is undone at once; when that fails too, the error says both, so that
// the file left in the target is not taken for one an undo would remove.
TEST(ManifestTest, ACopyThatCanBeNeitherRecordedNorUndoneSaysBoth) {
  // The manifest's file takes the line written before the copy's file is created, then refuses every line;
  // the undo of a copy fails.
  class FullOnceCreating final : public WritableFileWrapper {
   public:
    FullOnceCreating(std::unique_ptr<WritableFile> file, bool* full)
        : WritableFileWrapper(std::move(file)), full_(full) {}
    Status Append(std::string_view data) override {
      if (*full_) return Status::IOError("the disk is full");
      *full_ = data.substr(0, 9) == "creating\t";
      return WritableFileWrapper::Append(data);
    }

   private:
    bool* full_;
  };
  class Refusing final : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    bool refuse = false;
    Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
      Result<std::unique_ptr<WritableFile>> file = FileSystemWrapper::AppendableFile(path);
      if (!file.ok()) return file;
      return std::unique_ptr<WritableFile>(new FullOnceCreating(std::move(*file), &refuse));
    }
    Status UndoCopy(const PlacedFile&) override { return Status::IOError("cannot remove the copy"); }
  };
  testing::TempDir dir;
  const std::string src = dir.File("src/"), tgt = dir.File("tgt/");
  stdfs::create_directories(src + "ScanDocs");
  stdfs::create_directories(tgt + "ScanDocs");
  testing::WriteFile(src + "ScanDocs/a.pdf", "doc");
  testing::WriteFile(tgt + "tgt.db", "db");
  Refusing fs(*DefaultFileSystem());
  ManifestWriter w(fs, tgt + "tgt.db.001", tgt + "tgt.db", tgt);
  ASSERT_TRUE(w.Begin({"when", "from", "to", "user"}).ok());
  RecordingFileSystem recording(fs, w);
  PlacedFile placed;
  Status s = recording.CopyBeneath({src, "ScanDocs"}, {tgt, "ScanDocs"},
                                   {tgt, "tgt.db.001.replaced/ScanDocs"}, "a.pdf", &placed);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("the disk is full"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("could not be undone either (cannot remove the copy)"), std::string::npos)
      << s.message();
}

// Imports one after another, undone newest first: each undo puts the target back from a copy, another file
// with the same bytes, and the undo of the import before it takes that as the target the import left. The
// same when the first undo was killed once the database was back in place and run again with --force.
TEST(UndoTest, UndoesOneImportAfterAnotherNewestFirst) {
  // Ends the program, as a kill does, once the target is replaced: nothing after that runs.
  struct Killed {};
  class KilledAfterReplace : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    Status ReplaceFile(const std::string& from, const std::string& to) override {
      Status s = base().ReplaceFile(from, to);
      if (s.ok()) throw Killed();
      return s;
    }
  };
  struct Case {
    const char* what;
    bool killed, wal;
  };
  for (const Case& c : {Case{"each undo whole", false, false}, Case{"the first undo killed", true, false},
                        Case{"a write-ahead-log target, whose backups need no log", false, true}}) {
    SCOPED_TRACE(c.what);
    if (c.wal && testing::OnPostgres()) continue;  // the target is no file there
    const bool killed = c.killed;
    UndoScene s;
    if (c.wal) s.Execute(s.sample.target_path, "PRAGMA journal_mode=WAL");
    // A backup of a write-ahead-log database has the same rows in other bytes.
    auto files = [&] {
      auto now = TargetFiles(s.sample.target_folder);
      if (c.wal) now.erase("complain.mdb");
      return now;
    };
    const auto before = files();
    const std::string first = s.ImportedBackup();
    const auto after_first = files();
    s.op.target_account = "O'Brien's New Bakery";
    s.op.check_for_updates = false;
    testing::WriteFile(s.sample.source_folder + "/ScanDocs/FD000001.pdf", "a second version");
    const std::string second = s.ImportedBackup();
    ASSERT_NE(TargetFiles(s.sample.target_folder), after_first);

    if (killed) {
      KilledAfterReplace killing(s.fs);
      EXPECT_THROW((void)UndoImport(killing, second, {}, testing::Connect(UndoScene::kConnect), s.clock,
                                    s.format, &s.report),
                   Killed);
      Status again = s.Undo(second);
      ASSERT_FALSE(again.ok());
      EXPECT_NE(again.message().find("--undo " + second + " --force finishes it"), std::string::npos)
          << again.message();
    }
    Status undone = s.Undo(second, /*force=*/killed);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(files(), after_first);
    undone = s.Undo(first);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(files(), before);
  }
}

// The manifest records the backup's digest as the run begins: a backup changed since is not put back, and
// the refusal names it. A manifest of an earlier version, which records none, still undoes, saying that the
// backup is not verified.
TEST(UndoTest, RefusesABackupChangedSinceItWasMade) {
  UndoScene s;
  const std::string backup = s.ImportedBackup();
  s.Execute(backup, "CREATE TABLE planted (x TEXT)");
  const auto planted = testing::Snapshot(s.sample.target_folder);
  Status undone = s.Undo(backup);
  ASSERT_FALSE(undone.ok());
  EXPECT_NE(undone.message().find("the backup " + backup + " is not as it was made"), std::string::npos)
      << undone.message();
  EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
  EXPECT_EQ(testing::Snapshot(s.sample.target_folder), planted);

  UndoScene earlier;
  const auto before = TargetFiles(earlier.sample.target_folder);
  const std::string old = earlier.ImportedBackup();
  std::string text = testing::ReadFile(ManifestFileName(old));
  const std::size_t line = text.find("\nbackup\t");
  ASSERT_NE(line, std::string::npos) << text;
  text.erase(line + 1, text.find('\n', line + 1) - line);
  testing::WriteFile(ManifestFileName(old), text);
  undone = earlier.Undo(old);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(TargetFiles(earlier.sample.target_folder), before);
  EXPECT_NE(std::find(earlier.report.lines.begin(), earlier.report.lines.end(),
                      "The backup " + old +
                          " is not verified: its manifest, written by an earlier version of the program, "
                          "records no digest of it"),
            earlier.report.lines.end())
      << ::testing::PrintToString(earlier.report.lines);
}

// The files below a folder, as a list of their names.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  if (!stdfs::exists(folder)) return files;
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(e.path().generic_string());
  return files;
}

// An undo that fails at the n-th change it makes to a file (a manifest's line, a move, a copy, a replace),
// as on a share that went away. Undone in turn (with --force, since its record may not be closed), it puts
// the target back as the import left it and leaves nothing in its kept folder. (Finished instead with
// --force: fault_injection_test.cc.)
TEST(UndoTest, AnUndoThatFailsPartWayIsItselfUndoneWithNothingLeftInItsKeptFolder) {
  for (const int n : {1, 3, 6, 7, 8, 9, 10, 11, 14, 19}) {
    SCOPED_TRACE("failing at change " + std::to_string(n));
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    const auto after_run = TargetFiles(s.sample.target_folder);
    testing::FaultyFileSystem faulty;
    faulty.fail_change_at = n;
    Status undone =
        UndoImport(faulty, backup, {}, testing::Connect(UndoScene::kConnect), s.clock, s.format, &s.report);
    ASSERT_FALSE(undone.ok()) << "the undo made fewer changes";
    const std::string kept = s.report.kept_backup;
    if (kept.empty() || undone.message().find("stopped before it changed the target") != std::string::npos) {
      EXPECT_EQ(TargetFiles(s.sample.target_folder), after_run) << undone.message();
      continue;
    }
    EXPECT_NE(undone.message().find("--undo " + backup + " --force finishes the undo"), std::string::npos)
        << undone.message();
    undone = s.Undo(kept, /*force=*/true);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), after_run);
    EXPECT_EQ(FilesBelow(ReplacedFilesFolder(kept)), std::vector<std::string>());
  }
}

// A stop asked for ends the undo between two of its steps: before it changes anything, nothing is; later the
// message says that --force finishes it, and it does, as the undo of what it did puts that back.
TEST(UndoTest, AStopEndsTheUndoBetweenStepsAndForceFinishesIt) {
  for (int at = 1; at <= 5; ++at) {
    SCOPED_TRACE("stopped at the check " + std::to_string(at));
    UndoScene s;
    const auto before = TargetFiles(s.sample.target_folder);
    const std::string backup = s.ImportedBackup();
    const auto after_run = TargetFiles(s.sample.target_folder);
    int asked = 0;
    UndoOptions options;
    options.stop_requested = [&] { return ++asked == at; };
    Status undone = UndoImport(s.fs, backup, options, testing::Connect(UndoScene::kConnect), s.clock,
                               s.format, &s.report);
    ASSERT_EQ(undone.code(), Status::Code::kStopped) << undone.message();
    if (at <= 2) {  // before the kept backup, then after it
      EXPECT_NE(
          undone.message().find(at == 1 ? "Nothing was changed." : "stopped before it changed the target"),
          std::string::npos)
          << undone.message();
      EXPECT_EQ(s.report.kept_backup.empty(), at == 1);
      EXPECT_EQ(TargetFiles(s.sample.target_folder), after_run);
      undone = s.Undo(backup);
      ASSERT_TRUE(undone.ok()) << undone.message();
      EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
      continue;
    }
    EXPECT_NE(undone.message().find("--undo " + backup + " --force finishes the undo"), std::string::npos)
        << undone.message();
    EXPECT_NE(undone.message().find("--undo " + s.report.kept_backup + " puts it back"), std::string::npos)
        << undone.message();
    Status again = s.Undo(backup);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.message().find("--force finishes it"), std::string::npos) << again.message();
    again = s.Undo(backup, /*force=*/true);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
  }
}

// Two databases in one folder share its document folders. An import into test.mdb copies files; one into
// complain.mdb finds them identical and leaves them, so its rows name them. The undo of the first import
// leaves them in place (and the files they had replaced kept), and puts test.mdb back.
TEST(UndoTest, AnUndoLeavesTheFilesAnotherDatabasesImportReliesOn) {
  UndoScene s;
  const std::string other = s.sample.target_folder + "/test.mdb";
  ASSERT_TRUE(s.fs.CopyFile(s.sample.target_path, other).ok());
  const std::string other_before = testing::ReadFile(other);
  std::string backup;
  ASSERT_EQ(s.Import(&backup, other), RunOutcome::kCompleted);
  ASSERT_NE(testing::ReadFile(other), other_before);
  s.ImportedBackup();
  const auto relied_on = s.Documents();

  Status undone = s.Undo(backup);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(s.Documents(), relied_on);
  EXPECT_EQ(testing::ReadFile(other), other_before);
  EXPECT_TRUE(std::any_of(s.report.lines.begin(), s.report.lines.end(), [](const std::string& line) {
    return line.find("in place: another database's import relied on it") != std::string::npos;
  })) << ::testing::PrintToString(s.report.lines);
}

// A run killed outright may leave a journal beside the target. One the engine ignores (zeroed from its start,
// as a kill at the journal's first sync leaves it: nothing of the change reached the file) is no program's,
// and the forced undo goes on past it, leaving it as it was; a hot one is rolled back by the undo's opening
// and the undo goes on; one another connection is writing now is refused, and nothing changes.
TEST(UndoTest, AForcedUndoGoesPastAJournalTheEngineIgnores) {
  struct Case {
    const char* what;
    // Leaves the journal beside the target; `writer` keeps open what writes it now.
    std::function<void(UndoScene&, std::unique_ptr<db::Database>* writer)> leave;
    bool undone;
    bool journal_stays;
  };
  const std::vector<Case> cases = {
      {"a journal zeroed from its start",
       [](UndoScene& s, auto*) {
         testing::WriteFile(s.sample.target_path + "-journal", std::string(4096, '\0'));
       },
       true, true},
      {"a hot journal",
       [](UndoScene& s, std::unique_ptr<db::Database>* writer) {
         // The target as a program killed part way through a transaction leaves it.
         const std::string running = s.dir.File("running.mdb");
         stdfs::copy_file(s.sample.target_path, running);
         auto db = db::OpenDatabase(s.fs, running, false, false, "");
         ASSERT_TRUE(db.ok());
         ASSERT_TRUE((*db)->Execute("PRAGMA cache_size=1").ok());
         ASSERT_TRUE((*db)->BeginTransaction().ok());
         ASSERT_TRUE((*db)->Execute("CREATE TABLE filler (a TEXT)").ok());
         for (int i = 0; i < 300; ++i)
           ASSERT_TRUE(
               (*db)->Execute("INSERT INTO filler VALUES (?)", {Value::Text(std::string(900, 'x'))}).ok());
         ASSERT_TRUE(stdfs::exists(running + "-journal"));
         stdfs::remove(s.sample.target_path);
         stdfs::copy_file(running, s.sample.target_path);
         stdfs::copy_file(running + "-journal", s.sample.target_path + "-journal");
         ASSERT_TRUE((*db)->Rollback().ok());
         *writer = std::move(*db);
       },
       true, false},
      {"a journal another connection is writing",
       [](UndoScene& s, std::unique_ptr<db::Database>* writer) {
         auto db = db::OpenDatabase(s.fs, s.sample.target_path, false, false, "");
         ASSERT_TRUE(db.ok());
         ASSERT_TRUE((*db)->BeginTransaction().ok());
         ASSERT_TRUE((*db)->Execute("UPDATE complain SET Compstatus = 'HELD'").ok());
         ASSERT_TRUE(stdfs::exists(s.sample.target_path + "-journal"));
         *writer = std::move(*db);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    const auto before = TargetFiles(s.sample.target_folder);
    const std::string backup = s.ImportedBackup();
    // As a killed run leaves its manifest: no ending.
    std::string text = testing::ReadFile(ManifestFileName(backup));
    text.erase(text.rfind("end\t"));
    testing::WriteFile(ManifestFileName(backup), text);
    std::unique_ptr<db::Database> writer;
    c.leave(s, &writer);
    const std::string journal_path = s.sample.target_path + "-journal";
    const std::string journal = testing::ReadFile(journal_path);
    const auto left = testing::Snapshot(s.sample.target_folder);

    Status undone = s.Undo(backup, /*force=*/true);
    if (c.undone) {
      ASSERT_TRUE(undone.ok()) << undone.message();
      auto now = TargetFiles(s.sample.target_folder);
      EXPECT_EQ(now.erase(BaseName(journal_path)), c.journal_stays ? 1u : 0u);
      EXPECT_EQ(now, before);
      if (c.journal_stays) {
        EXPECT_EQ(testing::ReadFile(journal_path), journal);
      }
    } else {
      ASSERT_FALSE(undone.ok());
      EXPECT_NE(undone.message().find(journal_path + " is in use by another program"), std::string::npos)
          << undone.message();
      EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
      EXPECT_EQ(testing::Snapshot(s.sample.target_folder), left);
    }
    if (writer != nullptr) {
      ASSERT_TRUE(writer->Rollback().ok());
      ASSERT_TRUE(writer->Close().ok());
    }
  }
}

// The number of lines in the file `path`.
int LinesOf(const std::string& path) {
  const std::string text = testing::ReadFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// An import's own manifest, every file it placed recorded and its run ended, with one bad line after all
// that: the undo refuses it whole, naming that last line, and nothing below the folder moves, though every
// line before it named a file the undo would have taken away.
TEST(UndoTest, AManifestBadOnlyAtItsLastLineIsRefusedWholeAndNothingMoves) {
  struct Case {
    const char* what;
    std::function<std::string(UndoScene&)> line;
    std::string why;  // after "at line N"
  };
  const std::vector<Case> cases = {
      {"a line naming the target itself",
       [](UndoScene& s) { return "created\tcomplain.mdb" + AsItStands(s, "complain.mdb"); },
       ": the name complain.mdb is the target database itself"},
      {"a line cut short", [](UndoScene&) { return std::string("moved\tScanDocs/FD000001.pdf"); }, ""},
      {"a size that is no number", [](UndoScene&) { return std::string("end\t1\t2\tlarge\tab"); }, ""},
      {"a line longer than any run writes",
       [](UndoScene&) {
         return "created\tScanDocs/" + std::string(kMaxManifestLineBytes, 'a') + "\t1\t2\t3\t4";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    const std::string manifest = ManifestFileName(backup);
    const int last = LinesOf(manifest) + 1;
    ASSERT_GT(last, 10);
    testing::WriteFile(manifest, testing::ReadFile(manifest) + c.line(s) + "\n");
    const auto before = testing::Snapshot(s.dir.path());

    Status undone = s.Undo(backup);
    ASSERT_FALSE(undone.ok());
    const std::string at = " at line " + std::to_string(last) + c.why;
    EXPECT_NE(undone.message().find((c.why.empty() ? "is damaged" : "is refused") + at), std::string::npos)
        << undone.message();
    EXPECT_NE(undone.message().find("Nothing was changed."), std::string::npos) << undone.message();
    EXPECT_TRUE(s.report.lines.empty()) << ::testing::PrintToString(s.report.lines);
    EXPECT_EQ(testing::Snapshot(s.dir.path()), before);
  }
}

// Another database's manifest that names the files the undo would take away is trusted only whole: bad at its
// last line, it names none of them, and the undo takes them all away as if it were not there.
TEST(UndoTest, AnotherDatabasesManifestBadAtItsLastLineIsNoReasonToLeaveAFile) {
  UndoScene s;
  const auto before = s.Documents();
  const std::string other = s.sample.target_folder + "/test.mdb";
  ASSERT_TRUE(s.fs.CopyFile(s.sample.target_path, other).ok());
  std::string backup;
  ASSERT_EQ(s.Import(&backup, other), RunOutcome::kCompleted);
  // complain.mdb's import finds the files test.mdb's made identical, and its manifest names them.
  const std::string relying = ManifestFileName(s.ImportedBackup());
  ASSERT_NE(s.Documents(), before);
  testing::WriteFile(relying, testing::ReadFile(relying) + "identical\tScanDocs/FD000001.pdf\t1\n");

  Status undone = s.Undo(backup);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(s.Documents(), before);
  for (const std::string& line : s.report.lines)
    EXPECT_EQ(line.find("relied on it"), std::string::npos) << line;
}

// A file system on which a file is read whole only up to `budget` bytes, as the undo once read its manifest.
class WholeReadsUpTo final : public FileSystemWrapper {
 public:
  WholeReadsUpTo(FileSystem& base, std::size_t budget) : FileSystemWrapper(base), budget_(budget) {}
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return FileSystemWrapper::ReadFile(path, std::min(max_bytes, budget_), out);
  }

 private:
  std::size_t budget_;
};

// The undo reads its manifest as a stream, so a manifest larger than what could be read whole is undone, up
// to the bound it is given; one larger than that is refused by its size, naming the file, before anything is
// read or moved, and the list of backups takes it for unreadable under the same bound.
TEST(UndoTest, AManifestLargerThanAWholeReadIsUndoneUpToTheBound) {
  UndoScene s;
  const auto before = TargetFiles(s.sample.target_folder);
  const std::string backup = s.ImportedBackup();
  const std::string manifest = ManifestFileName(backup);
  const std::size_t size = testing::ReadFile(manifest).size();
  WholeReadsUpTo small_reads(s.fs, size / 2);
  auto undo = [&](std::uint64_t bound) {
    UndoOptions options;
    options.max_manifest_bytes = bound;
    return UndoImport(small_reads, backup, options, testing::Connect(UndoScene::kConnect), s.clock, s.format,
                      &s.report);
  };
  auto listed = [&](std::uint64_t bound) {
    std::vector<BackupInfo> backups;
    EXPECT_TRUE(ListBackups(small_reads, s.sample.target_path, s.format, &backups, bound).ok());
    return backups.size() == 1 && backups[0].manifest_readable && backups[0].runs.size() == 1;
  };
  EXPECT_FALSE(listed(size - 1));
  EXPECT_TRUE(listed(size));

  const auto left = testing::Snapshot(s.dir.path());
  Status refused = undo(size - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("The manifest " + manifest + " is larger than " +
                                   std::to_string(size - 1) + " bytes"),
            std::string::npos)
      << refused.message();
  EXPECT_NE(refused.message().find("Nothing was changed."), std::string::npos) << refused.message();
  EXPECT_EQ(testing::Snapshot(s.dir.path()), left);

  Status undone = undo(size);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
}

}  // namespace
}  // namespace cimport::run::undo_test

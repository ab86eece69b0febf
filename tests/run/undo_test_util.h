#pragma once

// What the undo and manifest tests of every platform share: a scene of sample databases with one import
// made, the check of an undo that must be refused, and the check that a manifest gives file names back as
// they were written, each run over a table of cases.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/manifest.h"
#include "run/undo.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run::undo_test {

// The target's database and the files beside it that a user sees: every file below the target's folder but
// the backups, their manifests and their kept files.
inline std::map<std::string, std::string> TargetFiles(const std::string& folder) {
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

  // The files of the target's document folders, by folder.
  std::map<std::string, std::map<std::string, std::string>> Documents() const {
    std::map<std::string, std::map<std::string, std::string>> all;
    for (const char* sub : {"ScanDocs", "Photos", "Notes"})
      all[sub] = testing::Snapshot(sample.target_folder + "/" + sub);
    return all;
  }

  UndoReport report;
  std::unique_ptr<FileLock> held;  // a lock another run would hold
};

// Something done to the target, its files or the backup after an import, which its undo must refuse.
struct RefusalCase {
  const char* what;
  std::function<void(UndoScene&, const std::string& backup)> change;
  std::string why;  // in the refusal
};

// Each case on a scene of its own: the undo of the import is refused for the reason given, and nothing below
// the target's folder changes.
inline void ExpectRefusedWithNothingChanged(const std::vector<RefusalCase>& cases) {
  for (const RefusalCase& c : cases) {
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

// A manifest records a file of each name below ScanDocs as created and then removed; read back, every name is
// as written, and so is a run's field that holds a tab, line ends and a percent. A file that does not begin
// as a manifest is refused.
inline void ExpectNamesComeBackAsWritten(const std::vector<std::string>& names) {
  for (const std::string& odd : names) {
    SCOPED_TRACE(::testing::PrintToString(odd));
    testing::TempDir dir;
    FileSystem& fs = *DefaultFileSystem();
    const std::string folder = dir.path() + "/";
    const std::string name = "ScanDocs/" + odd;
    ASSERT_TRUE(fs.CreateFolders(folder + "ScanDocs").ok());
    testing::WriteFile(folder + name, "x");
    testing::WriteFile(dir.File("tgt"), "db");
    {
      ManifestWriter w(fs, dir.File("tgt.001"), dir.File("tgt"), folder);
      ASSERT_TRUE(w.Begin({"when", "from\tx\r\n%41", "to", "user"}).ok());
      ASSERT_TRUE(w.Created({folder, name}).ok());
      ASSERT_TRUE(w.Removed({folder, name}).ok());
      ASSERT_TRUE(w.End().ok());
    }
    Manifest m;
    Status read = ReadManifest(fs, ManifestFileName(dir.File("tgt.001")), &m);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(m.target_name, "tgt");
    ASSERT_EQ(m.runs.size(), 1u);
    EXPECT_EQ(m.runs[0].from, "from\tx\r\n%41");
    ASSERT_EQ(m.ops.size(), 2u);
    EXPECT_EQ(m.ops[0].path, name);
    EXPECT_EQ(m.ops[0].stat.size, 1u);
    EXPECT_EQ(m.ops[1].kind, ManifestOp::Kind::kRemoved);
    EXPECT_EQ(m.ops[1].path, name);
    ASSERT_TRUE(m.end.has_value());
    EXPECT_EQ(m.end->size, 2u);
  }
  testing::TempDir dir;
  testing::WriteFile(dir.File("other"), "hello\n");
  Manifest m;
  EXPECT_FALSE(ReadManifest(*DefaultFileSystem(), dir.File("other"), &m).ok());
}

// Lines of a manifest as it holds them (fields already encoded), with a stand-in identity, size and time.
inline std::string CreatedLine(const std::string& name) { return "created\t" + name + "\t1\t2\t3\t4"; }
inline std::string MovedLine(const std::string& from, const std::string& to) {
  return "moved\t" + from + "\t" + to + "\t1\t2\t3\t4";
}
inline std::string RemovedLine(const std::string& name) { return "removed\t" + name; }
inline std::string CreatingLine(const std::string& name) { return "creating\t" + name; }

// The text of a manifest of the target `target`: its first lines, a run, then `lines`.
inline std::string ManifestText(const std::vector<std::string>& lines,
                                const std::string& target = "complain.mdb") {
  std::string text = "complaint-import manifest 1\ntarget\t" + target + "\nrun\twhen\tfrom\tto\tuser\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A manifest whose fourth line is `line`, and what reading it gives.
struct LineCase {
  const char* what;
  std::string line;
  // Empty: the manifest is read, with the line as its one operation. Else it is refused naming line 4 and
  // this (the name as the manifest shows it, then why).
  std::string shown;
  std::string why = "";
};

inline void ExpectReadOrRefusedAtTheLine(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.File("complain.mdb.001.manifest");
    testing::WriteFile(path, ManifestText({c.line}));
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), path, &m);
    if (c.shown.empty()) {
      EXPECT_TRUE(read.ok()) << read.message();
      EXPECT_EQ(m.ops.size(), 1u);
      continue;
    }
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find("refused at line 4: the name " + c.shown + " " + c.why), std::string::npos)
        << read.message();
    EXPECT_TRUE(m.ops.empty());
  }
}

}  // namespace cimport::run::undo_test

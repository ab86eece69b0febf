// The undo and the manifest where only POSIX has it: symbolic links, file names with control characters, and
// letter case that tells folders apart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run/manifest.h"
#include "run/undo_test_util.h"
#include "testing/as_user.h"

namespace cimport::run::undo_test {
namespace {

namespace stdfs = std::filesystem;

TEST(UndoTest, RefusesAndChangesNothingWhenALinkWasPlantedSince) {
  ExpectRefusedWithNothingChanged({
      {"a link planted at the backup's name",
       [](UndoScene& s, const std::string& backup) {
         stdfs::remove(backup);
         stdfs::create_symlink(s.sample.source_path, backup);
       },
       "is not an ordinary file"},
  });
}

// A run holds the target as a file: an undo is refused while a run opened it through another name of it.
TEST(UndoTest, IsRefusedWhileARunHoldsTheTargetThroughAnotherName) {
  auto held_through = [](bool hard) {
    return [hard](UndoScene& s, const std::string&) {
      const std::string other = s.sample.target_folder + (hard ? "/hard.mdb" : "/linked.mdb");
      if (hard)
        stdfs::create_hard_link(s.sample.target_path, other);
      else
        stdfs::create_symlink(s.sample.target_path, other);
      auto lock = s.fs.LockFileItself(other);
      ASSERT_TRUE(lock.ok()) << lock.status().message();
      s.held = std::move(*lock);
    };
  };
  ExpectRefusedWithNothingChanged({
      {"a run holding the target through a symbolic link", held_through(false),
       "another import is under way"},
      {"a run holding the target through a hard link", held_through(true), "another import is under way"},
  });
}

// What a run through another name of the target meets just after the undo put the target's file back.
class LockAfterTheReplace final : public FileSystemWrapper {
 public:
  explicit LockAfterTheReplace(std::string through)
      : FileSystemWrapper(*DefaultFileSystem()), through_(std::move(through)) {}
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    Status replaced = base().ReplaceFile(from, to);
    auto lock = base().LockFileItself(through_);
    met.push_back(lock.ok() ? "ok" : lock.status().message());
    return replaced;
  }
  std::vector<std::string> met;

 private:
  std::string through_;
};

// The undo replaces the target's file while it holds the target: the file put back is held as the old one
// was, until the undo ends, through every name.
TEST(UndoTest, HoldsTheFileItPutsBackUntilItEnds) {
  for (const char* name : {"complain.mdb", "linked.mdb"}) {
    SCOPED_TRACE(name);
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    const std::string through = s.sample.target_folder + "/" + name;
    if (std::string(name) != "complain.mdb") stdfs::create_symlink(s.sample.target_path, through);
    LockAfterTheReplace fs(through);
    Status undone =
        UndoImport(fs, backup, {}, testing::Connect(UndoScene::kConnect), s.clock, s.format, &s.report);
    ASSERT_TRUE(undone.ok()) << undone.message();
    ASSERT_EQ(fs.met.size(), 1u);
    EXPECT_NE(fs.met[0].find("another import is under way"), std::string::npos) << fs.met[0];
    EXPECT_TRUE(DefaultFileSystem()->LockFileItself(through).ok()) << "the lock went with the undo";
  }
}

// An undo by the next user of the target's folder is not kept out by a lock file another user's killed run
// left beside the target with mode 0600, with --force or without.
TEST(UndoTest, TheNextUserUndoesPastALockFileAnotherUserLeft) {
  if (!testing::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root, to run a child as another user";
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    UndoScene s;
    const std::string backup = s.ImportedBackup();
    const std::string left = s.sample.target_path + ".lock";
    testing::WriteFile(left, "");
    stdfs::permissions(left, stdfs::perms::owner_read | stdfs::perms::owner_write);
    ASSERT_EQ(::chown(left.c_str(), testing::kLeavingUser, testing::kLeavingUser), 0);
    // Every other file and folder of the scene is the next user's to change.
    stdfs::permissions(s.dir.path(), stdfs::perms::all);
    for (const auto& e : stdfs::recursive_directory_iterator(s.dir.path()))
      if (e.path() != left && !e.is_symlink()) stdfs::permissions(e.path(), stdfs::perms::all);
    const std::string met = testing::AsUser(testing::kNextUser, [&]() -> std::string {
      Status undone = s.Undo(backup, force);
      return undone.ok() ? "ok" : undone.message();
    });
    EXPECT_EQ(met, "ok");
  }
}

// A document whose name holds a tab or a line end is not copied into the target (Windows allows no such
// name), so no run records one and its manifest is read (one that names such a file is refused, see
// undo_test.cc).
TEST(ManifestTest, NamesWithTabsOrLineEndsAreNeitherCopiedNorRecorded) {
  for (const std::string odd : {"a\tb.pdf", "c\nd.pdf", "e\r"}) {
    SCOPED_TRACE(::testing::PrintToString(odd));
    testing::TempDir dir;
    FileSystem& fs = *DefaultFileSystem();
    const std::string src = dir.File("src/"), tgt = dir.File("tgt/");
    stdfs::create_directories(src + "ScanDocs");
    stdfs::create_directories(tgt + "ScanDocs");
    testing::WriteFile(src + "ScanDocs/" + odd, "doc");
    testing::WriteFile(tgt + "tgt.db", "db");
    {
      ManifestWriter w(fs, tgt + "tgt.db.001", tgt + "tgt.db", tgt);
      ASSERT_TRUE(w.Begin({"when", "from", "to", "user"}).ok());
      RecordingFileSystem recording(fs, w);
      PlacedFile placed;
      ASSERT_TRUE(recording
                      .CopyBeneath({src, "ScanDocs"}, {tgt, "ScanDocs"},
                                   {tgt, "tgt.db.001.replaced/ScanDocs"}, odd, &placed)
                      .ok());
      EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource);
      EXPECT_EQ(placed.not_read, "its name holds a control character");
      EXPECT_EQ(placed.source_path.find_first_of("\t\r\n"), std::string::npos) << placed.source_path;
      ASSERT_TRUE(w.End().ok());
    }
    EXPECT_TRUE(stdfs::is_empty(tgt + "ScanDocs"));
    Manifest m;
    Status read = ReadManifest(fs, ManifestFileName(tgt + "tgt.db.001"), &m);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(m.ops.empty());
  }
}

// Folders an import never writes, on a host whose file names tell letter case apart.
TEST(ManifestTest, AFolderNameInAnotherCaseIsAnotherFolder) {
  ExpectReadOrRefusedAtTheLine({
      {"a document folder", CreatedLine("scandocs/a.pdf"), "scandocs/a.pdf", "is not below"},
      {"a kept folder", CreatedLine("COMPLAIN.MDB.001.replaced/Notes/a"), "COMPLAIN.MDB.001.replaced/Notes/a",
       "is not below"},
      {"the target", CreatedLine("Complain.mdb"), "Complain.mdb", "is not below"},
  });
}

}  // namespace
}  // namespace cimport::run::undo_test

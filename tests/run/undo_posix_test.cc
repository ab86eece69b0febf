// The undo and the manifest where only POSIX has it: symbolic links, file names with control characters, and
// letter case that tells folders apart.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run/driver.h"
#include "run/faulty_file_system.h"
#include "run/manifest.h"
#include "run/opening.h"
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

// An import killed outright (SIGKILL, in a child process) half way through writing a file, a new one or one
// that replaces a target file: the manifest names the file, which has the permissions a finished copy has,
// and an undo with --force takes it away, puts the replaced file back and leaves the target as it was.
TEST(UndoTest, AnImportKilledWhileItWritesAFileIsUndoneFileIncluded) {
  // The scene's import copies a new file first; its sixth copy replaces a target file.
  for (const int copy_at : {1, 6}) {
    SCOPED_TRACE("killed during copy " + std::to_string(copy_at));
    UndoScene s;
    // Bits the usual umask (022) takes from a file made new.
    for (const char* sub : {"ScanDocs", "Photos", "Notes"})
      for (const auto& e : stdfs::recursive_directory_iterator(s.sample.source_folder + "/" + sub))
        if (e.is_regular_file()) stdfs::permissions(e.path(), static_cast<stdfs::perms>(0664));
    const auto before = TargetFiles(s.sample.target_folder);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::FaultyFileSystem faulty;
      faulty.kill_copy_at = copy_at;
      faulty.kill_at = testing::FaultyFileSystem::KillAt::kHalfWritten;
      faulty.on_kill = [] { ::kill(::getpid(), SIGKILL); };
      OpenedPair opened;
      if (!OpenDB(s.fs, s.sample.source_path, s.sample.target_path, testing::Connect(UndoScene::kConnect),
                  &opened)
               .ok())
        ::_exit(2);
      s.op.answers = {true, true};
      (void)cmdImport(opened, s.op, {&faulty, &s.clock, &s.format});
      ::_exit(3);  // never killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;

    std::vector<BackupInfo> backups;
    ASSERT_TRUE(ListBackups(s.fs, s.sample.target_path, s.format, &backups).ok());
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = backups[0].path;
    Manifest m;
    Status read = ReadManifest(s.fs, ManifestFileName(backup), &m);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(m.end.has_value());
    ASSERT_FALSE(m.ops.empty());
    const ManifestOp& under_way = m.ops.back();
    EXPECT_EQ(under_way.kind, ManifestOp::Kind::kCreating);
    const bool replacing = m.ops.size() >= 2 && m.ops[m.ops.size() - 2].kind == ManifestOp::Kind::kMoved &&
                           m.ops[m.ops.size() - 2].path == under_way.path;
    EXPECT_EQ(replacing, copy_at == 6);
    const std::string left = s.sample.target_folder + "/" + under_way.path;
    const std::string source = s.sample.source_folder + "/" + under_way.path;
    ASSERT_TRUE(stdfs::is_regular_file(left)) << left;
    EXPECT_EQ(stdfs::file_size(left), stdfs::file_size(source) - stdfs::file_size(source) / 2);
    // A replacing file takes the replaced one's bits, which the target's files have as the sample made them.
    const std::string like = replacing ? s.sample.target_folder + "/" + m.ops[m.ops.size() - 2].to : source;
    EXPECT_EQ(stdfs::status(left).permissions(), stdfs::status(like).permissions());

    // A kill before the group's first page reached the file leaves a journal whose header was never
    // finished: SQLite counts it as no change and leaves it, and the undo refuses to work beside a journal.
    // That one, and only that one, is removed here, as the engine would on its next write.
    const std::string journal = s.sample.target_path + "-journal";
    if (stdfs::exists(journal) && testing::ReadFile(journal).substr(0, 8) == std::string(8, '\0'))
      stdfs::remove(journal);
    Status undone = s.Undo(backup, /*force=*/true);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(TargetFiles(s.sample.target_folder), before);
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

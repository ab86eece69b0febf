// The host's file system where only POSIX has the means: symbolic links anyone may make, FIFOs and devices
// at ordinary paths, permission bits, any byte but '/' in a name, and the file size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/as_user.h"
#include "testing/temp_dir.h"
#include "util/file_system.h"
#include "util/file_system_test_util.h"

namespace cimport::file_system_test {
namespace {

fs::perms Mode(const std::string& path) { return fs::symlink_status(path).permissions(); }

TEST(CopyBeneath, ANewFileGetsTheSourcesPermissions) {
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  fs::permissions(f.src + "ScanDocs/a.pdf", fs::perms::owner_read | fs::perms::owner_write);
  PlacedFile placed;
  ASSERT_TRUE(f.Copy("a.pdf", &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(Mode(f.tgt + "ScanDocs/a.pdf"), fs::perms::owner_read | fs::perms::owner_write);
}

// A link anywhere on the source's way is not followed: the file counts as absent, and the reason is given.
TEST(CopyBeneath, ASourceReachedThroughALinkIsNotRead) {
  struct Case {
    const char* name;
    std::function<void(Folders&)> plant;
    const char* file;  // the name the row gives
    const char* why;
  };
  const std::vector<Case> cases = {
      {"the file is a link",
       [](Folders& f) { fs::create_symlink(f.outside + "secret", f.src + "ScanDocs/a.pdf"); }, "a.pdf",
       "symbolic link"},
      {"a folder on the way is a link",
       [](Folders& f) { fs::create_symlink(f.outside, f.src + "ScanDocs/sub"); }, "sub/secret",
       "symbolic link"},
      {"the subfolder itself is a link",
       [](Folders& f) {
         fs::remove(f.src + "ScanDocs");
         fs::create_symlink(f.outside, f.src + "ScanDocs");
       },
       "secret", "symbolic link"},
      {"the file is a FIFO",
       [](Folders& f) { ASSERT_EQ(::mkfifo((f.src + "ScanDocs/a.pdf").c_str(), 0644), 0); }, "a.pdf", "FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    c.plant(f);
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(c.file, &placed).ok());
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource);
    EXPECT_NE(placed.not_read.find(c.why), std::string::npos) << placed.not_read;
    EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));
  }
}

// Nothing is written through a link on the target's side, and what the link points at is left as it was.
TEST(CopyBeneath, ATargetReachedThroughALinkIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Folders&)> plant;
    const char* file;
    const char* named;  // the place the error names
  };
  const std::vector<Case> cases = {
      {"the target file is a link",
       [](Folders& f) { fs::create_symlink(f.outside + "secret", f.tgt + "ScanDocs/a.pdf"); }, "a.pdf",
       "ScanDocs/a.pdf"},
      {"the target file is a dangling link",
       [](Folders& f) { fs::create_symlink(f.outside + "new", f.tgt + "ScanDocs/a.pdf"); }, "a.pdf",
       "ScanDocs/a.pdf"},
      {"the target subfolder is a link",
       [](Folders& f) {
         fs::remove(f.tgt + "ScanDocs");
         fs::create_symlink(f.outside, f.tgt + "ScanDocs");
       },
       "a.pdf", "ScanDocs"},
      {"a target folder below it is a link",
       [](Folders& f) {
         fs::create_directories(f.src + "ScanDocs/sub");
         WriteFile(f.src + "ScanDocs/sub/a.pdf", "doc");
         fs::create_symlink(f.outside, f.tgt + "ScanDocs/sub");
       },
       "sub/a.pdf", "ScanDocs/sub"},
      {"the kept-files folder is a link",
       [](Folders& f) {
         WriteFile(f.tgt + "ScanDocs/a.pdf", "the target's own");
         fs::create_symlink(f.outside, f.tgt + "t.db.001.replaced");
       },
       "a.pdf", "t.db.001.replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    WriteFile(f.src + "ScanDocs/a.pdf", "doc");
    c.plant(f);
    PlacedFile placed;
    Status s = f.Copy(c.file, &placed);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(c.named), std::string::npos) << s.message();
    EXPECT_EQ(ReadFile(f.outside + "secret"), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.outside), {}), 1) << "something was written outside";
  }
}

TEST(CopyBeneath, AReplacingFileTakesTheReplacedOnesPermissions) {
  Folders f;
  const std::string target = f.tgt + "ScanDocs/a.pdf";
  WriteFile(target, "first");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const char* version : {"second", "third"}) {
    WriteFile(f.src + "ScanDocs/a.pdf", version);
    PlacedFile placed;
    ASSERT_TRUE(f.Copy("a.pdf", &placed).ok()) << version;
    EXPECT_EQ(ReadFile(target), version);
    EXPECT_EQ(Mode(target), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << version;
  }
}

// Copies through held folders: a target folder renamed and replaced by a link meanwhile is never written
// through. The copies go on into the folder held, wherever it is now, until the folder is walked to again,
// which meets the link and stops the copy, naming it; nothing reaches where the link points.
TEST(CopyBeneath, AHeldFolderSwappedForALinkIsNeverFollowed) {
  Folders f;
  const int files = FolderCache::kUsesPerWalk + 2;
  for (int i = 0; i < files; ++i) WriteFile(f.src + "ScanDocs/d" + std::to_string(i), "doc");
  FolderCache cache;
  auto copy = [&](int i, PlacedFile* placed) {
    placed->folders = &cache;
    return f.Copy("d" + std::to_string(i), placed);
  };
  PlacedFile placed;
  ASSERT_TRUE(copy(0, &placed).ok());
  ASSERT_EQ(placed.outcome, CopyOutcome::kCopied);
  fs::rename(f.tgt + "ScanDocs", f.tgt + "moved");
  fs::create_directory_symlink(f.outside, f.tgt + "ScanDocs");

  int copied = 1;
  Status s;
  for (int i = 1; i < files && s.ok(); ++i) {
    s = copy(i, &placed);
    if (s.ok()) ++copied;
  }
  ASSERT_FALSE(s.ok()) << "a walk again never met the link";
  EXPECT_NE(s.message().find("is a symbolic link"), std::string::npos) << s.message();
  EXPECT_LE(copied, FolderCache::kUsesPerWalk);
  // What was copied went to the folder held; the link's folder has only what it had.
  EXPECT_EQ(Contents(f.outside), (std::map<std::string, std::string>{{"secret", "outside"}}));
  for (int i = 0; i < copied; ++i)
    EXPECT_TRUE(fs::is_regular_file(f.tgt + "moved/d" + std::to_string(i))) << i;
}

TEST(ProbeBeneath, ForetellsALinkOnEitherSide) {
  const std::vector<ProbeCase> cases = {
      {"source a link",
       [](Folders& f) { fs::create_symlink(f.outside + "secret", f.src + "ScanDocs/a.pdf"); }, true,
       CopyOutcome::kNoSource, false, true},
      {"target a link",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         fs::create_symlink(f.outside + "secret", f.tgt + "ScanDocs/a.pdf");
       },
       false, CopyOutcome::kNoSource, false, false},
  };
  for (const ProbeCase& c : cases) ExpectProbeForetellsCopy(c);
}

TEST(NewWritableFile, NeverWritesThroughALink) {
  TempDir dir;
  WriteFile(dir.File("secret"), "outside");
  FileSystem& host = *DefaultFileSystem();
  fs::create_symlink(dir.File("secret"), dir.File("linked.aud"));
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling.aud"));
  for (const char* name : {"linked.aud", "dangling.aud"}) {
    auto file = host.NewWritableFile(dir.File(name));
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_NE(file.status().message().find("symbolic link"), std::string::npos) << file.status().message();
  }
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
  EXPECT_EQ(ReadFile(dir.File("secret")), "outside");
}

// A write the disk cannot take whole leaves the file as it stood before it: the file size limit of the
// process stands in for a full disk (a write past it is cut short, then refused).
TEST(WritableFile, AFlushIsWrittenWholeOrNotAtAll) {
  TempDir dir;
  auto file = DefaultFileSystem()->NewWritableFile(dir.File("Import.Aud"));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Append(std::string(60, 'a')).ok());
  ASSERT_TRUE((*file)->Flush().ok());

  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  Status s = (*file)->Append(std::string(60, 'b'));
  if (s.ok()) s = (*file)->Flush();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(s.ok());
  (void)(*file)->Close();
  EXPECT_EQ(ReadFile(dir.File("Import.Aud")), std::string(60, 'a'));
}

TEST(LockFile, IsNeverTakenThroughALink) {
  TempDir dir;
  fs::create_symlink(dir.File("elsewhere"), dir.File("linked.lock"));
  auto linked = DefaultFileSystem()->LockFile(dir.File("linked.lock"));
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.status().message().find("symbolic link"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.File("elsewhere")));
}

// A lock file made by one user, under whatever umask, is met by the next user of the folder: while a program
// holds it the next user is told another import is under way; once none does, the next user takes it, even
// when its maker left it open to no one else (mode 0600), or is told what to do when the folder keeps it.
TEST(LockFile, TheNextUserOfTheFolderMeetsTheLockOrTakesItOver) {
  if (!testing::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root, to run a child as other users";
  struct Case {
    const char* what;
    fs::perms folder;
    // Leaves the lock file at `lock`, and gives what holds it (nothing when none).
    std::function<std::unique_ptr<FileLock>(const std::string& lock)> leave;
    const char* next_user_meets;  // in the next user's message, or "ok"
  };
  auto left_closed = [](bool held) {
    return [held](const std::string& lock) -> std::unique_ptr<FileLock> {
      WriteFile(lock, "");
      fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(::chown(lock.c_str(), testing::kLeavingUser, testing::kLeavingUser), 0);
      if (!held) return nullptr;
      // A program of its maker's that holds it as it is (an older version's left it closed so).
      auto taken = DefaultFileSystem()->LockFile(lock);
      EXPECT_TRUE(taken.ok()) << taken.status().message();
      return taken.ok() ? std::move(*taken) : nullptr;
    };
  };
  const std::vector<Case> cases = {
      {"made under umask 077 by a run that holds it", fs::perms::all,
       [](const std::string& lock) -> std::unique_ptr<FileLock> {
         const mode_t saved = ::umask(077);
         auto taken = DefaultFileSystem()->LockFile(lock);
         ::umask(saved);
         EXPECT_TRUE(taken.ok()) << taken.status().message();
         EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
         return taken.ok() ? std::move(*taken) : nullptr;
       },
       "another import is under way"},
      {"left with mode 0600 by another user's killed run", fs::perms::all, left_closed(false), "ok"},
      {"left with mode 0600 by another user, held by a program of theirs", fs::perms::all, left_closed(true),
       "another import is under way"},
      {"left with mode 0600 by another user in a folder that keeps others' files (sticky)",
       fs::perms::all | fs::perms::sticky_bit, left_closed(false), "remove it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::permissions(dir.path(), c.folder);
    const std::string lock = dir.File("Import.Aud.lock");
    std::unique_ptr<FileLock> held = c.leave(lock);
    const std::string met = testing::AsUser(testing::kNextUser, [&]() -> std::string {
      auto taken = DefaultFileSystem()->LockFile(lock);
      return taken.ok() ? "ok" : taken.status().message();
    });
    EXPECT_NE(met.find(c.next_user_meets), std::string::npos) << met;
    if (held != nullptr) {
      EXPECT_TRUE(fs::exists(lock)) << "a held lock file stays where it is";
    }
    held.reset();
  }
}

// Runs `take` in a child process, which holds what it took until `then`, run here meanwhile, has ended (a
// lock this process holds would refuse a second one before the system is asked).
void WhileAnotherProcessHolds(const std::function<std::unique_ptr<FileLock>()>& take,
                              const std::function<void()>& then) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    std::unique_ptr<FileLock> lock = take();
    char byte = lock != nullptr ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  const bool holds = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  ::close(ready[0]);
  if (holds) then();
  ::close(done[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(holds) << "the other process took no lock";
}

// A second name of the file, a symbolic link or a hard link, meets the lock another program holds on it,
// and so does the file's own name after that program closed a descriptor of the file of its own (as the
// database engine does), which would drop a process's byte-range locks but not this one.
TEST(LockFileItself, EveryNameOfTheFileMeetsTheLockOfAnotherProgram) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string db = dir.File("t.db");
  WriteFile(db, "db");
  fs::create_symlink(db, dir.File("linked.db"));
  fs::create_hard_link(db, dir.File("hard.db"));
  WhileAnotherProcessHolds(
      [&]() -> std::unique_ptr<FileLock> {
        auto lock = host.LockFileItself(dir.File("linked.db"));
        if (!lock.ok()) return nullptr;
        int other = ::open(db.c_str(), O_RDWR);
        if (other < 0) return nullptr;
        ::close(other);
        return std::move(*lock);
      },
      [&]() {
        for (const char* name : {"t.db", "linked.db", "hard.db"}) {
          SCOPED_TRACE(name);
          auto second = host.LockFileItself(dir.File(name));
          ASSERT_FALSE(second.ok());
          EXPECT_NE(second.status().message().find("another import is under way"), std::string::npos)
              << second.status().message();
        }
      });
  EXPECT_TRUE(host.LockFileItself(dir.File("hard.db")).ok()) << "the lock went with its holder";
  EXPECT_EQ(ReadFile(db), "db");
}

// A lock carried by a replace lets the replaced file go: a name that still leads to it (a hard link) takes
// its lock, while the name replaced stays locked.
TEST(LockFileItself, AReplaceLetsTheReplacedFileGo) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string db = dir.File("t.db");
  WriteFile(db, "old");
  fs::create_hard_link(db, dir.File("old.db"));
  WriteFile(dir.File("t.db.restoring"), "new");
  auto lock = host.LockFileItself(db);
  ASSERT_TRUE(lock.ok()) << lock.status().message();
  ASSERT_TRUE(host.ReplaceFile(dir.File("t.db.restoring"), db).ok());
  WhileAnotherProcessHolds(
      [&]() -> std::unique_ptr<FileLock> {
        auto old = host.LockFileItself(dir.File("old.db"));
        return old.ok() ? std::move(*old) : nullptr;
      },
      [] {});
  EXPECT_FALSE(host.LockFileItself(db).ok());
}

TEST(ReadFile, NeverReadsAFifoOrADevice) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  std::string out;
  for (const std::string& path : {dir.File("fifo"), std::string("/dev/zero")}) {
    EXPECT_FALSE(host.ReadFile(path, 1000, &out).ok()) << path;
    EXPECT_FALSE(host.ReadPrefix(path, 64, &out).ok()) << path;
  }
}

TEST(CopyFile, NeverCreatesThroughALinkAndGivesTheSourcesPermissions) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("t.db"), "db");
  fs::permissions(dir.File("t.db"), fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(dir.File("secret"), "outside");
  fs::create_symlink(dir.File("secret"), dir.File("t.db.001"));
  fs::create_symlink(dir.File("nowhere"), dir.File("t.db.002"));
  EXPECT_FALSE(host.CopyFile(dir.File("t.db"), dir.File("t.db.001")).ok());
  EXPECT_FALSE(host.CopyFile(dir.File("t.db"), dir.File("t.db.002")).ok());
  EXPECT_EQ(ReadFile(dir.File("secret")), "outside");
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));

  ASSERT_TRUE(host.CopyFile(dir.File("t.db"), dir.File("t.db.003")).ok());
  EXPECT_EQ(ReadFile(dir.File("t.db.003")), "db");
  EXPECT_EQ(Mode(dir.File("t.db.003")), fs::perms::owner_read | fs::perms::owner_write);
}

// Names that Windows refuses are ordinary here: a folder whose own name holds a wildcard is reached as
// written, a file whose name holds one is matched like any other, and '\' is part of a name.
TEST(FindOrdinaryFile, TakesWildcardsAndBackslashesInNamesAsWritten) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  fs::create_directories(dir.File("d*"));
  fs::create_directories(dir.File("dbs"));
  WriteFile(dir.File("d*/x.mdb"), "x");
  WriteFile(dir.File("dbs/y.mdb"), "x");
  WriteFile(dir.File("dbs/what?.mdb"), "x");
  WriteFile(dir.File("dbs/back\\slash.mdb"), "x");
  struct Case {
    std::string pattern;
    bool found;
  };
  const std::vector<Case> cases = {
      {dir.File("d*/x.mdb"), true},   // the folder named "d*", not a pattern
      {dir.File("d*/y.mdb"), false},  // and not a pattern that finds dbs/y.mdb
      {dir.File("d?/x.mdb"), false},
      {dir.File("dbs/what?.mdb"), true},
      {dir.File("dbs/what*"), true},
      {dir.File("dbs/back\\slash.mdb"), true},
      {dir.File("dbs\\back\\slash.mdb"), false},  // '\' separates nothing
  };
  for (const Case& c : cases) EXPECT_EQ(host.FindOrdinaryFile(c.pattern), c.found) << c.pattern;
}

// A leading dot hides a file here; only the file's own name counts, not its folder's.
TEST(IsOrdinaryFile, ANameBeginningWithADotIsHidden) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  fs::create_directories(dir.File(".folder"));
  WriteFile(dir.File(".folder/visible.mdb"), "x");
  WriteFile(dir.File(".hidden.mdb"), "x");
  WriteFile(dir.File("a.mdb."), "x");
  EXPECT_FALSE(host.IsOrdinaryFile(dir.File(".hidden.mdb")));
  EXPECT_FALSE(host.FindOrdinaryFile(dir.File(".*")));
  EXPECT_TRUE(host.IsOrdinaryFile(dir.File(".folder/visible.mdb")));
  EXPECT_TRUE(host.FindOrdinaryFile(dir.File(".folder/")));
  EXPECT_TRUE(host.IsOrdinaryFile(dir.File("a.mdb.")));
}

// Write permission as the system grants it: the root user may write anything, so there is nothing to see.
TEST(IsWritable, AFileOrFolderWithoutWritePermissionIsNotWritable) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  fs::create_directories(dir.File("folder"));
  WriteFile(dir.File("t.db"), "db");
  const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const std::string& path : {dir.File("t.db"), dir.File("folder")}) {
    fs::permissions(path, no_write, fs::perm_options::remove);
    EXPECT_FALSE(host.IsWritable(path)) << path;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(host.IsWritable(path)) << path;
  }
  fs::permissions(dir.File("folder"), no_write, fs::perm_options::remove);
  EXPECT_FALSE(host.ProbeWritableFile(dir.File("folder/new.aud")).ok());
}

TEST(WriteAt, NeverWritesThroughALink) {
  Folders f;
  FileId id;
  ASSERT_TRUE(DefaultFileSystem()->Identify(f.outside + "secret", &id).ok());
  fs::create_symlink(f.outside + "secret", f.tgt + "t.db.001");
  const Status s = DefaultFileSystem()->WriteAt(f.tgt + "t.db.001", id, 0, "XX");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("symbolic link"), std::string::npos) << s.message();
  EXPECT_EQ(ReadFile(f.outside + "secret"), "outside");
}

// Names that differ in letter case name two entries, as the folders an import writes are told apart from
// others.
TEST(SameEntryName, LetterCaseCounts) {
  EXPECT_TRUE(SameEntryName("ScanDocs", "ScanDocs"));
  EXPECT_FALSE(SameEntryName("ScanDocs", "scandocs"));
  EXPECT_FALSE(SameEntryName("complain.mdb", "COMPLAIN.MDB"));
  EXPECT_FALSE(SameEntryName("Notes", "Notes "));
}

// A process killed outright leaves its scratch folder; the lock on its marker goes with the process, and the
// next scratch folder made removes the one left. While the process lives its folder stays.
TEST(ScratchFolder, TheFolderOfAProcessKilledOutrightIsRemovedByTheNextOne) {
  int path_pipe[2], hold_pipe[2];
  ASSERT_EQ(::pipe(path_pipe), 0);
  ASSERT_EQ(::pipe(hold_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(path_pipe[0]);
    ::close(hold_pipe[1]);
    auto scratch = DefaultFileSystem()->NewScratchFolder();
    if (!scratch.ok()) ::_exit(1);
    WriteFile((*scratch)->path() + "target.db", "a working copy");
    const std::string& path = (*scratch)->path();
    if (::write(path_pipe[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(1);
    ::close(path_pipe[1]);
    char byte;
    (void)::read(hold_pipe[0], &byte, 1);  // lives until told, then dies at once
    ::raise(SIGKILL);
    ::_exit(1);
  }
  ::close(path_pipe[1]);
  ::close(hold_pipe[0]);
  std::string path;
  char buf[512];
  for (ssize_t n; (n = ::read(path_pipe[0], buf, sizeof buf)) > 0;)
    path.append(buf, static_cast<std::size_t>(n));
  ::close(path_pipe[0]);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(fs::exists(path + "target.db"));

  {
    auto next = DefaultFileSystem()->NewScratchFolder();
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(fs::exists(path + "target.db")) << "the folder of a process that lives stays";
  }
  ::close(hold_pipe[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(fs::exists(path + "target.db")) << "a killed process leaves its folder";
  path.pop_back();
  ASSERT_TRUE(fs::exists(path + ".owner"));

  auto next = DefaultFileSystem()->NewScratchFolder();
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".owner"));
}

// A sweep follows no link: a marker or a folder of the scratch folders' names that is a link is left, and so
// is what it points at.
TEST(ScratchFolder, ASweepFollowsNoLink) {
  auto live = DefaultFileSystem()->NewScratchFolder();
  ASSERT_TRUE(live.ok());
  std::string name = (*live)->path();
  name.pop_back();
  TempDir elsewhere;
  WriteFile(elsewhere.File("precious"), "not ours");
  // Two names of the program's form, but for their random part.
  const std::string by_link = name.substr(0, name.size() - 6) + "L1nk00";
  const std::string to_link = name.substr(0, name.size() - 6) + "L1nk01";
  fs::create_directory_symlink(elsewhere.path(), by_link);  // a folder that is a link, with a marker
  WriteFile(by_link + ".owner", "");
  fs::create_directory(to_link);  // a folder whose marker is a link
  WriteFile(to_link + "/copy.db", "x");
  fs::create_symlink(elsewhere.File("precious"), to_link + ".owner");

  auto next = DefaultFileSystem()->NewScratchFolder();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(ReadFile(elsewhere.File("precious")), "not ours");
  EXPECT_TRUE(fs::exists(to_link + "/copy.db"));
  EXPECT_TRUE(fs::is_symlink(to_link + ".owner"));
  EXPECT_TRUE(fs::is_symlink(by_link));
  for (const std::string& p : {by_link, by_link + ".owner", to_link + ".owner"}) fs::remove(p);
  fs::remove_all(to_link);
}

}  // namespace
}  // namespace cimport::file_system_test

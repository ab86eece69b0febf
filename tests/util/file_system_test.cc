#include "util/file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "testing/temp_dir.h"

namespace cimport {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

fs::perms Mode(const std::string& path) { return fs::symlink_status(path).permissions(); }

// A source folder and a target folder, each with its ScanDocs, an outside folder holding what a hostile user
// points links at, and the place target files are kept before they are replaced.
struct Folders {
  TempDir dir;
  std::string src = dir.File("src/"), tgt = dir.File("tgt/"), outside = dir.File("outside/");
  Beneath from{src, "ScanDocs"}, to{tgt, "ScanDocs"}, keep{tgt, "t.db.001.replaced/ScanDocs"};

  Folders() {
    fs::create_directories(src + "ScanDocs");
    fs::create_directories(tgt + "ScanDocs");
    fs::create_directories(outside);
    WriteFile(outside + "secret", "outside");
  }
  Status Copy(const std::string& name, PlacedFile* placed) {
    return DefaultFileSystem()->CopyBeneath(from, to, keep, name, placed);
  }
};

TEST(CopyBeneath, CopiesANewFileWithTheSourcesPermissions) {
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  fs::permissions(f.src + "ScanDocs/a.pdf", fs::perms::owner_read | fs::perms::owner_write);
  PlacedFile placed;
  ASSERT_TRUE(f.Copy("a.pdf", &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(placed.path, f.tgt + "ScanDocs/a.pdf");
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/a.pdf"), "doc");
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
      {"the file is a folder", [](Folders& f) { fs::create_directory(f.src + "ScanDocs/a.pdf"); }, "a.pdf",
       "folder"},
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

TEST(CopyBeneath, AMissingOrHiddenSourceIsAbsentWithNothingToSay) {
  Folders f;
  WriteFile(f.src + "ScanDocs/.hidden", "h");
  for (const char* name : {"missing.pdf", "no/such/folder.pdf", ".hidden"}) {
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(name, &placed).ok()) << name;
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource) << name;
    EXPECT_EQ(placed.not_read, "") << name;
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

TEST(CopyBeneath, AReplacedFileIsKeptNeverOverAnotherKeptOneAndTheNewOneTakesItsMode) {
  Folders f;
  const std::string target = f.tgt + "ScanDocs/a.pdf";
  const std::string kept = f.tgt + "t.db.001.replaced/ScanDocs/";
  WriteFile(target, "first");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  for (const char* version : {"second", "third"}) {
    WriteFile(f.src + "ScanDocs/a.pdf", version);
    PlacedFile placed;
    ASSERT_TRUE(f.Copy("a.pdf", &placed).ok()) << version;
    EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
    EXPECT_EQ(ReadFile(target), version);
    EXPECT_EQ(Mode(target), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  EXPECT_EQ(ReadFile(kept + "a.pdf"), "first");
  EXPECT_EQ(ReadFile(kept + "a.pdf.~2~"), "second");

  PlacedFile same;
  ASSERT_TRUE(f.Copy("a.pdf", &same).ok());
  EXPECT_EQ(same.outcome, CopyOutcome::kUnchanged);
  EXPECT_FALSE(fs::exists(kept + "a.pdf.~3~"));
}

TEST(CopyBeneath, WithNoPlaceToKeepItADifferentTargetIsNotReplaced) {
  Folders f;
  f.keep = Beneath{};
  WriteFile(f.src + "ScanDocs/a.pdf", "new");
  WriteFile(f.tgt + "ScanDocs/a.pdf", "old");
  PlacedFile placed;
  EXPECT_FALSE(f.Copy("a.pdf", &placed).ok());
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/a.pdf"), "old");
}

// Every name below the folder, with what each file holds: the whole state a probe must leave as it was.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().string().substr(folder.size());
    out[name] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                : e.is_regular_file() ? ReadFile(e.path().string())
                                      : "<folder>";
  }
  return out;
}

// A probe says what the copy then does, and writes nothing.
TEST(ProbeBeneath, TellsWhatACopyWouldDoWithoutWriting) {
  struct Case {
    const char* what;
    std::function<void(Folders&)> plant;
    bool ok;
    CopyOutcome outcome;
    bool kept;     // a target file would be kept aside
    bool has_why;  // a reason the source is not read
  };
  const std::vector<Case> cases = {
      {"new", [](Folders& f) { WriteFile(f.src + "ScanDocs/a.pdf", "doc"); }, true, CopyOutcome::kCopied,
       false, false},
      {"identical",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         WriteFile(f.tgt + "ScanDocs/a.pdf", "doc");
       },
       true, CopyOutcome::kUnchanged, false, false},
      {"replaced",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "new");
         WriteFile(f.tgt + "ScanDocs/a.pdf", "old");
       },
       true, CopyOutcome::kCopied, true, false},
      {"missing", [](Folders&) {}, true, CopyOutcome::kNoSource, false, false},
      {"source a link",
       [](Folders& f) { fs::create_symlink(f.outside + "secret", f.src + "ScanDocs/a.pdf"); }, true,
       CopyOutcome::kNoSource, false, true},
      {"target a link",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         fs::create_symlink(f.outside + "secret", f.tgt + "ScanDocs/a.pdf");
       },
       false, CopyOutcome::kNoSource, false, false},
      {"target folder missing",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         fs::remove_all(f.tgt + "ScanDocs");
       },
       false, CopyOutcome::kNoSource, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    c.plant(f);
    const auto before = Contents(f.dir.path() + "/");
    PlacedFile probed;
    Status s = DefaultFileSystem()->ProbeBeneath(f.from, f.to, f.keep, "a.pdf", &probed);
    EXPECT_EQ(Contents(f.dir.path() + "/"), before);
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    if (!s.ok()) {
      EXPECT_NE(s.message().find(f.tgt), std::string::npos) << s.message();
      PlacedFile copied;
      EXPECT_FALSE(f.Copy("a.pdf", &copied).ok());  // the copy fails as foretold
      continue;
    }
    EXPECT_EQ(probed.outcome, c.outcome);
    EXPECT_EQ(!probed.kept_path.empty(), c.kept);
    EXPECT_EQ(!probed.not_read.empty(), c.has_why);
    PlacedFile copied;
    ASSERT_TRUE(f.Copy("a.pdf", &copied).ok());
    EXPECT_EQ(copied.outcome, probed.outcome);
    EXPECT_EQ(copied.kept_path, probed.kept_path);
  }
}

TEST(UndoCopy, RemovesTheNewFileAndPutsTheReplacedOneBack) {
  Folders f;
  WriteFile(f.src + "ScanDocs/new.pdf", "new");
  WriteFile(f.src + "ScanDocs/old.pdf", "new version");
  WriteFile(f.tgt + "ScanDocs/old.pdf", "old version");
  for (const char* name : {"new.pdf", "old.pdf"}) {
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(name, &placed).ok());
    ASSERT_TRUE(DefaultFileSystem()->UndoCopy(placed).ok()) << name;
  }
  EXPECT_FALSE(fs::exists(f.tgt + "ScanDocs/new.pdf"));
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/old.pdf"), "old version");
  EXPECT_FALSE(fs::exists(f.tgt + "t.db.001.replaced/ScanDocs/old.pdf"));
}

TEST(NewWritableFile, ReplacesAnOrdinaryFileButNeverWritesThroughALink) {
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

  // A second name of an outside file is replaced by a new file; the outside file keeps its content.
  fs::create_hard_link(dir.File("secret"), dir.File("hard.aud"));
  auto file = host.NewWritableFile(dir.File("hard.aud"));
  ASSERT_TRUE(file.ok()) << file.status().message();
  ASSERT_TRUE((*file)->Append("audit").ok());
  ASSERT_TRUE((*file)->Close().ok());
  EXPECT_EQ(ReadFile(dir.File("hard.aud")), "audit");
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

TEST(LockFile, IsHeldByOneAtATimeAndGoesWithItsHolder) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string lock = dir.File("t.db.lock");
  {
    auto first = host.LockFile(lock);
    ASSERT_TRUE(first.ok()) << first.status().message();
    auto second = host.LockFile(lock);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.status().message().find("another import is under way"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(host.LockFile(lock).ok());

  fs::create_symlink(dir.File("elsewhere"), dir.File("linked.lock"));
  auto linked = host.LockFile(dir.File("linked.lock"));
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.status().message().find("symbolic link"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.File("elsewhere")));
}

TEST(ReadFile, ReadsOnlyOrdinaryFilesOfALimitedSize) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  WriteFile(dir.File("big"), std::string(2000, 'x'));
  std::string out;
  for (const std::string& path : {dir.File("fifo"), std::string("/dev/zero"), dir.path()}) {
    EXPECT_FALSE(host.ReadFile(path, 1000, &out).ok()) << path;
    EXPECT_FALSE(host.ReadPrefix(path, 64, &out).ok()) << path;
  }
  Status s = host.ReadFile(dir.File("big"), 1000, &out);
  EXPECT_NE(s.message().find("larger than 1000 bytes"), std::string::npos) << s.message();
  EXPECT_TRUE(host.ReadFile(dir.File("big"), 2000, &out).ok());
  EXPECT_EQ(out.size(), 2000u);
}

TEST(CopyFile, CreatesOnlyANewFileWithTheSourcesPermissions) {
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

}  // namespace
}  // namespace cimport

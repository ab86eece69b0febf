// The host's file system as every platform has it; what only one has is in file_system_<platform>_test.cc.
#include "util/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "util/file_system_test_util.h"

namespace cimport::file_system_test {
namespace {

using testing::WriteHiddenFile;

TEST(CopyBeneath, CopiesANewFile) {
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  PlacedFile placed;
  ASSERT_TRUE(f.Copy("a.pdf", &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(placed.path, f.tgt + "ScanDocs/a.pdf");
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/a.pdf"), "doc");
  // The source has to survive with its content: this is a copy, not a move.
  EXPECT_EQ(ReadFile(f.src + "ScanDocs/a.pdf"), "doc");
}

// Something at the source's place that is no file, or a name that leads elsewhere, is not read, and the
// reason is given.
TEST(CopyBeneath, ASourceThatIsNoFileIsNotRead) {
  // One way a source can fail to be a file: plant sets up the trouble in fresh folders, file is
  // then asked for, and why is a fragment the reported reason must hold.
  struct Case {
    const char* name;
    std::function<void(Folders&)> plant;
    const char* file;  // the name the row gives
    const char* why;
  };
  // The last row plants nothing, because its name alone is at fault: from ScanDocs the first ".."
  // reaches f.src and the second climbs above it. That must be refused whether or not something is
  // there.
  const std::vector<Case> cases = {
      {"the file is a folder", [](Folders& f) { fs::create_directory(f.src + "ScanDocs/a.pdf"); }, "a.pdf",
       "folder"},
      {"a folder on the way is a file", [](Folders& f) { WriteFile(f.src + "ScanDocs/sub", "file"); },
       "sub/a.pdf", "not a folder"},
      {"the name leads out of its folder", [](Folders&) {}, "../../outside/secret", "leaves its folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the folder planted as a.pdf in the first would still be in
    // the way in the next.
    Folders f;
    c.plant(f);
    PlacedFile placed;
    // An unusable source is no failed call: the status stays OK, and outcome and not_read carry
    // the news. Code that looks only at the status would take the file for copied.
    ASSERT_TRUE(f.Copy(c.file, &placed).ok());
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource);
    EXPECT_NE(placed.not_read.find(c.why), std::string::npos) << placed.not_read;
    // An empty folder also rules out a partial or temporary file left by the attempt.
    EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));
  }
}

// The counterpart of the test above: the outcome is the same kNoSource, but not_read stays empty,
// which is how a caller tells a source that is absent from one that is there and cannot be used.
// One Folders serves all three names because no call may write anything.
TEST(CopyBeneath, AMissingOrHiddenSourceIsAbsentWithNothingToSay) {
  Folders f;
  // The name asked for later is the one the helper returns, so the test does not depend on how a
  // platform marks a file as hidden.
  const std::string hidden = WriteHiddenFile(f.src + "ScanDocs", "hidden.pdf", "h");
  for (const std::string& name : {std::string("missing.pdf"), std::string("no/such/folder.pdf"), hidden}) {
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(name, &placed).ok()) << name;
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource) << name;
    EXPECT_EQ(placed.not_read, "") << name;
  }
  EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));
}

// A folder where the target file would go is neither replaced nor kept aside.
TEST(CopyBeneath, ATargetThatIsAFolderIsRefused) {
  // Trouble on the target side is an error status, unlike trouble with the source, which is only
  // an outcome.
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  fs::create_directory(f.tgt + "ScanDocs/a.pdf");
  PlacedFile placed;
  Status s = f.Copy("a.pdf", &placed);
  ASSERT_FALSE(s.ok());
  // The message has to name the target, so that the reader knows which path is blocked.
  EXPECT_NE(s.message().find("ScanDocs/a.pdf"), std::string::npos) << s.message();
  EXPECT_TRUE(fs::is_directory(f.tgt + "ScanDocs/a.pdf"));
  EXPECT_FALSE(fs::exists(f.tgt + "t.db.001.replaced/ScanDocs/a.pdf"));
}

// Replaced files gather in the kept folder under names that are still free. The first copy moves
// "first" to a.pdf there; the second finds that name taken and keeps "second" as a.pdf.~2~. The
// unnumbered file counts as number one, so the suffixes begin at 2.
TEST(CopyBeneath, AReplacedFileIsKeptNeverOverAnotherKeptOne) {
  Folders f;
  const std::string target = f.tgt + "ScanDocs/a.pdf";
  const std::string kept = f.tgt + "t.db.001.replaced/ScanDocs/";
  WriteFile(target, "first");

  for (const char* version : {"second", "third"}) {
    WriteFile(f.src + "ScanDocs/a.pdf", version);
    PlacedFile placed;
    ASSERT_TRUE(f.Copy("a.pdf", &placed).ok()) << version;
    EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
    EXPECT_EQ(ReadFile(target), version);
  }
  // Looked at only after both copies, so this also shows that the second one left the file kept by
  // the first alone.
  EXPECT_EQ(ReadFile(kept + "a.pdf"), "first");
  EXPECT_EQ(ReadFile(kept + "a.pdf.~2~"), "second");

  // Source and target both hold "third" by now. An identical target is left in place and nothing
  // is kept, or repeated runs would fill the folder with equal files.
  PlacedFile same;
  ASSERT_TRUE(f.Copy("a.pdf", &same).ok());
  EXPECT_EQ(same.outcome, CopyOutcome::kUnchanged);
  EXPECT_FALSE(fs::exists(kept + "a.pdf.~3~"));
}

TEST(CopyBeneath, WithNoPlaceToKeepItADifferentTargetIsNotReplaced) {
  Folders f;
  // A default Beneath names no folder, which stands for having nowhere to keep a replaced file. A
  // differing target then makes the copy fail, since going on would lose the old content.
  f.keep = Beneath{};
  WriteFile(f.src + "ScanDocs/a.pdf", "new");
  WriteFile(f.tgt + "ScanDocs/a.pdf", "old");
  PlacedFile placed;
  EXPECT_FALSE(f.Copy("a.pdf", &placed).ok());
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/a.pdf"), "old");
}

// A probe says what the copy then does, and writes nothing.
TEST(ProbeBeneath, TellsWhatACopyWouldDoWithoutWriting) {
  // Each row gives the setup, whether the call succeeds, the outcome, and two flags: the first is
  // set only where a differing target would be replaced, the second only where the source is there
  // but is no file. A missing source is therefore a success with both flags off, while a blocked
  // or missing target folder is a failure.
  const std::vector<ProbeCase> cases = {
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
         // "new" and "old" have the same length, so a comparison by size alone would wrongly call
         // this pair unchanged.
         WriteFile(f.src + "ScanDocs/a.pdf", "new");
         WriteFile(f.tgt + "ScanDocs/a.pdf", "old");
       },
       true, CopyOutcome::kCopied, true, false},
      {"missing", [](Folders&) {}, true, CopyOutcome::kNoSource, false, false},
      {"source a folder", [](Folders& f) { fs::create_directory(f.src + "ScanDocs/a.pdf"); }, true,
       CopyOutcome::kNoSource, false, true},
      {"target a folder",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         fs::create_directory(f.tgt + "ScanDocs/a.pdf");
       },
       false, CopyOutcome::kNoSource, false, false},
      {"target folder missing",
       [](Folders& f) {
         WriteFile(f.src + "ScanDocs/a.pdf", "doc");
         // Takes away the folder the copy would write into. The copy is expected to fail and not
         // to make the folder itself.
         fs::remove_all(f.tgt + "ScanDocs");
       },
       false, CopyOutcome::kNoSource, false, false},
  };
  for (const ProbeCase& c : cases) ExpectProbeForetellsCopy(c);
}

TEST(UndoCopy, RemovesTheNewFileAndPutsTheReplacedOneBack) {
  Folders f;
  WriteFile(f.src + "ScanDocs/new.pdf", "new");
  WriteFile(f.src + "ScanDocs/old.pdf", "new version");
  WriteFile(f.tgt + "ScanDocs/old.pdf", "old version");
  for (const char* name : {"new.pdf", "old.pdf"}) {
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(name, &placed).ok());
    // The undo gets nothing but the PlacedFile, so the copy must have recorded there all that is
    // needed to find the written file and the kept one.
    ASSERT_TRUE(DefaultFileSystem()->UndoCopy(placed).ok()) << name;
  }
  EXPECT_FALSE(fs::exists(f.tgt + "ScanDocs/new.pdf"));
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/old.pdf"), "old version");
  // The kept file is moved back, not copied: one left behind would make the next replacement take
  // a numbered name.
  EXPECT_FALSE(fs::exists(f.tgt + "t.db.001.replaced/ScanDocs/old.pdf"));
}

TEST(NewWritableFile, ReplacesAnOrdinaryFileButNoFolder) {
  TempDir dir;
  WriteFile(dir.File("secret"), "outside");
  FileSystem& host = *DefaultFileSystem();

  // A second name of an outside file is replaced by a new file; the outside file keeps its content.
  fs::create_hard_link(dir.File("secret"), dir.File("hard.aud"));
  // Opening the existing file and truncating it would empty the outside file too, because both
  // names lead to the same data. Only a new file under this name keeps them apart.
  auto file = host.NewWritableFile(dir.File("hard.aud"));
  ASSERT_TRUE(file.ok()) << file.status().message();
  ASSERT_TRUE((*file)->Append("audit").ok());
  // Closed before the file is read back, so that no bytes are still waiting in a buffer.
  ASSERT_TRUE((*file)->Close().ok());
  EXPECT_EQ(ReadFile(dir.File("hard.aud")), "audit");
  EXPECT_EQ(ReadFile(dir.File("secret")), "outside");

  fs::create_directory(dir.File("folder.aud"));
  EXPECT_FALSE(host.NewWritableFile(dir.File("folder.aud")).ok());
  // The probe must agree with the real call about a folder, or a check made beforehand would
  // promise a file that cannot be opened later.
  EXPECT_FALSE(host.ProbeWritableFile(dir.File("folder.aud")).ok());
  EXPECT_TRUE(fs::is_directory(dir.File("folder.aud")));
  EXPECT_TRUE(host.ProbeWritableFile(dir.File("new.aud")).ok());
  EXPECT_FALSE(fs::exists(dir.File("new.aud"))) << "a probe writes nothing";
}

TEST(LockFile, IsHeldByOneAtATimeAndGoesWithItsHolder) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string lock = dir.File("t.db.lock");
  {
    auto first = host.LockFile(lock);
    ASSERT_TRUE(first.ok()) << first.status().message();
    // The second attempt comes from the same process and must still be refused. A POSIX record
    // lock would not do that, as it never conflicts with locks of its own process.
    auto second = host.LockFile(lock);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.status().message().find("another import is under way"), std::string::npos);
  }
  // The end of the scope destroyed the holder, which must also remove the lock file.
  EXPECT_FALSE(fs::exists(lock));
  // The lock taken here is a temporary and is released again at the end of the statement.
  EXPECT_TRUE(host.LockFile(lock).ok());
}

// A lock on a file itself is met through every name of the file, leaves no file of its own and goes with its
// holder.
TEST(LockFileItself, IsHeldOnTheFileByOneAtATimeAndMakesNoFile) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string db = dir.File("t.db");
  WriteFile(db, "db");
  // Taken after the database is written and before any lock, so that any file added or changed by
  // locking shows up as a difference.
  const auto before = Contents(dir.path() + "/");
  {
    auto first = host.LockFileItself(db);
    ASSERT_TRUE(first.ok()) << first.status().message();
    // Three spellings of one path. A lock kept by the text of the name would let the second and
    // third through.
    for (const std::string& name : {db, dir.File("./t.db"), dir.File(".//t.db")}) {
      SCOPED_TRACE(name);
      auto second = host.LockFileItself(name);
      ASSERT_FALSE(second.ok());
      EXPECT_NE(second.status().message().find("another import is under way"), std::string::npos)
          << second.status().message();
      // The message shows the name as the caller wrote it, not a tidied form of it.
      EXPECT_NE(second.status().message().find(name), std::string::npos) << second.status().message();
    }
    EXPECT_EQ(Contents(dir.path() + "/"), before) << "no lock file is made, the file is as it was";
  }
  EXPECT_TRUE(host.LockFileItself(db).ok());
  // Locking a file itself does not create it: where there is no file there is nothing to lock.
  EXPECT_FALSE(host.LockFileItself(dir.File("missing.db")).ok());
}

// The undo puts the target back by replacing its file while it holds the target's lock: the lock goes with
// the name to the file put there.
TEST(LockFileItself, AReplaceCarriesTheLockToTheFilePutInPlace) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string db = dir.File("t.db"), restoring = dir.File("t.db.001.restoring"),
                    other = dir.File("u.db");
  WriteFile(db, "old");
  WriteFile(other, "other");
  {
    auto lock = host.LockFileItself(db);
    ASSERT_TRUE(lock.ok()) << lock.status().message();
    WriteFile(restoring, "new");
    // After this, db names a different file from the one that was locked. If the lock stayed with
    // the old file alone, another import could lock the new one while the restore is still going
    // on.
    ASSERT_TRUE(host.ReplaceFile(restoring, db).ok());
    EXPECT_EQ(ReadFile(db), "new");
    auto second = host.LockFileItself(db);
    ASSERT_FALSE(second.ok()) << "the file put in place is locked";
    EXPECT_NE(second.status().message().find("another import is under way"), std::string::npos)
        << second.status().message();

    // A file no lock holds is replaced as before, and nothing is locked for it.
    WriteFile(restoring, "newer");
    // Done while the lock on db is still held, to show that the replace looks at the file being
    // replaced and not at whether some lock exists.
    ASSERT_TRUE(host.ReplaceFile(restoring, other).ok());
    EXPECT_EQ(ReadFile(other), "newer");
    // Succeeds only if the replace attached no lock to the file it put there.
    EXPECT_TRUE(host.LockFileItself(other).ok());
  }
  EXPECT_TRUE(host.LockFileItself(db).ok()) << "the carried lock goes with its holder";
}

TEST(ReadFile, ReadsOnlyOrdinaryFilesOfALimitedSize) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("big"), std::string(2000, 'x'));
  std::string out;
  // A folder is refused by both reading calls, whatever limit is given.
  EXPECT_FALSE(host.ReadFile(dir.path(), 1000, &out).ok());
  EXPECT_FALSE(host.ReadPrefix(dir.path(), 64, &out).ok());
  Status s = host.ReadFile(dir.File("big"), 1000, &out);
  EXPECT_NE(s.message().find("larger than 1000 bytes"), std::string::npos) << s.message();
  // The limit is inclusive: 2000 bytes pass a limit of 2000, while the same file was refused at
  // 1000.
  EXPECT_TRUE(host.ReadFile(dir.File("big"), 2000, &out).ok());
  EXPECT_EQ(out.size(), 2000u);
  // ReadPrefix differs from ReadFile here: a file longer than the number asked for is no error,
  // and the first 64 of its 2000 bytes are returned.
  ASSERT_TRUE(host.ReadPrefix(dir.File("big"), 64, &out).ok());
  EXPECT_EQ(out, std::string(64, 'x'));
}

TEST(CopyFile, CreatesOnlyANewFile) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("t.db"), "db");
  WriteFile(dir.File("t.db.001"), "an older backup");
  // An existing destination makes the copy fail instead of being overwritten, so a backup number
  // already in use keeps its older backup.
  EXPECT_FALSE(host.CopyFile(dir.File("t.db"), dir.File("t.db.001")).ok());
  EXPECT_EQ(ReadFile(dir.File("t.db.001")), "an older backup");

  ASSERT_TRUE(host.CopyFile(dir.File("t.db"), dir.File("t.db.002")).ok());
  EXPECT_EQ(ReadFile(dir.File("t.db.002")), "db");
  // The source has to be found unusable without leaving an empty destination, which would block a
  // later copy to the same name.
  EXPECT_FALSE(host.CopyFile(dir.File("missing.db"), dir.File("t.db.003")).ok());
  EXPECT_FALSE(fs::exists(dir.File("t.db.003"))) << "a failed copy leaves nothing behind";
}

// What counts as an ordinary file, and which files a pattern finds: only visible ordinary files, and only
// the last component of a pattern is one.
TEST(FindOrdinaryFile, MatchesOnlyVisibleOrdinaryFiles) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string data = dir.File("data/");
  fs::create_directories(data + "sub.mdb");  // a folder whose name matches
  fs::create_directories(dir.File("empty"));
  fs::create_directories(dir.File("hidden"));
  fs::create_directories(dir.File("dbs"));
  WriteFile(data + "a.mdb", "x");
  WriteFile(data + "notes.txt", "x");
  WriteFile(dir.File("dbs/x.mdb"), "x");
  // The only file in its folder, so each pattern aimed there can be answered with yes only by
  // counting a hidden file.
  const std::string hidden = WriteHiddenFile(dir.File("hidden"), "h.mdb", "x");

  struct Case {
    std::string pattern;
    bool found;
  };
  const std::vector<Case> cases = {
      {data + "a.mdb", true},
      {data + "*.mdb", true},
      {data + "a.?db", true},
      {data + "?.mdb", true},
      {data + "*.txt", true},
      {data + "*.doc", false},
      {data + "??.mdb", false},
      {data + "sub.*", false},  // a folder is no file
      {data + "sub.mdb", false},
      {data, true},  // a pattern ending in a separator: every file of that folder
      {dir.File("empty/"), false},
      {dir.File("empty/*"), false},
      {dir.File("hidden/"), false},
      {dir.File("hidden/*.mdb"), false},
      {dir.File("hidden/") + hidden, false},
      {dir.File("missing/*.mdb"), false},
      {dir.File("d*/x.mdb"), false},  // the folder is taken as written
      {dir.File("dbs/x.mdb"), true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host.FindOrdinaryFile(c.pattern), c.found) << c.pattern;

  // The same idea of an ordinary file without patterns: hidden files, folders and missing names
  // all count as no. IsFolder answers for folders regardless of a name that looks like a file's.
  EXPECT_TRUE(host.IsOrdinaryFile(data + "a.mdb"));
  EXPECT_FALSE(host.IsOrdinaryFile(dir.File("hidden/") + hidden));
  EXPECT_FALSE(host.IsOrdinaryFile(data + "sub.mdb"));
  EXPECT_FALSE(host.IsOrdinaryFile(data));
  EXPECT_FALSE(host.IsOrdinaryFile(data + "missing.mdb"));
  EXPECT_TRUE(host.IsFolder(data + "sub.mdb"));
  EXPECT_FALSE(host.IsFolder(data + "a.mdb"));
}

TEST(ReplaceFile, MovesAFileOverAnotherInOneStep) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("settings.conf.new"), "new");
  WriteFile(dir.File("settings.conf"), "old");
  ASSERT_TRUE(host.ReplaceFile(dir.File("settings.conf.new"), dir.File("settings.conf")).ok());
  EXPECT_EQ(ReadFile(dir.File("settings.conf")), "new");
  // The old name must be gone, as the file was moved and not copied.
  EXPECT_FALSE(fs::exists(dir.File("settings.conf.new")));

  WriteFile(dir.File("fresh.new"), "fresh");  // nothing to replace
  ASSERT_TRUE(host.ReplaceFile(dir.File("fresh.new"), dir.File("fresh")).ok());
  EXPECT_EQ(ReadFile(dir.File("fresh")), "fresh");

  WriteFile(dir.File("other.new"), "other");
  fs::create_directory(dir.File("folder"));
  // A folder is never replaced by a file. After the refusal both sides must be as they were, so
  // that the new content is not lost.
  EXPECT_FALSE(host.ReplaceFile(dir.File("other.new"), dir.File("folder")).ok());
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
  EXPECT_EQ(ReadFile(dir.File("other.new")), "other");
  // A missing source must be noticed before the destination is given up, hence the check that
  // "fresh" still has its content.
  EXPECT_FALSE(host.ReplaceFile(dir.File("missing.new"), dir.File("fresh")).ok());
  EXPECT_EQ(ReadFile(dir.File("fresh")), "fresh");
}

TEST(IsWritable, TheUsersOwnFilesAndFoldersAreWritable) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("t.db"), "db");
  EXPECT_TRUE(host.IsWritable(dir.File("t.db")));
  EXPECT_TRUE(host.IsWritable(dir.path()));
  // An empty name below the folder still means the folder, so this spelling has to get the same
  // answer as the path itself.
  EXPECT_TRUE(host.IsWritable(dir.File("")));
  // The question is about what is there: a missing file is not writable even though its folder
  // would allow making it.
  EXPECT_FALSE(host.IsWritable(dir.File("missing.db")));
  EXPECT_FALSE(host.IsWritable(""));
}

TEST(ScratchFolder, IsMadeAfreshAndGoesWithItsFiles) {
  // Declared outside the scope, because the path is needed once the object that owned the folder
  // is gone.
  std::string path;
  {
    auto first = DefaultFileSystem()->NewScratchFolder();
    ASSERT_TRUE(first.ok()) << first.status().message();
    // Made while the first still exists, so the two must get different names.
    auto second = DefaultFileSystem()->NewScratchFolder();
    ASSERT_TRUE(second.ok()) << second.status().message();
    path = (*first)->path();
    ASSERT_FALSE(path.empty());
    // The path ends in a separator, so a file name can be appended directly, as is done below with
    // scratch.db. Either separator is accepted, to suit each platform.
    EXPECT_TRUE(path.back() == '/' || path.back() == '\\') << path;
    EXPECT_NE(path, (*second)->path());
    EXPECT_TRUE(fs::is_empty(path));
    // With a file inside, the clean-up at the end of the scope has to remove the content too;
    // removing an empty folder would not be enough.
    WriteFile(path + "scratch.db", "x");
    EXPECT_TRUE(DefaultFileSystem()->IsOrdinaryFile(path + "scratch.db"));
  }
  EXPECT_FALSE(fs::exists(path));
}

// A backup's header is marked in place: only the bytes asked for, and only in the file it was told of.
TEST(WriteAt, OverwritesBytesInPlaceOnlyInTheFileItWasToldOf) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string path = dir.File("t.db.001");
  WriteFile(path, "abcdef");
  FileId id;
  // The id ties later writes to this very file, not just to its name.
  ASSERT_TRUE(host.Identify(path, &id).ok());
  // Offset 2 counts from zero, so "XY" covers "cd" and "abcdef" becomes "abXYef". The length stays
  // 6: nothing is inserted or cut off.
  ASSERT_TRUE(host.WriteAt(path, id, 2, "XY").ok());
  EXPECT_EQ(ReadFile(path), "abXYef");

  // Another file has taken the name since: it is not touched. (The first one is kept, so that the new one
  // cannot be given its number.)
  fs::rename(path, dir.File("kept"));
  WriteFile(dir.File("other"), "someone else's");
  fs::rename(dir.File("other"), path);
  // The id still belongs to the file now called "kept", so it does not match what the path leads
  // to, and the write must be refused before a byte changes.
  const Status s = host.WriteAt(path, id, 0, "ZZ");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
  EXPECT_EQ(ReadFile(path), "someone else's");

  // Writing in place never creates the file.
  EXPECT_FALSE(host.WriteAt(dir.File("missing"), id, 0, "ZZ").ok());
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(StatFile, TellsWhatIsThereAndAbsentIsNoError) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("t.db"), "12345");
  fs::create_directory(dir.File("folder"));
  FileStat st;
  ASSERT_TRUE(host.StatFile(dir.File("t.db"), &st).ok());
  EXPECT_TRUE(st.exists);
  EXPECT_TRUE(st.ordinary);
  EXPECT_EQ(st.size, 5u);
  FileId id;
  ASSERT_TRUE(host.Identify(dir.File("t.db"), &id).ok());
  // Both calls must give the same id for one file, or an id taken from one could not be compared
  // with an id from the other.
  EXPECT_EQ(st.id, id);

  ASSERT_TRUE(host.StatFile(dir.File("folder"), &st).ok());
  EXPECT_TRUE(st.exists);
  EXPECT_FALSE(st.ordinary);
  // The same st is used again, and exists was true after the folder. The call has to set it to
  // false itself and not leave the earlier answer standing.
  ASSERT_TRUE(host.StatFile(dir.File("missing"), &st).ok());
  EXPECT_FALSE(st.exists);
  // A missing folder on the way counts as absence as well, not as an error.
  ASSERT_TRUE(host.StatFile(dir.File("missing/t.db"), &st).ok());
  EXPECT_FALSE(st.exists);
}

// Every call handed a name with a NUL in it, where the name up to the NUL is a file or folder that is there
// (the host's calls take a name as a C string, so they would reach it): each refuses, naming the name shown
// escaped, and nothing below the folders changes. A call that answers yes or no says no.
TEST(FileSystem, ANameHoldingANulIsRefusedByEveryCall) {
  // Built from a count and a character, because a string made from the literal "\0" would end at
  // the NUL and be empty.
  const std::string nul(1, '\0');
  // One call to try. The bad argument is t.db with a NUL and more text after it; calls that need
  // the NUL in a folder, a destination or a relative part build their own name and ignore it.
  struct Case {
    const char* what;
    std::function<Status(FileSystem&, Folders&, const std::string& bad)> call;
  };
  const std::vector<Case> cases = {
      {"Identify",
       [](FileSystem& host, Folders&, const std::string& bad) {
         FileId id;
         return host.Identify(bad, &id);
       }},
      {"StatFile",
       [](FileSystem& host, Folders&, const std::string& bad) {
         FileStat st;
         return host.StatFile(bad, &st);
       }},
      {"ListFolder",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         std::vector<std::string> names;
         return host.ListFolder(f.tgt + "ScanDocs" + nul + "x", &names);
       }},
      {"CopyFile from", [](FileSystem& host, Folders& f,
                           const std::string& bad) { return host.CopyFile(bad, f.tgt + "copy"); }},
      {"CopyFile to",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         return host.CopyFile(f.tgt + "t.db", f.tgt + "copy" + nul + "x");
       }},
      {"CreateFileLike",
       [](FileSystem& host, Folders& f, const std::string& bad) {
         FileId id;
         return host.CreateFileLike(bad, f.tgt + "like", &id);
       }},
      {"CreateFileLike to",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         FileId id;
         return host.CreateFileLike(f.tgt + "t.db", f.tgt + "like" + nul + "x", &id);
       }},
      {"RemoveFile", [](FileSystem& host, Folders&, const std::string& bad) { return host.RemoveFile(bad); }},
      {"CopyBeneath to a folder",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         PlacedFile placed;
         return host.CopyBeneath(f.from, {f.tgt + nul + "x/", "ScanDocs"}, f.keep, "a.pdf", &placed);
       }},
      {"CopyBeneath keeping",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         PlacedFile placed;
         return host.CopyBeneath(f.from, f.to, {f.tgt, "kept" + nul + "x"}, "a.pdf", &placed);
       }},
      {"ProbeBeneath from a folder",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         PlacedFile placed;
         return host.ProbeBeneath({f.src, "ScanDocs" + nul + "x"}, f.to, f.keep, "a.pdf", &placed);
       }},
      {"UndoCopy",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         PlacedFile placed;
         // Filled in by hand as after a real copy, with the true id of the file. Only to_name is
         // wrong, so if the name were cut at the NUL, the undo would find a matching a.pdf and
         // delete it.
         placed.outcome = CopyOutcome::kCopied;
         placed.path = f.tgt + "ScanDocs/a.pdf";
         placed.to_folder = f.to;
         placed.to_name = "a.pdf" + nul + "x";
         EXPECT_TRUE(host.Identify(f.tgt + "ScanDocs/a.pdf", &placed.written).ok());
         return host.UndoCopy(placed);
       }},
      {"CreateFolders", [nul](FileSystem& host, Folders& f,
                              const std::string&) { return host.CreateFolders(f.tgt + "new" + nul + "x"); }},
      {"ReadPrefix",
       [](FileSystem& host, Folders&, const std::string& bad) {
         std::string out;
         return host.ReadPrefix(bad, 10, &out);
       }},
      {"ReadFile",
       [](FileSystem& host, Folders&, const std::string& bad) {
         std::string out;
         return host.ReadFile(bad, 10, &out);
       }},
      {"NewWritableFile",
       [](FileSystem& host, Folders&, const std::string& bad) { return host.NewWritableFile(bad).status(); }},
      {"ProbeWritableFile",
       [](FileSystem& host, Folders&, const std::string& bad) { return host.ProbeWritableFile(bad); }},
      {"AppendableFile",
       [](FileSystem& host, Folders&, const std::string& bad) { return host.AppendableFile(bad).status(); }},
      {"WriteAt",
       [](FileSystem& host, Folders& f, const std::string& bad) {
         FileId id;
         // The id is the right one for t.db, so the identity check cannot be what refuses the
         // write; only the NUL can.
         EXPECT_TRUE(host.Identify(f.tgt + "t.db", &id).ok());
         return host.WriteAt(bad, id, 0, "XX");
       }},
      {"ReplaceFile to",
       [](FileSystem& host, Folders& f, const std::string& bad) {
         return host.ReplaceFile(f.tgt + "ScanDocs/a.pdf", bad);
       }},
      {"ReplaceFile from", [](FileSystem& host, Folders& f,
                              const std::string& bad) { return host.ReplaceFile(bad, f.tgt + "moved"); }},
      {"MoveBeneath from",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         return host.MoveBeneath({f.tgt, "t.db" + nul + "x"}, {f.tgt, "ScanDocs/moved"});
       }},
      {"MoveBeneath to",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         return host.MoveBeneath({f.tgt, "ScanDocs/a.pdf"}, {f.outside + nul + "x/", "moved"});
       }},
      {"StatBeneath",
       [nul](FileSystem& host, Folders& f, const std::string&) {
         FileStat st;
         return host.StatBeneath({f.tgt, "t.db" + nul + "x"}, &st);
       }},
      {"Fingerprint",
       [](FileSystem& host, Folders&, const std::string& bad) {
         FileFingerprint fp;
         return host.Fingerprint(bad, &fp);
       }},
      {"LockFile",
       [](FileSystem& host, Folders&, const std::string& bad) { return host.LockFile(bad).status(); }},
  };
  FileSystem& host = *DefaultFileSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh folders for each call, so a change made by one cannot hide or cause a difference in
    // the next.
    Folders f;
    // These files give a name cut short something real to reach. The two a.pdf differ, so a copy
    // that went ahead would have to replace the target and be seen.
    WriteFile(f.tgt + "t.db", "db");
    WriteFile(f.src + "ScanDocs/a.pdf", "new");
    WriteFile(f.tgt + "ScanDocs/a.pdf", "old");
    // Covers the whole temporary folder with source, target and outside places, not just the
    // target.
    const auto before = Contents(f.dir.path() + "/");
    Status s = c.call(host, f, f.tgt + "t.db" + nul + "ghost");
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find("\\x00"), std::string::npos) << s.message();
    EXPECT_EQ(s.message().find(nul), std::string::npos) << "the name is shown escaped";
    EXPECT_EQ(Contents(f.dir.path() + "/"), before);
  }

  // The calls that answer with a bool have no status or message to check, so they stand outside
  // the table. Cut at the NUL, the names would lead to a real file or folder and the answer would
  // be yes.
  Folders f;
  WriteFile(f.tgt + "t.db", "db");
  const std::string bad = f.tgt + "t.db" + nul + "ghost";
  EXPECT_FALSE(host.IsOrdinaryFile(bad));
  EXPECT_FALSE(host.IsFolder(f.tgt + "ScanDocs" + nul + "x"));
  EXPECT_FALSE(host.FindOrdinaryFile(bad + "*"));
  EXPECT_FALSE(host.IsWritable(bad));
}

// A row's file name with a control character names no file a copy makes: the source counts as not read, and
// says why, with the name shown escaped.
TEST(CopyBeneath, ANameWithAControlCharacterIsNoSource) {
  // The length 7 is given so that the string does not end at the NUL: five characters of "a.pdf",
  // the NUL and "x". The tab shows that the rule covers control characters that some file systems
  // would accept in a name.
  for (const std::string& name : {std::string("a.pdf\0x", 7), std::string("a\tb.pdf")}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    Folders f;
    WriteFile(f.src + "ScanDocs/a.pdf", "doc");
    // The probe goes first, on the same folders: it writes nothing, so the copy starts from the
    // same state and must report the same.
    for (bool probe : {true, false}) {
      PlacedFile placed;
      Status s = probe ? DefaultFileSystem()->ProbeBeneath(f.from, f.to, f.keep, name, &placed)
                       : f.Copy(name, &placed);
      // A bad name in a row is a success with no source, while a NUL in one of the folders is an
      // error, as the test above expects of CopyBeneath and ProbeBeneath.
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource);
      EXPECT_EQ(placed.not_read, "its name holds a control character");
      EXPECT_NE(placed.source_path.find("\\x"), std::string::npos) << placed.source_path;
    }
    EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));
  }
}

}  // namespace
}  // namespace cimport::file_system_test

// The host's file system where only Windows has it: the hidden, system and read-only attributes, both
// separators, names the system reads as something else, letter case, devices and pipes, and locks other
// programs hold on byte ranges.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "util/file_system.h"
#include "util/file_system_test_util.h"

// windows.h names these as macros; here they are the file system's methods.
#undef CopyFile
#undef ReplaceFile

namespace cimport::file_system_test {
namespace {

using ::testing::HasSubstr;

std::wstring Wide(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_NE(SetFileAttributesW(Wide(path).c_str(), attributes), 0) << path << ": error " << GetLastError();
}

// What explorer hides (and what dir /a:h or /a:s lists) is neither found nor copied, as a dot-file is not on
// POSIX; the same file without the attribute is.
TEST(IsOrdinaryFile, AFileWithTheHiddenOrSystemAttributeCountsAsAbsent) {
  struct Case {
    const char* name;
    DWORD attributes;
  };
  for (const Case& c : {Case{"hidden", FILE_ATTRIBUTE_HIDDEN}, Case{"system", FILE_ATTRIBUTE_SYSTEM},
                        Case{"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                        Case{"hidden and read-only", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY}}) {
    SCOPED_TRACE(c.name);
    Folders f;
    FileSystem& host = *DefaultFileSystem();
    const std::string file = f.src + "ScanDocs/a.pdf";
    WriteFile(file, "doc");
    SetAttributes(file, c.attributes);

    EXPECT_FALSE(host.IsOrdinaryFile(file));
    EXPECT_FALSE(host.FindOrdinaryFile(f.src + "ScanDocs/*.pdf"));
    EXPECT_FALSE(host.FindOrdinaryFile(f.src + "ScanDocs/"));
    PlacedFile probed;
    ASSERT_TRUE(host.ProbeBeneath(f.from, f.to, f.keep, "a.pdf", &probed).ok());
    EXPECT_EQ(probed.outcome, CopyOutcome::kNoSource);
    PlacedFile placed;
    ASSERT_TRUE(f.Copy("a.pdf", &placed).ok());
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource);
    EXPECT_EQ(placed.not_read, "") << "a hidden file is simply absent";
    EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));

    SetAttributes(file, FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(host.IsOrdinaryFile(file));
    EXPECT_TRUE(host.FindOrdinaryFile(f.src + "ScanDocs/*.pdf"));
    ASSERT_TRUE(f.Copy("a.pdf", &placed).ok());
    EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  }
}

// Only the attributes hide a file here: a name beginning with a dot is as visible as any other.
TEST(IsOrdinaryFile, ANameBeginningWithADotIsAnOrdinaryName) {
  Folders f;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(f.src + "ScanDocs/.a.pdf", "doc");
  if ((GetFileAttributesW(Wide(f.src + "ScanDocs/.a.pdf").c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0)
    GTEST_SKIP() << "this system gives such a name the hidden attribute itself (Wine does, as ShowDotFiles "
                    "is off by default)";
  EXPECT_TRUE(host.IsOrdinaryFile(f.src + "ScanDocs/.a.pdf"));
  EXPECT_TRUE(host.FindOrdinaryFile(f.src + "ScanDocs/.*"));
  PlacedFile placed;
  ASSERT_TRUE(f.Copy(".a.pdf", &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/.a.pdf"), "doc");
}

TEST(IsWritable, AFileWithTheReadOnlyAttributeIsNotWritable) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("t.db"), "db");
  SetAttributes(dir.File("t.db"), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(host.IsWritable(dir.File("t.db")));
  EXPECT_TRUE(host.IsWritable(dir.path())) << "the folder stays writable";
  SetAttributes(dir.File("t.db"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(host.IsWritable(dir.File("t.db")));
}

// A probe of a new audit file says what the write then meets, also when the file there is read-only.
TEST(ProbeWritableFile, ForetellsWhatNewWritableFileDoesWithAReadOnlyFile) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("Import.Aud"), "old lines");
  SetAttributes(dir.File("Import.Aud"), FILE_ATTRIBUTE_READONLY);
  const Status probed = host.ProbeWritableFile(dir.File("Import.Aud"));
  auto file = host.NewWritableFile(dir.File("Import.Aud"));
  // The mark is someone's: the file is refused, not replaced behind it, and the probe says so first.
  EXPECT_FALSE(probed.ok());
  EXPECT_THAT(probed.message(), HasSubstr("read-only"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status().message(), probed.message());
  EXPECT_EQ(ReadFile(dir.File("Import.Aud")), "old lines");
}

// Both '\' and '/' separate folders, mixed in one path as a user or a settings file may write them.
TEST(FileSystem, BothSeparatorsSeparateFolders) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string back = dir.path() + "\\";
  fs::create_directories(dir.File("data/sub"));
  WriteFile(dir.File("data/a.mdb"), "db");

  EXPECT_TRUE(host.IsFolder(back + "data\\sub"));
  EXPECT_TRUE(host.IsOrdinaryFile(back + "data\\a.mdb"));
  EXPECT_FALSE(host.IsOrdinaryFile(back + "data\\"));
  for (const std::string& pattern :
       {back + "data\\*.mdb", back + "data\\", dir.File("data\\a.?db"), back + "data/*.mdb"}) {
    EXPECT_TRUE(host.FindOrdinaryFile(pattern)) << pattern;
  }
  EXPECT_FALSE(host.FindOrdinaryFile(back + "data\\sub\\"));
  std::string out;
  ASSERT_TRUE(host.ReadFile(back + "data\\a.mdb", 100, &out).ok());
  EXPECT_EQ(out, "db");
  FileId slashed, backslashed;
  ASSERT_TRUE(host.Identify(dir.File("data/a.mdb"), &slashed).ok());
  ASSERT_TRUE(host.Identify(back + "data\\a.mdb", &backslashed).ok());
  EXPECT_EQ(slashed, backslashed);

  // A lock taken under one spelling of the path holds against the other.
  auto lock = host.LockFile(back + "data\\a.mdb.lock");
  ASSERT_TRUE(lock.ok()) << lock.status().message();
  EXPECT_FALSE(host.LockFile(dir.File("data/a.mdb.lock")).ok());

  // A chosen folder written with '\' is walked like one written with '/'.
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  const Beneath from{f.dir.path() + "\\src\\", "ScanDocs"}, to{f.dir.path() + "\\tgt\\", "ScanDocs"};
  PlacedFile placed;
  ASSERT_TRUE(host.CopyBeneath(from, to, f.keep, "a.pdf", &placed).ok());
  EXPECT_EQ(placed.outcome, CopyOutcome::kCopied);
  EXPECT_EQ(ReadFile(f.tgt + "ScanDocs/a.pdf"), "doc");
}

// File names are compared as Windows compares them, without regard to the case of letters.
TEST(FindOrdinaryFile, IgnoresTheCaseOfLetters) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  WriteFile(dir.File("Complain.mdb"), "db");
  for (const std::string& pattern :
       {dir.File("COMPLAIN.MDB"), dir.File("*.MDB"), dir.File("complain.*"), dir.File("c?MPLAIN.mDb")}) {
    EXPECT_TRUE(host.FindOrdinaryFile(pattern)) << pattern;
  }
}

// Names Windows reads as something other than a file of this folder: a wildcard, a file's second stream,
// a trailing dot or blank that the system drops (so "a.pdf." would open a.pdf), a '\' that would lead out.
TEST(CopyBeneath, ANameTheSystemWouldReadOtherwiseIsNoSource) {
  Folders f;
  WriteFile(f.src + "ScanDocs/a.pdf", "doc");
  for (const char* name :
       {"a*.pdf", "a?pdf", "a.pdf:hidden", "a.pdf::$DATA", "a.pdf.", "a.pdf ", "..\\..\\outside\\secret"}) {
    PlacedFile placed;
    ASSERT_TRUE(f.Copy(name, &placed).ok()) << name;
    EXPECT_EQ(placed.outcome, CopyOutcome::kNoSource) << name;
  }
  EXPECT_TRUE(fs::is_empty(f.tgt + "ScanDocs"));
}

// Another program's lock on the file, of the whole file, as any Windows program may hold one.
TEST(LockFile, ALockAnotherHandleHoldsRefusesTheLockUntilItGoes) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string lock = dir.File("t.db.lock");
  HANDLE other = CreateFileW(Wide(lock).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  OVERLAPPED at{};
  ASSERT_NE(
      LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at), 0)
      << GetLastError();

  auto refused = host.LockFile(lock);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("another import is under way"), std::string::npos)
      << refused.status().message();
  EXPECT_NE(refused.status().message().find(lock), std::string::npos) << refused.status().message();

  // The other program ends: its lock goes with its handle.
  CloseHandle(other);
  auto taken = host.LockFile(lock);
  EXPECT_TRUE(taken.ok()) << taken.status().message();
}

// A device or a pipe at the path is never read, and never waited on. A named pipe with nobody writing to it
// would block a read for ever: should one start, the pipe is closed after a while, which ends it.
TEST(ReadFile, NeverReadsADeviceOrAPipe) {
  TempDir dir;
  FileSystem& host = *DefaultFileSystem();
  const std::string pipe = "\\\\.\\pipe\\cimport-test-" + std::to_string(GetCurrentProcessId());
  // A device name stands for the device in any folder.
  for (const std::string& path : {std::string("NUL"), dir.File("NUL"), pipe}) {
    SCOPED_TRACE(path);
    // Two instances of the pipe waiting, one for each of the two reads.
    HANDLE servers[2];
    for (HANDLE& server : servers) {
      server = CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
      ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    }
    auto read = std::async(std::launch::async, [&host, &path] {
      std::string out;
      Status whole = host.ReadFile(path, 1000, &out);
      Status prefix = host.ReadPrefix(path, 64, &out);
      return std::pair{whole.ok(), prefix.ok()};
    });
    const bool blocked = read.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    if (blocked) ADD_FAILURE() << "the read blocked";
    for (HANDLE server : servers) {
      if (blocked) DisconnectNamedPipe(server);
      CloseHandle(server);
    }
    const auto [whole, prefix] = read.get();
    EXPECT_FALSE(whole);
    EXPECT_FALSE(prefix);
  }
}

// Names that differ only in letter case name one entry, as the folders an import writes are found in
// whatever case they were given.
TEST(SameEntryName, LetterCaseIsIgnored) {
  EXPECT_TRUE(SameEntryName("ScanDocs", "scandocs"));
  EXPECT_TRUE(SameEntryName("complain.mdb.001.replaced", "COMPLAIN.MDB.001.REPLACED"));
  EXPECT_TRUE(SameEntryName("\xc3\x89t\xc3\xa9.mdb", "\xc3\xa9T\xc3\x89.MDB"));  // accented letters
  EXPECT_FALSE(SameEntryName("Notes", "Notes2"));
  EXPECT_FALSE(SameEntryName("Photos", "Photo"));
}

}  // namespace
}  // namespace cimport::file_system_test

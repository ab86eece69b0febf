#include "run/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run/check.h"
#include "run/driver.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "run/undo_test_util.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run {
namespace {

namespace stdfs = std::filesystem;

// Puts `bytes` into the file `path` in place (the same file, its identity kept), then gives it back the time
// of last change it had, as someone covering their tracks would.
void RewriteKeepingItsTime(const std::string& path, const std::string& bytes) {
  const stdfs::path p(path);
  const auto when = stdfs::last_write_time(p);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  stdfs::last_write_time(p, when);
}

// The same bytes in another order: the same size, other content.
std::string Reversed(std::string bytes) { return {bytes.rbegin(), bytes.rend()}; }

// The bytes read from the files that copies open below the target's document folders (the target's folder
// being `target_folder`): what an update spends comparing. Only for runs that copy nothing (it hands the
// host's files through wrappers that a copy could not write from).
class ReadCountingFileSystem : public FileSystemWrapper {
 public:
  ReadCountingFileSystem(FileSystem& base, std::string target_folder)
      : FileSystemWrapper(base), target_folder_(std::move(target_folder)) {}

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    return FileSystem::CopyBeneath(from, to, keep, name, placed);  // over the folders below
  }
  Status ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                      PlacedFile* placed) override {
    return FileSystem::ProbeBeneath(from, to, keep, name, placed);
  }
  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override {
    std::unique_ptr<HeldFolder> held = base().HoldFolder(at, create, err);
    if (held == nullptr) return held;
    return std::make_unique<Folder>(*this, std::move(held),
                                    SameFolder(at.folder, target_folder_) && !at.below.empty());
  }

  std::uint64_t target_bytes_read = 0;
  int creates = 0;

 private:
  // One folder however its separators are written (Windows takes both).
  static bool SameFolder(std::string a, std::string b) {
    for (std::string* s : {&a, &b})
      for (char& c : *s)
        if (c == '\\') c = '/';
    return a == b;
  }

  class File final : public FileToRead {
   public:
    File(std::unique_ptr<FileToRead> file, std::uint64_t* read) : file_(std::move(file)), read_(read) {}
    const FileStat& stat() const override { return file_->stat(); }
    bool hidden() const override { return file_->hidden(); }
    Status Read(char* buf, std::size_t size, std::size_t* got) override {
      Status s = file_->Read(buf, size, got);
      if (read_ != nullptr && s.ok()) *read_ += *got;
      return s;
    }
    Status Rewind() override { return file_->Rewind(); }
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<FileToRead> file_;
    std::uint64_t* read_;
  };
  class Folder final : public HeldFolder {
   public:
    Folder(ReadCountingFileSystem& fs, std::unique_ptr<HeldFolder> held, bool target)
        : HeldFolder(held->place()), fs_(fs), held_(std::move(held)), target_(target) {}
    std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) override {
      std::unique_ptr<FileToRead> file = held_->OpenToRead(name, err);
      if (file == nullptr) return file;
      return std::make_unique<File>(std::move(file), target_ ? &fs_.target_bytes_read : nullptr);
    }
    std::unique_ptr<NewFile> CreateNew(const std::string&, const FileToRead&, EntryError* err) override {
      ++fs_.creates;
      err->why = "not made by this test";
      return nullptr;
    }
    bool Stat(const std::string& name, FileStat* st, std::string* kind, EntryError* err) override {
      return held_->Stat(name, st, kind, err);
    }
    bool MoveNoReplace(const std::string&, HeldFolder&, const std::string&, EntryError* err) override {
      err->why = "not moved by this test";
      return false;
    }
    bool Remove(const std::string& name, EntryError* err) override { return held_->Remove(name, err); }
    bool MayAddFile(EntryError* err) override { return held_->MayAddFile(err); }

   private:
    ReadCountingFileSystem& fs_;
    std::unique_ptr<HeldFolder> held_;
    bool target_;
  };

  std::string target_folder_;
};

// An update run of the scene through `fs`, which must succeed.
void UpdateThrough(undo_test::UndoScene& s, FileSystem& fs) {
  OpenedPair opened;
  Status opened_ok =
      OpenDB(fs, s.sample.source_path, s.sample.target_path, testing::Connect(s.kConnect), &opened);
  ASSERT_TRUE(opened_ok.ok()) << opened_ok.message();
  s.op.answers = {true, true};
  EXPECT_EQ(cmdImport(opened, s.op, {&fs, &s.clock, &s.format}), RunOutcome::kCompleted);
  EXPECT_TRUE(opened.Close().ok());
}

// The check of an update through `fs`, which must predict a completed import.
void CheckThrough(undo_test::UndoScene& s, FileSystem& fs) {
  OpenedPair opened;
  Status opened_ok = OpenDB(fs, s.sample.source_path, s.sample.target_path, testing::Connect(s.kConnect),
                            &opened, OpenFor::kCheck);
  ASSERT_TRUE(opened_ok.ok()) << opened_ok.message();
  Result<CheckResult> checked = CheckImport(opened, s.op, {&fs, &s.clock, &s.format});
  ASSERT_TRUE(checked.ok()) << checked.status().message();
  EXPECT_EQ(checked->outcome, RunOutcome::kCompleted);
  EXPECT_TRUE(opened.Close().ok());
}

// An update after an import reads none of the target files the import recorded as its sources' copies, nor
// does its check, nor do later updates (each records what it found); without the record they are all read to
// be compared.
TEST(EarlierCopiesTest, AnUpdateDoesNotReadAgainWhatTheRunBeforeRecordedAsTheSame) {
  undo_test::UndoScene s;
  const std::string first = s.ImportedBackup();
  const std::string folder = s.sample.target_folder + "/";
  {
    SCOPED_TRACE("the check of the update");
    ReadCountingFileSystem counting(s.fs, folder);
    CheckThrough(s, counting);
    EXPECT_EQ(counting.target_bytes_read, 0u);
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the update after the import" : "the update after that");
    ReadCountingFileSystem counting(s.fs, folder);
    UpdateThrough(s, counting);
    EXPECT_EQ(counting.target_bytes_read, 0u);
    EXPECT_EQ(counting.creates, 0);
  }
  // Without any manifest to consult, every file is compared.
  for (const auto& e : stdfs::directory_iterator(s.sample.target_folder))
    if (e.path().extension() == ".manifest") stdfs::remove(e.path());
  ReadCountingFileSystem counting(s.fs, folder);
  UpdateThrough(s, counting);
  EXPECT_GT(counting.target_bytes_read, 0u);
  EXPECT_EQ(counting.creates, 0);
}

// A record is believed only while both files are exactly as recorded: their identity, size, and the times of
// their last change of content and of status (which nobody can set back). A file changed in any way, even
// with its time of last change put back or under a name whose number the system gave again, is compared, and
// replaced where it differs.
TEST(EarlierCopiesTest, AFileChangedInAnyWayIsComparedAgain) {
  struct Case {
    const char* what;
    std::function<void(const std::string& source, const std::string& target)> change;
  };
  const std::vector<Case> cases = {
      {"the target changed, its time put back",
       [](const std::string&, const std::string& target) {
         RewriteKeepingItsTime(target, Reversed(testing::ReadFile(target)));
       }},
      {"the source changed, its time put back",
       [](const std::string& source, const std::string&) {
         RewriteKeepingItsTime(source, Reversed(testing::ReadFile(source)));
       }},
      {"the target replaced by another file with its bytes' size and its time",
       [](const std::string&, const std::string& target) {
         const std::string bytes = Reversed(testing::ReadFile(target));
         const auto when = stdfs::last_write_time(target);
         stdfs::remove(target);
         testing::WriteFile(target, bytes);
         stdfs::last_write_time(target, when);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    undo_test::UndoScene s;
    const std::string first = s.ImportedBackup();
    // A document the import copied: its source and its copy.
    std::string name;
    for (const auto& e : stdfs::directory_iterator(s.sample.target_folder + "/ScanDocs")) {
      const std::string from = s.sample.source_folder + "/ScanDocs/" + e.path().filename().string();
      if (e.is_regular_file() && stdfs::file_size(e.path()) > 1 && stdfs::exists(from) &&
          testing::ReadFile(from) == testing::ReadFile(e.path().string()))
        name = e.path().filename().string();
    }
    ASSERT_FALSE(name.empty());
    const std::string source = s.sample.source_folder + "/ScanDocs/" + name;
    const std::string target = s.sample.target_folder + "/ScanDocs/" + name;
    c.change(source, target);
    const std::string target_bytes = testing::ReadFile(target), source_bytes = testing::ReadFile(source);
    ASSERT_NE(target_bytes, source_bytes);

    std::string second;
    ASSERT_EQ(s.Import(&second), RunOutcome::kCompleted);
    EXPECT_EQ(testing::ReadFile(target), source_bytes);
    const std::string kept = ReplacedFilesFolder(second) + "ScanDocs/" + name;
    ASSERT_TRUE(stdfs::exists(kept)) << kept;
    EXPECT_EQ(testing::ReadFile(kept), target_bytes);
  }
}

// Records are read a little ahead of the copies that ask: a file asked for out of their order is answered
// no (and compared), while those in order are still answered from the records, and a record whose stat
// differs in any one part is not believed.
TEST(EarlierCopiesTest, RecordsAreAnsweredInTheirOrderAndOnlyWhenEveryPartMatches) {
  testing::TempDir dir;
  auto stat = [](std::uint64_t inode, std::uint64_t size, std::int64_t when) {
    FileStat st;
    st.exists = st.ordinary = true;
    st.id = {7, inode};
    st.size = size;
    st.modified_ns = when;
    return st;
  };
  std::string text = "complaint-import manifest 1\ntarget\tcomplain.mdb\nrun\twhen\tfrom\tto\tuser\n";
  auto line = [&](const char* kind, const std::string& path, std::uint64_t inode) {
    text += std::string(kind) + "\t" + path + "\t7\t" + std::to_string(inode) + "\t10\t100\t7\t" +
            std::to_string(inode + 1000) + "\t10\t50\t0\t0\n";
  };
  for (int i = 0; i < 600; ++i) line(i % 2 ? "identical" : "created", "ScanDocs/d" + std::to_string(i), i);
  line("created", "Photos/p", 5000);
  text += "created\tNotes/old\t7\t6000\t10\t100\n";  // an earlier version's line: no source recorded
  const std::string path = dir.File("complain.mdb.001.manifest");
  testing::WriteFile(path, text);

  EarlierCopies records(*DefaultFileSystem(), path);
  const std::string folder = dir.path() + "/";
  auto same = [&](const std::string& below, const FileStat& target, const FileStat& source) {
    return records.RecordedSame({folder, below}, target, source);
  };
  // Another folder is read on its own, whatever the first one's place.
  EXPECT_TRUE(same("Photos/p", stat(5000, 10, 100), stat(6000, 10, 50)));
  EXPECT_TRUE(same("ScanDocs/d0", stat(0, 10, 100), stat(1000, 10, 50)));
  EXPECT_FALSE(same("ScanDocs/d1", stat(1, 11, 100), stat(1001, 10, 50)));  // its size
  EXPECT_FALSE(same("ScanDocs/d2", stat(2, 10, 101), stat(1002, 10, 50)));  // its time
  EXPECT_FALSE(same("ScanDocs/d3", stat(3, 10, 100), stat(1004, 10, 50)));  // its source's identity
  EXPECT_FALSE(same("ScanDocs/d4", stat(4, 10, 100), stat(1004, 10, 51)));  // its source's time
  EXPECT_TRUE(same("ScanDocs/d5", stat(5, 10, 100), stat(1005, 10, 50)));
  // Far ahead of the records read so far: not found yet, then those in order still are.
  EXPECT_FALSE(same("ScanDocs/d590", stat(590, 10, 100), stat(1590, 10, 50)));
  EXPECT_TRUE(same("ScanDocs/d6", stat(6, 10, 100), stat(1006, 10, 50)));
  // Asked a little out of order, as copies on two threads ask: a record passed by is still found for a while.
  auto recorded = [&](int i) {
    return same("ScanDocs/d" + std::to_string(i), stat(i, 10, 100), stat(1000 + i, 10, 50));
  };
  EXPECT_TRUE(recorded(9));
  EXPECT_TRUE(recorded(8));
  EXPECT_TRUE(recorded(200));
  EXPECT_FALSE(recorded(7));   // 191 records back
  EXPECT_TRUE(recorded(100));  // 100 back
  EXPECT_FALSE(recorded(8));   // used already
  // One asked for again after its record was passed.
  EXPECT_FALSE(same("ScanDocs/d0", stat(0, 10, 100), stat(1000, 10, 50)));
  EXPECT_FALSE(same("Notes/old", stat(6000, 10, 100), stat(0, 10, 100)));
  EXPECT_FALSE(same("ScanDocs/nowhere", stat(1, 10, 100), stat(1001, 10, 50)));

  // A manifest that is not there answers no.
  EarlierCopies none(*DefaultFileSystem(), dir.File("missing.manifest"));
  EXPECT_FALSE(none.RecordedSame({folder, "ScanDocs/d0"}, stat(0, 10, 100), stat(1000, 10, 50)));
}

// Read as a stream, a manifest hands over the operations a whole read holds, in the order of their lines, but
// for the files still under way: those come last, once nothing after them named them, in their order.
TEST(ManifestTest, AStreamHandsOverWhatAWholeReadHoldsWithTheFilesUnderWayLast) {
  using undo_test::CreatedLine;
  using undo_test::CreatingLine;
  testing::TempDir dir;
  const std::string path = dir.File("complain.mdb.001.manifest");
  testing::WriteFile(path, undo_test::ManifestText({
                               CreatingLine("ScanDocs/a"),                                            // 4
                               CreatedLine("ScanDocs/a"),                                             // 5
                               CreatingLine("Photos/p"),                                              // 6
                               undo_test::MovedLine("Notes/n", "complain.mdb.001.replaced/Notes/n"),  // 7
                               "identical\tScanDocs/i\t1\t2\t3\t4",                                   // 8
                               CreatingLine("ScanDocs/b"),                                            // 9
                               undo_test::RemovedLine("ScanDocs/r"),                                  // 10
                           }));
  Manifest head;
  std::vector<std::pair<int, std::string>> handed;
  Status read =
      ReadManifestStream(*DefaultFileSystem(), path, kMaxStreamedManifestBytes, &head,
                         [&](const ManifestOp& op, int line) { handed.emplace_back(line, op.path); });
  ASSERT_TRUE(read.ok()) << read.message();
  const std::vector<std::pair<int, std::string>> expected = {{5, "ScanDocs/a"}, {7, "Notes/n"},
                                                             {8, "ScanDocs/i"}, {10, "ScanDocs/r"},
                                                             {6, "Photos/p"},   {9, "ScanDocs/b"}};
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(head.target_name, "complain.mdb");
  EXPECT_EQ(head.runs.size(), 1u);
  EXPECT_TRUE(head.ops.empty());

  Manifest whole;
  read = ReadManifest(*DefaultFileSystem(), path, &whole);
  ASSERT_TRUE(read.ok()) << read.message();
  std::vector<std::string> paths;
  for (const ManifestOp& op : whole.ops) paths.push_back(op.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"ScanDocs/a", "Photos/p", "Notes/n", "ScanDocs/i", "ScanDocs/b",
                                             "ScanDocs/r"}));
}

// A stream refused at its last line has handed over the lines before it; what it read of the runs is
// cleared, and the error names the file and the line.
TEST(ManifestTest, AStreamRefusedAtItsLastLineLeavesNothingOfItsHead) {
  testing::TempDir dir;
  const std::string path = dir.File("complain.mdb.001.manifest");
  testing::WriteFile(path, undo_test::ManifestText({undo_test::CreatedLine("ScanDocs/a"), "end\t1\t2\t3\tab",
                                                    undo_test::CreatedLine("complain.mdb")}));
  Manifest head;
  int handed = 0;
  Status read = ReadManifestStream(*DefaultFileSystem(), path, kMaxStreamedManifestBytes, &head,
                                   [&](const ManifestOp&, int) { ++handed; });
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("The manifest " + path + " is refused at line 6: the name complain.mdb"),
            std::string::npos)
      << read.message();
  EXPECT_EQ(handed, 1);
  EXPECT_TRUE(head.target_name.empty() && head.runs.empty() && !head.end.has_value());
}

// A line is held only up to kMaxManifestLineBytes: one longer is damaged, even a run's, whose fields may be
// of any length, unless it is the last and has no end (a run killed while writing it), which is left out.
TEST(ManifestTest, ALineLongerThanTheBoundIsDamagedUnlessItIsTheUnfinishedLast) {
  auto run_line = [](std::size_t size) {
    const std::string rest = "\tfrom\tto\tuser";
    return "run\t" + std::string(size - 4 - rest.size(), 'w') + rest;
  };
  struct Case {
    const char* what;
    std::string text;
    std::size_t runs;  // read, with so many runs; 0: damaged at line 4
  };
  const std::vector<Case> cases = {
      {"a run's line at the bound", undo_test::ManifestText({run_line(kMaxManifestLineBytes)}), 2},
      {"a byte longer", undo_test::ManifestText({run_line(kMaxManifestLineBytes + 1)}), 0},
      {"a byte longer, before a line that is right",
       undo_test::ManifestText({run_line(kMaxManifestLineBytes + 1), undo_test::CreatedLine("ScanDocs/a")}),
       0},
      {"far longer, the last, with no end",
       undo_test::ManifestText({undo_test::CreatedLine("ScanDocs/a")}) + run_line(3 * kMaxManifestLineBytes),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.File("complain.mdb.001.manifest");
    testing::WriteFile(path, c.text);
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), path, &m);
    if (c.runs == 0) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.message(), "The manifest " + path + " is damaged at line 4");
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(m.runs.size(), c.runs);
  }
}

}  // namespace
}  // namespace cimport::run

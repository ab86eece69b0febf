#include "run/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run/file_names.h"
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

// An update run believes what the run before recorded of a target file that held its source's bytes only
// while both files are exactly as recorded (identity, size and time of last change); otherwise it compares.
// The record is shown trusted by a target file changed behind its time's back: an update that read it would
// replace it.
TEST(EarlierCopiesTest, AnUpdateTrustsARecordOnlyWhileBothFilesAreAsRecorded) {
  struct Case {
    const char* what;
    std::function<void(const std::string& source, const std::string& target)> change;
    bool replaced;  // the update put the source's bytes in place of the target file (keeping the old)
  };
  const std::vector<Case> cases = {
      {"the target changed, its time put back",
       [](const std::string&, const std::string& target) {
         RewriteKeepingItsTime(target, Reversed(testing::ReadFile(target)));
       },
       false},
      {"the target changed",
       [](const std::string&, const std::string& target) {
         RewriteKeepingItsTime(target, Reversed(testing::ReadFile(target)));
         stdfs::last_write_time(target, stdfs::last_write_time(target) + std::chrono::seconds(5));
       },
       true},
      {"the source changed",
       [](const std::string& source, const std::string&) {
         RewriteKeepingItsTime(source, Reversed(testing::ReadFile(source)));
         stdfs::last_write_time(source, stdfs::last_write_time(source) + std::chrono::seconds(5));
       },
       true},
      {"the target replaced by another file with its bytes and time",
       [](const std::string&, const std::string& target) {
         const std::string bytes = Reversed(testing::ReadFile(target));
         const auto when = stdfs::last_write_time(target);
         stdfs::remove(target);
         testing::WriteFile(target, bytes);
         stdfs::last_write_time(target, when);
       },
       true},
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
    ASSERT_EQ(testing::ReadFile(target), testing::ReadFile(source));
    c.change(source, target);
    const std::string target_bytes = testing::ReadFile(target), source_bytes = testing::ReadFile(source);
    ASSERT_NE(target_bytes, source_bytes);

    std::string second;
    ASSERT_EQ(s.Import(&second), RunOutcome::kCompleted);
    EXPECT_EQ(testing::ReadFile(target), c.replaced ? source_bytes : target_bytes);
    const std::string kept = ReplacedFilesFolder(second) + "ScanDocs/" + name;
    EXPECT_EQ(stdfs::exists(kept), c.replaced) << kept;
    if (c.replaced) {
      EXPECT_EQ(testing::ReadFile(kept), target_bytes);
    }

    // The second run's own record carries on: a third run trusts it as the second trusted the first's.
    if (!c.replaced) {
      ASSERT_EQ(s.Import(), RunOutcome::kCompleted);
      EXPECT_EQ(testing::ReadFile(target), target_bytes);
    }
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
            std::to_string(inode + 1000) + "\t10\t50\n";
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
  // One asked for again after its record was passed.
  EXPECT_FALSE(same("ScanDocs/d0", stat(0, 10, 100), stat(1000, 10, 50)));
  EXPECT_FALSE(same("Notes/old", stat(6000, 10, 100), stat(0, 10, 100)));
  EXPECT_FALSE(same("ScanDocs/nowhere", stat(1, 10, 100), stat(1001, 10, 50)));

  // A manifest that is not there answers no.
  EarlierCopies none(*DefaultFileSystem(), dir.File("missing.manifest"));
  EXPECT_FALSE(none.RecordedSame({folder, "ScanDocs/d0"}, stat(0, 10, 100), stat(1000, 10, 50)));
}

}  // namespace
}  // namespace cimport::run

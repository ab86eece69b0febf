// The undo and the manifest where only POSIX has it: symbolic links, file names with control characters, and
// letter case that tells folders apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/manifest.h"
#include "run/undo_test_util.h"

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

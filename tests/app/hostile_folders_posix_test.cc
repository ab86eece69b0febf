// Symbolic links planted where a whole import reads or writes: nothing outside the two databases' folders is
// read or written, and the audit says why a file was passed over.

#include <gtest/gtest.h>

#include <functional>

#include "app/hostile_folders_scene.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "testing/backend.h"

namespace cimport::app::hostile_test {
namespace {

TEST_F(HostileFoldersTest, ASourceFileThatIsALinkIsNotReadAndTheAuditSaysWhy) {
  const std::string note = sample.source_folder + "/Notes/C0000001.---";
  const std::string photo = sample.source_folder + "/Photos/" + FirstName("PhotoIndx", "photoname");
  for (const std::string& planted : {note, photo}) {
    fs::remove(planted);
    fs::create_symlink(outside + "secret", planted);
  }

  EXPECT_EQ(Import(), kExitCompleted) << out.str() << err.str();
  EXPECT_FALSE(AnyFileHolds(sample.target_folder, "someone else's file"));
  for (const std::string& planted : {note, photo}) {
    EXPECT_NE(Audit().find("File not copied: " + planted + ": the file is a symbolic link"),
              std::string::npos)
        << planted;
  }
  EXPECT_NE(Audit().find(" Notes: C0000001 Transfered"), std::string::npos);  // the row is still handled
}

TEST(HostileFolders, ALinkWhereTheRunWritesStopsItWithNothingWrittenOutside) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> plant;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the audit file",
       [](Scene& t) {
         fs::create_symlink(t.outside + "secret", t.sample.source_folder + "/" + run::kAuditFileName);
       },
       "unable to Open Audit Box. Import Cancelled"},
      {"the target's photo folder",
       [](Scene& t) {
         fs::remove_all(t.sample.target_folder + "/Photos");
         fs::create_symlink(t.outside, t.sample.target_folder + "/Photos");
       },
       "Error during PhotoIndex - Import Cancelled"},
      {"a target note",
       [](Scene& t) {
         fs::remove(t.sample.target_folder + "/Notes/C0000001.---");
         fs::create_symlink(t.outside + "secret", t.sample.target_folder + "/Notes/C0000001.---");
       },
       "Error during Notes - Import Cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene t;
    c.plant(t);
    EXPECT_EQ(t.Import(), kExitCancelled) << t.out.str() << t.err.str();
    // The ending is the last message line, its text alone.
    const std::string said = t.out.str();
    EXPECT_EQ(said.substr(said.rfind('\n', said.size() - 2) + 1), std::string(c.message) + "\n") << said;
    EXPECT_EQ(ReadFile(t.outside + "secret"), "someone else's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.outside), {}), 1) << "a file was written outside";
    // The link is named: a step's failure in the audit file, an audit file refused as the ending's cause.
    EXPECT_NE((c.message[0] == 'E' ? t.Audit() : t.err.str()).find("symbolic link"), std::string::npos)
        << t.Audit() << t.err.str();
  }
}

// A second import that names the target of an import under way by another name, a symbolic link or a hard
// link from another folder, is refused before anything is made: no backup beside either name, the target as
// the first left it.
TEST(HostileFolders, ASecondImportThroughAnotherNameOfTheTargetIsRefusedBeforeAnyBackup) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    Scene t;
    // The first import's own source, so that the second meets the target's lock and no other.
    fs::create_directories(t.dir.File("first"));
    fs::copy_file(t.sample.source_path, t.dir.File("first/source.mdb"));
    run::OpenedPair first;
    Status opened = run::OpenDB(*DefaultFileSystem(), t.dir.File("first/source.mdb"), t.sample.target_path,
                                testing::Connect(testing::SampleScene::kConnect), &first);
    ASSERT_TRUE(opened.ok()) << opened.message();
    const std::string other = t.outside + "target.mdb";
    if (hard)
      fs::create_hard_link(t.sample.target_path, other);
    else
      fs::create_symlink(t.sample.target_path, other);
    const auto target_folder = testing::Snapshot(t.sample.target_folder);
    const auto outside = testing::Snapshot(t.outside);

    t.out.str("");
    t.err.str("");
    const int ended =
        RunCommandLine({"--source", t.sample.source_path, "--target", other, "--from", t.sample.main_account,
                        "--to", "Hostile Test", "--user", "ADMIN", "--yes"},
                       t.out, t.err, t.env);
    EXPECT_EQ(ended, kExitUsage) << t.out.str() << t.err.str();
    EXPECT_NE((t.out.str() + t.err.str()).find("another import is under way"), std::string::npos)
        << t.out.str() << t.err.str();
    EXPECT_EQ(testing::Snapshot(t.sample.target_folder), target_folder);
    EXPECT_EQ(testing::Snapshot(t.outside), outside) << "no backup beside the other name";
  }
}

}  // namespace
}  // namespace cimport::app::hostile_test

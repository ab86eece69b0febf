// Whole imports through the command line on sample databases whose folders someone else can write to: links
// planted where the run reads or writes, a backup number reused. Nothing outside the two databases' folders
// may be read or written, and no file of the target may be lost.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "app/cli.h"
#include "db/engine.h"
#include "sample/sample_generator.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class NoTerminal : public Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }
  int Columns() override { return 80; }
};

// Sample databases in a folder of their own with an outside folder beside them, and the command line on them.
class Scene {
 public:
  Scene() {
    sample::SampleOptions options = testing::SmallSampleOptions(dir.File("out"));
    options.photos = 3;
    options.every_file = true;
    EXPECT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample).ok());
    outside = dir.File("outside/");
    fs::create_directories(outside);
    WriteFile(outside + "secret", "someone else's file");
    env.services = {DefaultFileSystem(), SystemClock(), &format};
    env.terminal = &terminal;
  }

  int Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--source", sample.source_path,
                                     "--target", sample.target_path,
                                     "--from",   sample.main_account,
                                     "--to",     "Hostile Test",
                                     "--user",   "ADMIN",
                                     "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    out.str("");
    err.str("");
    return RunCommandLine(args, out, err, env);
  }
  // The first file name of the main account's rows of `table`.
  std::string FirstName(const std::string& table, const std::string& column) {
    auto db = db::OpenDatabase(*DefaultFileSystem(), sample.source_path, false, true, "");
    EXPECT_TRUE(db.ok());
    auto names = testing::RunFixture::Column(
        **db, "Select " + column + " from " + table + " where ucase(account) = ucase(?) order by " + column,
        {db::Value::Text(sample.main_account)});
    return names.empty() ? std::string() : names.front();
  }
  // Whether `content` is held by any file below `folder`.
  static bool AnyFileHolds(const std::string& folder, const std::string& content) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && ReadFile(e.path().string()) == content) return true;
    return false;
  }
  std::string Audit() { return ReadFile(sample.source_folder + "/Import.Aud"); }

  testing::TempDir dir;
  sample::SampleResult sample;
  std::string outside;
  testing::FixedFormat format;
  NoTerminal terminal;
  CliEnvironment env;
  std::ostringstream out, err;
};

class HostileFoldersTest : public ::testing::Test, public Scene {};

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
       [](Scene& t) { fs::create_symlink(t.outside + "secret", t.sample.source_folder + "/Import.Aud"); },
       "unable to Open Audit Box. Import Cancelled\n\ncannot create "},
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
    EXPECT_NE(t.out.str().find(c.message), std::string::npos) << t.out.str();
    EXPECT_EQ(ReadFile(t.outside + "secret"), "someone else's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.outside), {}), 1) << "a file was written outside";
    EXPECT_NE((c.message[0] == 'E' ? t.Audit() : t.out.str()).find("symbolic link"), std::string::npos)
        << t.Audit() << t.out.str();
  }
}

// A backup number whose kept files are still there is not reused, so a target file replaced twice is kept
// twice: nothing of either version is lost, even when the first backup was deleted in between.
TEST_F(HostileFoldersTest, EveryReplacedVersionOfATargetFileIsKept) {
  const std::string note = sample.target_folder + "/Notes/C0000002.---";
  ASSERT_TRUE(fs::exists(note));
  const std::string original = ReadFile(note);
  ASSERT_NE(original, ReadFile(sample.source_folder + "/Notes/C0000002.---"));

  ASSERT_EQ(Import(), kExitCompleted) << err.str();
  WriteFile(note, "changed by the application");
  fs::remove(sample.target_path + ".001");
  ASSERT_EQ(Import({"--update"}), kExitCompleted) << err.str();

  EXPECT_TRUE(fs::exists(sample.target_path + ".002"));
  EXPECT_FALSE(fs::exists(sample.target_path + ".001"));
  EXPECT_EQ(ReadFile(sample.target_path + ".001.replaced/Notes/C0000002.---"), original);
  EXPECT_EQ(ReadFile(sample.target_path + ".002.replaced/Notes/C0000002.---"), "changed by the application");
}

}  // namespace
}  // namespace cimport::app

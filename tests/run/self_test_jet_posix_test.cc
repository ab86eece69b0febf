// The self-test's Jet path on a machine with a Jet driver, played by a stand-in setup routine
// (tests/db/fake_jet_setup.cc) registered in an odbcinst.ini of the test's own: the driver search finds it,
// CREATE_DB makes the two files (here SQLite ones, copied from a template, so that they open), the complaint
// tables are made and filled through the opened database, and the runs and the order-free comparison go as
// they would through a Jet driver. What the Access driver itself does is only tried on Windows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "db/engine.h"
#include "run/self_test.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/file_system.h"

namespace cimport::run {
namespace {

constexpr char kFake[] = "Fake Access Driver (*.mdb)";

// The host's file system, with every scratch folder it made recorded.
class ScratchRecorder final : public FileSystemWrapper {
 public:
  ScratchRecorder() : FileSystemWrapper(*DefaultFileSystem()) {}
  std::vector<std::string> scratch_folders;
  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    Result<std::unique_ptr<ScratchFolder>> made = base().NewScratchFolder();
    if (made.ok()) scratch_folders.push_back((*made)->path());
    return made;
  }
};

TEST(SelfTestJet, MakesAndFillsTheFilesThroughTheJetDriverFoundThenRunsAndCompares) {
  testing::TempDir dir;
  // unixODBC reads the folder of odbcinst.ini once per process: this program's only test sets it first.
  setenv("ODBCSYSINI", dir.path().c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  testing::WriteFile(dir.File("odbcinst.ini"),
                     std::string("[") + kFake +
                         "]\nDriver=/nonexistent/libfakejet.so\nSetup=" + CIMPORT_FAKE_JET_SETUP + "\n");
  const std::string tmpl = dir.File("template.db");
  {
    auto db = db::CreateSqliteDatabase(tmpl);
    ASSERT_TRUE(db.ok()) << db.status().message();
    // A file is a database once it holds a page.
    ASSERT_TRUE((*db)->Execute("CREATE TABLE made (x TEXT)").ok());
    ASSERT_TRUE((*db)->Execute("DROP TABLE made").ok());
    ASSERT_TRUE((*db)->Close().ok());
  }
  setenv("CIMPORT_FAKE_SETUP_TEMPLATE", tmpl.c_str(), 1);

  ScratchRecorder fs;
  testing::FixedClock clock;
  testing::FixedFormat format;
  SelfTestResult r =
      RunSelfTest(SelfTestKind::kJet, db::ConnectOptions(";PWD=zurdel4"), {&fs, &clock, &format});
  unsetenv("CIMPORT_FAKE_SETUP_TEMPLATE");

  EXPECT_EQ(r.through, kFake);
  std::vector<std::string> names;
  for (const SelfTestStep& s : r.steps) {
    names.push_back(s.name);
    EXPECT_TRUE(s.ok) << s.name << ": " << s.detail;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"driver", "import", "update run", "check", "undo", "comparison",
                                             "clean-up"}));
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps[0].detail,
            std::string("\"") + kFake + "\" made two Jet files and took the sample's rows");
  EXPECT_TRUE(r.Passed());
  EXPECT_GE(fs.scratch_folders.size(), 2u);  // the self-test's, and the check's working folder
  for (const std::string& folder : fs.scratch_folders) EXPECT_FALSE(fs.IsFolder(folder)) << folder;
}

}  // namespace
}  // namespace cimport::run

// A Jet file made through a driver's setup routine, as unixODBC's installer calls it: the tests register a
// stand-in setup routine (fake_jet_setup.cc) in an odbcinst.ini of their own (ODBCSYSINI, ODBCINSTINI), which
// records what it was asked.
#include "db/odbc/odbc_create.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

constexpr char kFake[] = "Fake Access Driver (*.mdb)";

// unixODBC takes the folder of odbcinst.ini from the environment once per process: it is set before the
// first test, for all of them.
class OdbcCreateJetFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new cimport::testing::TempDir();
    setenv("ODBCSYSINI", folder_->path().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    cimport::testing::WriteFile(folder_->File("odbcinst.ini"),
                                std::string("[") + kFake +
                                    "]\nDriver=/nonexistent/libfakejet.so\nSetup=" + CIMPORT_FAKE_JET_SETUP +
                                    "\n[No Setup Driver (*.mdb)]\nDriver=/nonexistent/"
                                    "libnosetup.so\n");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  cimport::testing::TempDir dir;
  static cimport::testing::TempDir* folder_;
};

cimport::testing::TempDir* OdbcCreateJetFile::folder_ = nullptr;

// The setup routine gets ODBC_ADD_DSN (1), the driver's name, and one attribute: CREATE_DB with the path in
// double quotes, whole (a blank, letters beyond ASCII), and the sort order; no DSN, so none is registered.
TEST_F(OdbcCreateJetFile, AsksTheDriversSetupRoutineForTheFileByItsWholePath) {
  std::filesystem::create_directories(dir.File("Ærø files"));
  const std::string path = dir.File("Ærø files/complain.mdb");
  Status s = CreateJetFile(kFake, path);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(cimport::testing::ReadFile(path),
            std::string("request=1\ndriver=") + kFake + "\nattribute=CREATE_DB=\"" + path + "\" General\n");
}

// Each refusal names the driver and the file and says why; no file is made, and one that was there stays.
TEST_F(OdbcCreateJetFile, ARefusalNamesTheDriverAndTheFileAndMakesNothing) {
  struct Case {
    const char* driver;
    bool file_there;
    const char* why;
  };
  const Case cases[] = {
      {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", false,
       "has no setup routine the installer can find"},
      {"Not Installed Driver", false, "installer error"},
      {"No Setup Driver (*.mdb)", false, "installer error"},
      {kFake, true, "Database already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    const std::string path = dir.File(std::string(c.file_there ? "there" : "new") + ".mdb");
    std::filesystem::remove(path);
    if (c.file_there) cimport::testing::WriteFile(path, "theirs");
    Status s = CreateJetFile(c.driver, path);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(std::string("through the ODBC driver \"") + c.driver + "\""),
              std::string::npos)
        << s.message();
    EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.why), std::string::npos) << s.message();
    if (c.file_there)
      EXPECT_EQ(cimport::testing::ReadFile(path), "theirs");
    else
      EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace cimport::db::odbc

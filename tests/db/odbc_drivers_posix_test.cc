// The installed drivers as unixODBC lists them, and the Jet files opened through the driver found there: the
// tests point the driver manager at an odbcinst.ini of their own (ODBCSYSINI, ODBCINSTINI).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/odbc/odbc_drivers.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kJet[] = "Microsoft Access Driver (*.mdb)";
constexpr char kAce[] = "Microsoft Access Driver (*.mdb, *.accdb)";

// unixODBC takes the folder of odbcinst.ini from the environment once, when a process first asks for it,
// and reads the file again for every environment handle. So the folder is set once, for the whole test
// process, and each test writes the file it needs.
class OdbcDriversInstalled : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new cimport::testing::TempDir();
    setenv("ODBCSYSINI", folder_->path().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
  }
  static void TearDownTestSuite() {
    // The driver manager keeps the folder: a test after these in the same process finds no driver there.
    delete folder_;
    folder_ = nullptr;
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINSTINI");
  }

  void SetUp() override {
    Register("[Marker Driver]\nDriver=/nonexistent/libmarker.so\n");
    Result<std::vector<std::string>> listed = InstalledDrivers();
    ASSERT_TRUE(listed.ok()) << listed.status().message();
    if (*listed != std::vector<std::string>{"Marker Driver"}) {
      GTEST_SKIP() << "this process's driver manager read its odbcinst.ini before the test could point it "
                      "at its own; run the test alone (CTest does)";
    }
  }

  // Makes `content` the odbcinst.ini the driver manager reads.
  static void Register(const std::string& content) {
    cimport::testing::WriteFile(folder_->File("odbcinst.ini"), content);
  }

  static cimport::testing::TempDir* folder_;
};

cimport::testing::TempDir* OdbcDriversInstalled::folder_ = nullptr;

TEST_F(OdbcDriversInstalled, ListsTheDriversOdbcinstIniRegistersInItsOrder) {
  Register(std::string("[") + kJet + "]\nDriver=" + CIMPORT_MDB_ODBC_DRIVER + "\n[SQLite3]\nDriver=" +
           CIMPORT_SQLITE_ODBC_DRIVER + "\n[" + kAce + "]\nDriver=/nonexistent/libace.so\n");
  Result<std::vector<std::string>> listed = InstalledDrivers();
  ASSERT_TRUE(listed.ok()) << listed.status().message();
  EXPECT_EQ(*listed, (std::vector<std::string>{kJet, "SQLite3", kAce}));

  Register("");
  listed = InstalledDrivers();
  ASSERT_TRUE(listed.ok()) << listed.status().message();
  EXPECT_TRUE(listed->empty()) << listed->front();
}

TEST_F(OdbcDriversInstalled, AJetFileOpensThroughTheDriverFoundByItsName) {
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  Register(std::string("[") + kJet + "]\nDriver=" + CIMPORT_MDB_ODBC_DRIVER + "\n");
  for (const char* name : {"jet3-sample.mdb", "jet4-sample.mdb"}) {
    SCOPED_TRACE(name);
    const std::string path = fixtures + "/" + name;
    ASSERT_TRUE(CheckOpenable(*DefaultFileSystem(), path).ok());
    auto db = OpenDatabase(*DefaultFileSystem(), path, false, true, ";PWD=zurdel4");
    ASSERT_TRUE(db.ok()) << db.status().message();
    auto rows = (*db)->CountRows("SELECT * FROM [Table1]");
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(*rows, 2);
    EXPECT_TRUE((*db)->Close().ok());
  }

  // The Access database engine's driver comes first: registered, but its library missing, it is the one
  // tried, and its failure shows. Named, Windows' own driver is taken over it.
  Register(std::string("[") + kJet + "]\nDriver=" + CIMPORT_MDB_ODBC_DRIVER + "\n[" + kAce +
           "]\nDriver=/nonexistent/libace.so\n");
  const std::string path = fixtures + "/jet4-sample.mdb";
  auto first = OpenDatabase(*DefaultFileSystem(), path, false, true, ";PWD=zurdel4");
  ASSERT_FALSE(first.ok());
  EXPECT_THAT(first.status().message(), HasSubstr(kAce));
  EXPECT_THAT(first.status().message(), HasSubstr("is not installed"));
  ConnectOptions named(";PWD=zurdel4");
  named.jet_driver = kJet;
  auto chosen = OpenDatabase(*DefaultFileSystem(), path, false, true, named);
  ASSERT_TRUE(chosen.ok()) << chosen.status().message();
  EXPECT_TRUE((*chosen)->Close().ok());
}

TEST_F(OdbcDriversInstalled, WithoutAJetDriverTheMessageSaysWhatToInstallAndNothingIsTouched) {
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  const std::string path = fixtures + "/jet4-sample.mdb";
  const auto before = std::filesystem::last_write_time(path);
  struct Case {
    const char* name;
    std::string odbcinst_ini;
    std::string named;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"an empty odbcinst.ini",
       "",
       "",
       {"no Jet database driver", std::to_string(sizeof(void*) * 8) + "-bit program", kAce, kJet,
        "odbc-mdbtools", "libmdbodbcW.so"}},
      {"a named driver not installed, and no other",
       "",
       "Jet Reader",
       {"\"Jet Reader\"", "not installed", "No other Jet database driver", "odbc-mdbtools"}},
      {"a named driver not installed, another Jet driver installed",
       std::string("[") + kJet + "]\nDriver=" + CIMPORT_MDB_ODBC_DRIVER + "\n",
       kAce,
       {std::string("\"") + kAce + "\"", "not installed", std::string("installed for it: \"") + kJet + "\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.odbcinst_ini);
    ConnectOptions how(";PWD=zurdel4");
    how.jet_driver = c.named;
    Status checked = CheckOpenable(*DefaultFileSystem(), path, how);
    auto db = OpenDatabase(*DefaultFileSystem(), path, false, false, how);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(checked.message(), db.status().message());  // known before anything is opened
    EXPECT_THAT(db.status().message(), HasSubstr(path));
    for (const std::string& text : c.says) EXPECT_THAT(db.status().message(), HasSubstr(text));
    EXPECT_THAT(db.status().message(), Not(HasSubstr("zurdel4")));
  }
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

}  // namespace
}  // namespace cimport::db::odbc

// Which Jet driver a file opens through: the choice among the installed drivers, as a table of cases, and
// what a driver that cannot read the oldest Jet format is followed by. The installed list as unixODBC gives
// it is in odbc_drivers_posix_test.cc.
#include "db/odbc/odbc_drivers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/engine.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Neither name contains the other: one goes on with a comma where the other closes its bracket. A
// substring check for kJet therefore cannot be met by a message that holds just kAce, nor the
// other way round.
constexpr char kAce[] = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr char kJet[] = "Microsoft Access Driver (*.mdb)";
// Nothing here opens this path. It is passed to ChooseJetDriver as text, and several refusals
// below must repeat it, so that the message tells which file was meant.
constexpr char kFile[] = "D:\\data\\complain.MDB";
// The platform is handed to ChooseJetDriver as a value, so the Windows cases run on whatever
// system builds the tests. The number is the program's bitness, which refusals spell out as
// "64-bit" or "32-bit".
constexpr DriverPlatform kWindows64{true, 64};
constexpr DriverPlatform kWindows32{true, 32};
constexpr DriverPlatform kLinux64{false, 64};

TEST(JetDriverChoice, TakesTheNamedDriverElseTheFirstJetDriverFoundAndRefusesANamedOneNotInstalled) {
  // says and not_said are looked at only when chosen is empty. Text put there for a case that
  // succeeds would go unchecked.
  struct Case {
    const char* name;
    std::string named;
    std::vector<std::string> installed;
    DriverPlatform platform;
    std::string chosen;                 // the driver taken; empty when the choice is refused
    std::vector<std::string> says;      // what the refusal must say
    std::vector<std::string> not_said;  // and must not
  };
  // The order inside installed matters. The first case lists kJet ahead of kAce and still expects
  // kAce, so preference beats position. Where a name is matched loosely, chosen holds the spelling
  // from the installed list: " {microsoft access driver (*.mdb)} " gives kJet. MDBTools appears
  // twice on purpose: named, it is taken; with nothing named, the same list is refused.
  const std::vector<Case> cases = {
      {"nothing named: the Access database engine's driver first",
       "",
       {"SQL Server", kJet, kAce},
       kWindows64,
       kAce,
       {},
       {}},
      {"nothing named, a plain 32-bit Windows: its own driver",
       "",
       {"SQL Server", kJet},
       kWindows32,
       kJet,
       {},
       {}},
      {"nothing named: spelled as the driver manager lists it",
       "",
       {"MICROSOFT ACCESS DRIVER (*.MDB)"},
       kWindows32,
       "MICROSOFT ACCESS DRIVER (*.MDB)",
       {},
       {}},
      {"nothing named, a German Windows: its own driver by its own name",
       "",
       {"SQL Server", "Microsoft Access-Treiber (*.mdb)", "Microsoft Excel-Treiber (*.xls)"},
       kWindows32,
       "Microsoft Access-Treiber (*.mdb)",
       {},
       {}},
      {"a named driver stands over the search", kJet, {kAce, kJet}, kWindows32, kJet, {}, {}},
      {"a named driver matches regardless of letter case, in braces, with blanks",
       " {microsoft access driver (*.mdb)} ",
       {kAce, kJet},
       kWindows32,
       kJet,
       {},
       {}},
      {"a driver that is not a Jet driver, named",
       "MDBTools",
       {"SQLite3", "MDBTools"},
       kLinux64,
       "MDBTools",
       {},
       {}},
      {"a library path is taken as it is",
       "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so",
       {},
       kLinux64,
       "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so",
       {},
       {}},
      {"a Windows library path is taken as it is",
       "C:\\Windows\\SysWOW64\\odbcjt32.dll",
       {kAce},
       kWindows32,
       "C:\\Windows\\SysWOW64\\odbcjt32.dll",
       {},
       {}},
      {"a Windows library path with forward slashes",
       "c:/drivers/aceodbc.dll",
       {},
       kWindows64,
       "c:/drivers/aceodbc.dll",
       {},
       {}},
      {"named but not installed, another Jet driver installed: refused, naming both",
       kAce,
       {"SQL Server", kJet},
       kWindows32,
       "",
       {kFile, std::string("\"") + kAce + "\"", "jetOdbcDriver", "32-bit", "not installed",
        std::string("\"") + kJet + "\"", "leave jetOdbcDriver empty"},
       {"\"SQL Server\"", "download centre"}},
      {"named but not installed, two Jet drivers installed",
       "Microsoft Access Driver (*.accdb)",
       {kJet, "SQL Server", kAce},
       kWindows64,
       "",
       {"\"Microsoft Access Driver (*.accdb)\"", std::string("\"") + kJet + "\" and \"" + kAce + "\""},
       {"\"SQL Server\""}},
      {"named but not installed, no Jet driver at all: what to install",
       kJet,
       {"SQL Server"},
       kWindows64,
       "",
       {std::string("\"") + kJet + "\"", "not installed", "No other Jet database driver",
        "Access Database Engine 2016 Redistributable, 64-bit"},
       {}},
      {"nothing installed, 64-bit Windows",
       "",
       {},
       kWindows64,
       "",
       {kFile, "no Jet database driver", "64-bit program", kAce, kJet,
        "Access Database Engine 2016 Redistributable, 64-bit", "download centre", "32-bit Office"},
       {"odbc-mdbtools"}},
      {"only other drivers, 32-bit Windows",
       "",
       {"SQL Server", "Microsoft Excel Driver (*.xls)"},
       kWindows32,
       "",
       {kFile, "no Jet database driver", "32-bit program", "SysWOW64", "32-bit part",
        "Redistributable, 32-bit"},
       {"32-bit build"}},
      {"a reader of Jet files under another name is not taken unasked",
       "",
       {"SQLite3", "MDBTools"},
       kLinux64,
       "",
       {kFile, "no Jet database driver", "odbc-mdbtools", "libmdbodbcW.so"},
       {"download centre"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> chosen = ChooseJetDriver(c.named, c.installed, c.platform, kFile);
    // A case that expects a driver ends here. Falling through would run the refusal checks on a
    // successful result.
    if (!c.chosen.empty()) {
      ASSERT_TRUE(chosen.ok()) << chosen.status().message();
      EXPECT_EQ(*chosen, c.chosen);
      continue;
    }
    ASSERT_FALSE(chosen.ok()) << "took " << *chosen;
    // Each refusal carries this one code, whether a named driver is absent or no Jet driver was
    // found. Only the message tells the two apart.
    EXPECT_EQ(chosen.status().code(), Status::Code::kNotADatabase);
    // With kJet, "SQL Server" and kAce installed, the expected piece is kJet and kAce, each in
    // quotes, joined by "and". That fixes the installed order and leaves out the driver that
    // cannot help.
    for (const std::string& text : c.says) EXPECT_THAT(chosen.status().message(), HasSubstr(text));
    for (const std::string& text : c.not_said) EXPECT_THAT(chosen.status().message(), Not(HasSubstr(text)));
  }
}

// A setting that is a path skips the lookup among installed drivers, so a name mistaken for a path
// would never be refused as not installed.
TEST(JetDriverChoice, APathIsToldFromADriverName) {
  // One separator of either kind is enough, even in a relative path such as odbc\x.dll; neither a
  // drive letter nor a leading slash is required.
  for (const char* path : {"/usr/lib/odbc/libmdbodbcW.so", "C:\\Windows\\System32\\odbcjt32.dll",
                           "\\\\server\\drivers\\aceodbc.dll", "d:/odbc/x.dll", "odbc\\x.dll"}) {
    EXPECT_TRUE(IsDriverPath(path)) << path;
  }
  // The near misses: kAce and kJet contain dots and file patterns but no slash, and "C:" is a
  // drive letter with no separator after it. The empty text means that no driver was named.
  for (const char* name : {"", kAce, kJet, "SQLite3", "MDBTools", "PostgreSQL Unicode", "C:"}) {
    EXPECT_FALSE(IsDriverPath(name)) << name;
  }
}

TEST(JetDriverChoice, TheProgramsBitnessIsItsPointersSize) {
  // Pointers of 8 bytes give 64 and pointers of 4 bytes give 32. This is the bitness of the
  // running program, which can be 32 on a 64-bit system.
  EXPECT_EQ(ThisDriverPlatform().bits, static_cast<int>(sizeof(void*)) * 8);
}

// A driver that cannot open a Jet 3 (Access 97) file keeps its own diagnostics, followed by what that
// format needs; a Jet 4 file's failure gets no such words. The SQLite ODBC driver stands in for a driver
// that opens neither.
TEST(OdbcDrivers, AJet3FileADriverCannotOpenIsSaidToBeInTheAccess97Format) {
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  ConnectOptions how(";PWD=zurdel4");
  // Naming the driver takes the search out of play, so the outcome does not depend on which Jet
  // drivers the machine has.
  how.jet_driver = CIMPORT_SQLITE_ODBC_DRIVER;
  for (const char* name : {"jet3-sample.mdb", "jet4-sample.mdb"}) {
    SCOPED_TRACE(name);
    const std::string path = fixtures + "/" + name;
    // The fixtures are shared files outside the test's control, so the time of the last write is
    // compared after the failed opening to show that the attempt left them alone.
    const auto before = std::filesystem::last_write_time(path);
    auto db = OpenDatabase(*DefaultFileSystem(), path, false, true, how);
    ASSERT_FALSE(db.ok());
    const std::string& message = db.status().message();
    EXPECT_THAT(message, HasSubstr(path));
    EXPECT_THAT(message, HasSubstr("[SQLite]"));  // the driver's own diagnostics stay
    // The name is made a std::string because comparing two char pointers would compare addresses,
    // not text.
    if (std::string(name) == "jet3-sample.mdb") {
      EXPECT_THAT(message, HasSubstr("Access 97 format"));
      EXPECT_THAT(message, HasSubstr("(2013 and later) cannot open"));
      // The advice must name the driver exactly as Windows lists it, because that is the text a
      // user would put into the setting.
      EXPECT_THAT(message,
                  HasSubstr(std::string("32-bit build of this program with Windows' own 32-bit driver \"") +
                            kJet + "\""));
      EXPECT_THAT(message, HasSubstr("converted"));
    } else {
      // Without this half, a message that added the advice to each failed opening would pass too.
      EXPECT_THAT(message, Not(HasSubstr("Access 97")));
    }
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
  }
}

}  // namespace
}  // namespace cimport::db::odbc

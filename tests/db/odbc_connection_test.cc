#include "db/odbc/odbc_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/odbc/odbc_database.h"
#include "db/value.h"
#include "testing/backend.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

TEST(OdbcConnectString, AValueCannotChangeTheString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zurdel4", "{zurdel4}"}, {"a;DRIVER=x", "{a;DRIVER=x}"}, {"a}b", "{a}}b}"}, {"}", "{}}}"}, {"", "{}"}};
  for (const auto& [value, quoted] : cases) EXPECT_EQ(QuoteConnectValue(value), quoted) << value;
  EXPECT_EQ(WithoutSecret("PWD={s3cret};x=s3cret", "s3cret"), "PWD={***};x=***");
}

TEST(OdbcConnectString, AValueIsQuotedOnlyWhenItMustBe) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/data/complain.mdb", "/srv/data/complain.mdb"},  // some drivers take no braces around a path
      {"C:\\Data\\complain.mdb", "C:\\Data\\complain.mdb"},
      {"a;DBQ=other.mdb", "{a;DBQ=other.mdb}"},
      {"x}", "{x}}}"},
      {"{x", "{{x}"},
      {" lead", "{ lead}"},
      {"", "{}"},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(ConnectValue(value), written) << value;
}

TEST(OdbcConnection, ConnectsThroughADriverGivenByItsPath) {
  testing::TempDir dir;
  ASSERT_TRUE(CreateSqliteDatabase(dir.File("c.db")).ok());
  // This driver takes its database path as it stands, without braces.
  auto c = Connection::Open(std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER +
                                ";Database=" + cimport::testing::HostPath(dir.File("c.db")),
                            "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_NE((*c)->DriverName().find("sqlite"), std::string::npos) << (*c)->DriverName();
}

TEST(OdbcConnection, ReadsTablesAndRowsAsTextNullAndLongTextsIncluded) {
  testing::TempDir dir;
  {
    auto db = CreateSqliteDatabase(dir.File("c.db"));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT, b INTEGER)").ok());
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?, ?)", {Value::Text("Ærø"), Value::Null()}).ok());
    ASSERT_TRUE(
        (*db)->Execute("INSERT INTO t VALUES (?, 7)", {Value::Text(std::string(10000, 'x') + "é")}).ok());
    ASSERT_TRUE((*db)->Close().ok());
  }
  auto c = Connection::Open(std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER +
                                ";Database=" + cimport::testing::HostPath(dir.File("c.db")),
                            "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  auto tables = (*c)->TableNames();
  ASSERT_TRUE(tables.ok()) << tables.status().message();
  EXPECT_EQ(*tables, std::vector<std::string>{"t"});
  auto rows = (*c)->ReadAllAsText("SELECT a, b FROM t ORDER BY b");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0][0], "Ærø");
  EXPECT_EQ((*rows)[0][1], std::nullopt);
  EXPECT_EQ((*rows)[1][0], std::string(10000, 'x') + "é") << "a text longer than a chunk comes back whole";
  EXPECT_EQ((*rows)[1][1], "7");
}

TEST(OdbcConnection, ReadsEveryTableOfTheRealJetFilesThroughMdbtools) {
  const std::string fixtures = testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  for (const char* file : {"jet3-sample.mdb", "jet4-sample.mdb"}) {
    SCOPED_TRACE(file);
    auto c = Connection::Open(
        std::string("DRIVER=") + CIMPORT_MDB_ODBC_DRIVER + ";DBQ=" + fixtures + "/" + file, "");
    ASSERT_TRUE(c.ok()) << c.status().message();
    auto tables = (*c)->TableNames();
    ASSERT_TRUE(tables.ok()) << tables.status().message();
    EXPECT_FALSE(tables->empty());
    for (const std::string& table : *tables) {
      auto rows = (*c)->ReadAllAsText("SELECT * FROM [" + table + "]");
      EXPECT_TRUE(rows.ok()) << table << ": " << rows.status().message();
    }
    // Both files hold the same first table: two text columns, two rows.
    ASSERT_NE(std::find(tables->begin(), tables->end(), "Table1"), tables->end());
    auto rows = (*c)->ReadAllAsText("SELECT A, B FROM Table1");
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    std::vector<Connection::TextRow> expected = {{"a", "b"}, {"abcdefg", "hijklmnop"}};
    std::sort(rows->begin(), rows->end());
    EXPECT_EQ(*rows, expected);
  }
}

TEST(OdbcConnection, AFailedConnectGivesTheDiagnosticsWithoutThePassword) {
  auto c = Connection::Open("DRIVER=/nonexistent/libnothing.so;DBQ=x.mdb;PWD={s3cret}", "s3cret");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.status().message().find("SQLSTATE "), std::string::npos) << c.status().message();
  EXPECT_NE(c.status().message().find("/nonexistent/libnothing.so"), std::string::npos)
      << c.status().message();
  EXPECT_EQ(c.status().message().find("s3cret"), std::string::npos) << c.status().message();
}

}  // namespace
}  // namespace cimport::db::odbc

namespace cimport::db::odbc {
namespace {

// The password goes in bare where nothing in it needs quoting (the Access driver's documented keywords say
// nothing of braces), in braces only where it must; the driver's name in braces where it holds the connect
// string's grammar, as Microsoft writes its own.
TEST(OdbcConnectString, AJetFilesStringAsSentToTheDriver) {
  const std::string start = "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\Data\\complain.MDB";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zurdel4", start + ";PWD=zurdel4"},
      {"a=b", start + ";PWD=a=b"},
      {"a;DBQ=other.mdb", start + ";PWD={a;DBQ=other.mdb}"},
      {"a}b", start + ";PWD={a}}b}"},
      {"{a", start + ";PWD={{a}"},
      {" a", start + ";PWD={ a}"},
      {"a ", start + ";PWD={a }"},
      {"", start},
  };
  for (const auto& [password, sent] : cases) {
    OdbcOpen o;
    o.path = "C:\\Data\\complain.MDB";
    o.driver = "Microsoft Access Driver (*.mdb, *.accdb)";
    o.password = password;
    Result<std::string> connect = FileConnectString(o);
    ASSERT_TRUE(connect.ok()) << connect.status().message();
    EXPECT_EQ(*connect, sent) << "password '" << password << "'";
  }
  OdbcOpen by_path;
  by_path.path = "/srv/data/complain.mdb";
  by_path.driver = "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so";
  by_path.read_only = true;
  EXPECT_EQ(*FileConnectString(by_path),
            "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so;DBQ=/srv/data/complain.mdb;ReadOnly=1");
}

}  // namespace
}  // namespace cimport::db::odbc

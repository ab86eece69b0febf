/*
 * Follows a connection from its settings to its rows or its error. FileConnectString turns an
 * OdbcOpen into a connect string, quoting values where needed and refusing those that cannot be
 * carried; the Open functions send such a string to a driver, and Connection then lists tables and
 * reads rows as text. A failed open comes back as a status that must keep the driver's diagnostics
 * and hide the password. The string tests need no driver, while the others use real ones, one that
 * echoes its connect string, or a path where none exists.
 */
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
  // QuoteConnectValue puts braces around every value here, even one that needs none. The lone
  // closing brace gives {}}}: the outer pair with the doubled brace between.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zurdel4", "{zurdel4}"}, {"a;DRIVER=x", "{a;DRIVER=x}"}, {"a}b", "{a}}b}"}, {"}", "{}}}"}, {"", "{}"}};
  for (const auto& [value, quoted] : cases) EXPECT_EQ(QuoteConnectValue(value), quoted) << value;
}

// A driver may echo the password in any form it was sent in, or cut short.
TEST(OdbcConnectString, ThePasswordIsMaskedInEveryFormAndWhereADiagnosticCutsIt) {
  // text is a diagnostic as a driver might word it, secret the password in use, and masked the
  // text that may be shown.
  struct Case {
    std::string text, secret, masked;
  };
  // A value after PWD= or Password= is masked even if it is only part of the secret; an empty one
  // stays. Elsewhere the secret is masked raw, with its braces doubled, or as a longer beginning
  // at the end of the text: secretpa goes, but zu is too short to tell from ordinary words. PWDX
  // and SPWD are other keywords. A character of two UTF-16 units cut in half also reads back as
  // U+FFFD. Literals are split after \xFF and \x80 because the letters that follow would count as
  // hex digits.
  const std::vector<Case> cases = {
      {"PWD={s3cret};x=s3cret", "s3cret", "PWD=***;x=***"},
      {"DRIVER=x;DBQ=c.mdb;PWD={a}}b}", "a}b", "DRIVER=x;DBQ=c.mdb;PWD=***"},
      {"bad value a}}b here", "a}b", "bad value *** here"},
      {"bad value a}b here", "a}b", "bad value *** here"},
      {"DBQ=c.mdb;PWD=secr", "secretpasswor1", "DBQ=c.mdb;PWD=***"},
      {"DBQ=c.mdb;pwd = {a}}b", "a}b}c", "DBQ=c.mdb;pwd = ***"},
      {"wrong password 'secretpa", "secretpasswor1", "wrong password '***"},
      {"Password=zurdel; DSN=x", "zurdel4", "Password=***; DSN=x"},
      {"UID=admin;PWD=;DSN=x", "zurdel4", "UID=admin;PWD=;DSN=x"},
      {"file not found: zu", "zurdel4", "file not found: zu"},
      {"the file was not found", "zurdel4", "the file was not found"},
      {"PWDX=1;SPWD=2", "zurdel4", "PWDX=1;SPWD=2"},
      // A byte that is no UTF-8 reads back from UTF-16 as U+FFFD.
      {"echo ab\uFFFD"
       "cd.",
       "ab\xFF"
       "cd",
       "echo ***."},
      {"cut abc\xEF\xBF\xBD",
       "abc\xF0\x9F\x98\x80"
       "d",
       "cut ***"},
      {"any text PWD=x", "", "any text PWD=x"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutSecret(c.text, c.secret), c.masked) << c.text;
}

TEST(OdbcConnectString, AValueIsQuotedOnlyWhenItMustBe) {
  // Backslashes, colons and slashes need no quoting. Braces are called for by a semicolon, a
  // closing brace, an opening brace at the start, a leading blank or an empty value. Only the
  // closing brace is doubled: {x becomes {{x}, but x} becomes {x}}}.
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
  // Declared before the connection, so it is destroyed after it and the folder outlives the open
  // file.
  testing::TempDir dir;
  ASSERT_TRUE(CreateSqliteDatabase(dir.File("c.db")).ok());
  // This driver takes its database path as it stands, without braces.
  auto c = Connection::Open(std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER +
                                ";Database=" + cimport::testing::HostPath(dir.File("c.db")),
                            "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  // DriverName comes from the loaded driver, so this shows that the path in the string led to the
  // right one.
  EXPECT_NE((*c)->DriverName().find("sqlite"), std::string::npos) << (*c)->DriverName();
}

TEST(OdbcConnection, ReadsTablesAndRowsAsTextNullAndLongTextsIncluded) {
  testing::TempDir dir;
  {
    // The rows are written by the built-in engine, and this block closes it before the ODBC driver
    // opens the same file.
    auto db = CreateSqliteDatabase(dir.File("c.db"));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT, b INTEGER)").ok());
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?, ?)", {Value::Text("Ærø"), Value::Null()}).ok());
    // The text is 10002 bytes in UTF-8 and 10001 units in UTF-16, as the final letter takes two
    // bytes but one unit. Having it last shows both a lost tail and a wrong conversion.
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
  // The whole list is compared, so a table of the engine's own showing up here would fail the
  // test.
  EXPECT_EQ(*tables, std::vector<std::string>{"t"});
  // SQLite sorts NULL before numbers, so the row with the null b is row 0 and the one with 7 is
  // row 1.
  auto rows = (*c)->ReadAllAsText("SELECT a, b FROM t ORDER BY b");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0][0], "Ærø");
  // A null must stay apart from an empty text, which is why fields are optional strings.
  EXPECT_EQ((*rows)[0][1], std::nullopt);
  EXPECT_EQ((*rows)[1][0], std::string(10000, 'x') + "é") << "a text longer than a chunk comes back whole";
  EXPECT_EQ((*rows)[1][1], "7");
}

// Reading each table in full makes the driver convert whatever column types the files hold, not
// just the texts compared at the end.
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
      // The brackets let a table name hold blanks or be a keyword. A table that fails is reported
      // by name and the loop goes on to the next.
      auto rows = (*c)->ReadAllAsText("SELECT * FROM [" + table + "]");
      EXPECT_TRUE(rows.ok()) << table << ": " << rows.status().message();
    }
    // Both files hold the same first table: two text columns, two rows.
    ASSERT_NE(std::find(tables->begin(), tables->end(), "Table1"), tables->end());
    auto rows = (*c)->ReadAllAsText("SELECT A, B FROM Table1");
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    // Written in sorted order, a before abcdefg, because the query has no ORDER BY and the rows
    // are sorted before the comparison.
    std::vector<Connection::TextRow> expected = {{"a", "b"}, {"abcdefg", "hijklmnop"}};
    std::sort(rows->begin(), rows->end());
    EXPECT_EQ(*rows, expected);
  }
}

TEST(OdbcConnection, AFailedConnectGivesTheDiagnosticsWithoutThePassword) {
  // The driver manager cannot load this library, so the failure comes before any database file is
  // looked for.
  auto c = Connection::Open("DRIVER=/nonexistent/libnothing.so;DBQ=x.mdb;PWD={s3cret}", "s3cret");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.status().message().find("SQLSTATE "), std::string::npos) << c.status().message();
  EXPECT_NE(c.status().message().find("/nonexistent/libnothing.so"), std::string::npos)
      << c.status().message();
  EXPECT_EQ(c.status().message().find("s3cret"), std::string::npos) << c.status().message();
}

// What a message must not hold of `password`: itself, its quoted form, or its first four characters.
::testing::AssertionResult HoldsNoPassword(const std::string& message, const std::string& password) {
  // The quoted form matters because doubling changes the password's own text: a}b is sent as
  // {a}}b}, which does not contain a}b followed by the end of the value.
  const std::string quoted = QuoteConnectValue(password);
  // The third part is the quoted form without its outer braces, a}}b for a}b, as an echo might
  // show it when cut. The first four characters catch a password that was cut short; a shorter
  // password is simply searched for again.
  for (const std::string& part :
       {password, quoted, quoted.substr(1, quoted.size() - 2), password.substr(0, 4)}) {
    if (message.find(part) != std::string::npos)
      return ::testing::AssertionFailure() << "'" << part << "' is in: " << message;
  }
  // Catches what the search for parts cannot: a cut that leaves fewer than four characters of the
  // password. at + 4 is never past the end of the message, so compare accepts it even when the
  // text stops right after the equals sign.
  for (std::size_t at = message.find("PWD="); at != std::string::npos; at = message.find("PWD=", at + 1)) {
    if (message.compare(at + 4, 3, "***") != 0)
      return ::testing::AssertionFailure() << "an unmasked PWD= is in: " << message;
  }
  return ::testing::AssertionSuccess();
}

// Through a driver that echoes the connect string, whole and cut into the password: a password of any form,
// and one whose echo runs past a thousand characters.
TEST(OdbcConnection, ADriverThatEchoesTheConnectStringShowsNoPassword) {
  if (std::string(CIMPORT_ECHO_DRIVER).empty()) GTEST_SKIP() << "no echoing stand-in driver on this host";
  // The path alone is 974 characters (5 + 965 + 4), so with the keywords and the driver's name the
  // password lands around the thousandth character of the echo.
  const std::string long_path = "/srv/" + std::string(965, 'd') + ".mdb";
  // The passwords cover braces, a leading blank, a semicolon with a keyword behind it, and letters
  // beyond ASCII, each of which may be echoed in a form unlike the one typed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/complain.mdb", "s3cret"}, {"/srv/complain.mdb", "a}b"},     {"/srv/complain.mdb", "{a}"},
      {"/srv/complain.mdb", " lead"},  {"/srv/complain.mdb", "x;DBQ=y"}, {"/srv/complain.mdb", "Ærø}straße"},
      {long_path, "secretpasswor1"},   {long_path, "a}}b;c{d}e"},
  };
  for (const auto& [path, password] : cases) {
    OdbcOpen o;
    o.path = path;
    o.driver = CIMPORT_ECHO_DRIVER;
    o.password = password;
    Result<std::unique_ptr<Database>> db = OpenOdbcDatabase(o);
    ASSERT_FALSE(db.ok());
    const std::string& message = db.status().message();
    EXPECT_NE(message.find("[echo] cannot connect with DRIVER="), std::string::npos) << message;
    // Masking must not take more than the password, and a long diagnostic must not be cut.
    EXPECT_NE(message.find(path), std::string::npos) << "the echo is whole: " << message;
    EXPECT_NE(message.find("[echo] cut: "), std::string::npos) << message;
    EXPECT_TRUE(HoldsNoPassword(message, password)) << "password '" << password << "'";
  }
}

// Values no connect string can carry for the driver are refused before anything is sent, naming the
// character; the password's message does not show it.
TEST(OdbcConnectString, AValueThatCannotBeQuotedForTheDriverIsRefused) {
  // sqlite chooses between the two kinds of connect string, whose rules differ, and says is a part
  // of the expected message.
  struct Case {
    bool sqlite;
    std::string driver, path, password, says;
  };
  // Built by count because a literal "\0" turned into a string would be empty: the conversion
  // stops at the first NUL.
  const std::string nul(1, '\0');
  // With sqlite set, a semicolon in the driver's or file's name is refused, and so is a file name
  // starting with an opening brace. Without it the Jet cases refuse a closing brace in the
  // driver's name. A control character is refused on both sides, in the password too.
  const std::vector<Case> cases = {
      {true, "x;LoadExt=evil.so", "/srv/t.db", "", "the driver's name cannot hold ';'"},
      {false, "Access}x", "/srv/t.mdb", "", "name cannot hold '}'"},
      {false, "drv" + nul + "x", "/srv/t.mdb", "", "driver's name holds the control character \\x00"},
      {false, "drv", "/srv/t" + nul + "ghost.mdb", "", "file's name holds the control character \\x00"},
      {true, "drv", "/srv/t.db\n", "", "file's name holds the control character \\x0A"},
      {true, "drv", "{/srv/t.db;x}", "", "a file whose name holds a ';'"},
      {true, "drv", "{x}/t.db", "", "a file whose name starts with '{'"},
      {false, "drv", "/srv/t.mdb", "s3c" + nul + "ret",
       "password (the setting databasePassword) holds the "
       "control character \\x00"},
  };
  for (const Case& c : cases) {
    OdbcOpen o;
    o.sqlite = c.sqlite;
    o.driver = c.driver;
    o.path = c.path;
    o.password = c.password;
    o.sqlite_module = "/usr/lib/cimport_case.so";
    // This only builds the string and loads nothing, so made-up drivers and files will do.
    Result<std::string> connect = FileConnectString(o);
    ASSERT_FALSE(connect.ok()) << *connect;
    EXPECT_NE(connect.status().message().find(c.says), std::string::npos) << connect.status().message();
    // The message spells the character as a backslash, x00, four printable characters; a raw NUL
    // would end the text early wherever it is handled as a C string.
    EXPECT_EQ(connect.status().message().find('\0'), std::string::npos)
        << "control characters are shown escaped";
    if (!c.password.empty()) {
      EXPECT_EQ(connect.status().message().find("s3c"), std::string::npos);
    }
  }
  // A ready-made connect string goes through the same check: the NUL in the third argument is
  // refused before the DSN is tried.
  Result<std::unique_ptr<Database>> by_string =
      OpenOdbcConnectString("the server", "DSN=x", "a" + nul, false);
  ASSERT_FALSE(by_string.ok());
  EXPECT_NE(by_string.status().message().find("control character \\x00"), std::string::npos)
      << by_string.status().message();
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
  // An equals sign is harmless inside a value, so a=b goes bare, while a blank at either end needs
  // braces to survive. An empty password leaves out PWD altogether instead of sending an empty
  // one.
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
  // With nothing to quote, the driver's path and the file both go bare. No password is set, so
  // ReadOnly=1 follows the file directly.
  OdbcOpen by_path;
  by_path.path = "/srv/data/complain.mdb";
  by_path.driver = "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so";
  by_path.read_only = true;
  EXPECT_EQ(*FileConnectString(by_path),
            "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libmdbodbcW.so;DBQ=/srv/data/complain.mdb;ReadOnly=1");
}

}  // namespace
}  // namespace cimport::db::odbc

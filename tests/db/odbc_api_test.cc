/*
 * Checks how a value is quoted for an ODBC connect string, then opens connections with strings
 * built by hand. One goes to a fresh SQLite file through the driver's own path and must succeed;
 * the other names a driver that does not exist, so its status must hold the diagnostics but not
 * the password.
 */
#include "db/odbc/odbc_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

TEST(OdbcConnectString, AValueCannotChangeTheString) {
  // Inside braces a semicolon is plain text, and only a closing brace needs care: it is doubled,
  // so a}b becomes {a}}b}.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zurdel4", "{zurdel4}"}, {"a;DRIVER=x", "{a;DRIVER=x}"}, {"a}b", "{a}}b}"}, {"}", "{}}}"}, {"", "{}"}};
  for (const auto& [value, quoted] : cases) EXPECT_EQ(QuoteConnectValue(value), quoted) << value;
  EXPECT_EQ(WithoutSecret("PWD={s3cret};x=s3cret", "s3cret"), "PWD={***};x=***");
}

TEST(OdbcConnection, ConnectsThroughADriverGivenByItsPath) {
  testing::TempDir dir;
  // The returned database is a temporary, gone before the ODBC driver opens the file.
  ASSERT_TRUE(CreateSqliteDatabase(dir.File("c.db")).ok());
  // This driver takes its database path as it stands, without braces.
  auto c = Connection::Open(
      std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER + ";Database=" + dir.File("c.db"), "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_NE((*c)->DriverName().find("sqlite"), std::string::npos) << (*c)->DriverName();
}

TEST(OdbcConnection, AFailedConnectGivesTheDiagnosticsWithoutThePassword) {
  auto c = Connection::Open("DRIVER=/nonexistent/libnothing.so;DBQ=x.mdb;PWD={s3cret}", "s3cret");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.status().message().find("SQLSTATE "), std::string::npos) << c.status().message();
  // Masking must leave the rest of the message alone: the driver's path is what tells a user what
  // to mend.
  EXPECT_NE(c.status().message().find("/nonexistent/libnothing.so"), std::string::npos)
      << c.status().message();
  EXPECT_EQ(c.status().message().find("s3cret"), std::string::npos) << c.status().message();
}

}  // namespace
}  // namespace cimport::db::odbc

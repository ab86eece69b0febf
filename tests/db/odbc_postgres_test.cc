#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/odbc/odbc_connection.h"
#include "db/odbc/odbc_statement.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

// The tests on the private PostgreSQL cluster CTest starts (tests/testing/postgres_cluster.sh), reached
// through psqlODBC by the connect string the cluster's script wrote.
class OdbcPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = CIMPORT_POSTGRES_CONNECT_FILE;
    if (file.empty())
      GTEST_SKIP() << "this build has no PostgreSQL cluster (psqlODBC or the server is missing)";
    connect_ = cimport::testing::ReadFile(file);
    while (!connect_.empty() && (connect_.back() == '\n' || connect_.back() == '\r')) connect_.pop_back();
    if (connect_.empty())
      GTEST_SKIP() << "no PostgreSQL cluster runs: " << file
                   << " is missing (CTest's postgres.start makes it)";
  }

  std::string connect_;
};

TEST_F(OdbcPostgres, ConnectsThroughPsqlodbcWithCursorsThatChangeRows) {
  auto c = Connection::Open(connect_, "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_NE((*c)->DriverName().find("psqlodbc"), std::string::npos) << (*c)->DriverName();
  EXPECT_TRUE((*c)->CanUpdateInPlace(Cursor::kKeyset));
  EXPECT_TRUE((*c)->CanUpdateInPlace(Cursor::kStatic));
  EXPECT_FALSE((*c)->CanUpdateInPlace(Cursor::kForward));
  EXPECT_FALSE((*c)->ReadOnlySource());
  auto rows = (*c)->ReadAllAsText("SELECT 1");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  EXPECT_EQ(*rows, std::vector<Connection::TextRow>{{"1"}});
}

TEST_F(OdbcPostgres, TheDatabaseHasTheCollationThatIgnoresLetterCase) {
  auto c = Connection::Open(connect_, "");
  ASSERT_TRUE(c.ok()) << c.status().message();
  // Letter case and accents told apart: the case of non-ASCII letters is ignored, an accent is not.
  auto rows = (*c)->ReadAllAsText(
      "SELECT 'Ærø' = 'æRØ' COLLATE cimport_nocase, 'Abc' = 'abd' COLLATE cimport_nocase, "
      "'e' = 'é' COLLATE cimport_nocase, current_database()");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  EXPECT_EQ(*rows, (std::vector<Connection::TextRow>{{"1", "0", "0", "cimport"}}));
}

}  // namespace
}  // namespace cimport::db::odbc

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/odbc/odbc_connection.h"
#include "db/odbc/odbc_statement.h"
#include "testing/backend.h"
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

namespace cimport::db {
namespace {

// The generic cursor path (the one the Access driver gets) on a driver that really changes rows in place.
class OdbcPostgresRowChange : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = testing::NewPostgresDatabase(dir, &name);
    if (!made.ok()) GTEST_SKIP() << made.status().message();
    db = std::move(*made);
    // g cannot be written at all, as an AutoNumber cannot. (A table with an identity or serial column would
    // get psqlODBC's keyset mode, which leaks, and overflows a buffer, under AddressSanitizer.)
    ASSERT_TRUE(
        db->Execute(
              "CREATE TABLE t (a TEXT, b TEXT, n integer, g integer GENERATED ALWAYS AS (n * 10) STORED)")
            .ok());
    ASSERT_TRUE(db->Execute("INSERT INTO t (a, b, n) VALUES ('x', 'same', 1), ('x', 'same', 1)").ok());
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    auto rs = db->OpenRecordset("Select a, b, n, g from t order by b");
    EXPECT_TRUE(rs.ok()) << rs.status().message();
    for (; rs.ok() && !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
      std::string line;
      for (int i = 0; i < 4; ++i) {
        Value v;
        std::string text;
        EXPECT_TRUE((*rs)->GetValue(i, &v).ok());
        line += (i ? "|" : "") + (v.ToText(&text).ok() ? text : std::string("<null>"));
      }
      out.push_back(line);
    }
    return out;
  }

  testing::TempDir dir;
  std::string name;
  std::unique_ptr<Database> db;
};

// Only a change that leaves g out (SQL_COLUMN_IGNORE) goes through, and of two identical rows only the one
// read changes.
TEST_F(OdbcPostgresRowChange, OnlyTheColumnsSetAreSentAndOnlyTheRowReadChanges) {
  auto rs = db->OpenRecordset("Select * from t where a = ?", {Value::Text("X")});
  ASSERT_TRUE(rs.ok()) << rs.status().message();
  ASSERT_TRUE((*rs)->MoveNext().ok());  // the second twin
  ASSERT_TRUE((*rs)->Edit().ok());
  ASSERT_TRUE((*rs)->SetValue("b", Value::Text("changed")).ok());
  Status s = (*rs)->Update();
  ASSERT_TRUE(s.ok()) << s.message();
  (*rs)->Close();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x|changed|1|10", "x|same|1|10"}));
}

// psqlODBC then writes nothing and says only SUCCESS_WITH_INFO (01001), with a count of one row.
TEST_F(OdbcPostgresRowChange, ARowAnotherProgramChangedSinceItWasReadIsAnErrorAndKeepsTheirChange) {
  auto rs = db->OpenRecordset("Select * from t where a = ?", {Value::Text("x")});
  ASSERT_TRUE(rs.ok()) << rs.status().message();
  {
    ConnectOptions how;
    how.odbc_connect = testing::PostgresConnect(name);
    auto other = OpenConnectString("the other program's connection", how, false);
    ASSERT_TRUE(other.ok()) << other.status().message();
    ASSERT_TRUE((*other)->Execute("UPDATE t SET b = 'theirs'").ok());
    ASSERT_TRUE((*other)->Close().ok());
  }
  ASSERT_TRUE((*rs)->Edit().ok());
  ASSERT_TRUE((*rs)->SetValue("b", Value::Text("ours")).ok());
  Status s = (*rs)->Update();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("changed by another program"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("table t"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("psqlodbc"), std::string::npos) << s.message();
  (*rs)->Close();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"x|theirs|1|10", "x|theirs|1|10"}));
}

// Each value goes as its parameter's type as the driver describes it: a number compared with a text column
// as text, a text with a number column as a number (PostgreSQL refuses to compare across the two).
TEST_F(OdbcPostgresRowChange, ParametersAreBoundByTheTypesTheDriverGivesThem) {
  ASSERT_TRUE(db->Execute("INSERT INTO t (a, b, n) VALUES ('7', 'seven', 7)").ok());
  const std::vector<std::pair<std::string, Value>> cases = {
      {"Select b from t where a = ?", Value::Integer(7)},
      {"Select b from t where n = ?", Value::Text("7")},
      {"Select b from t where n = ?", Value::Integer(7)},
      {"Select b from t where n = ?", Value::Real(7)},
  };
  for (const auto& [sql, param] : cases) {
    auto rs = db->OpenRecordset(sql, {param});
    ASSERT_TRUE(rs.ok()) << sql << ": " << rs.status().message();
    Value v;
    ASSERT_FALSE((*rs)->Eof()) << sql;
    ASSERT_TRUE((*rs)->GetValue(0, &v).ok());
    EXPECT_TRUE(v == Value::Text("seven")) << sql;
  }
  // A whole number beyond 32 bits reaches a 64-bit column whole.
  ASSERT_TRUE(db->Execute("CREATE TABLE big (n bigint)").ok());
  ASSERT_TRUE(db->Execute("INSERT INTO big VALUES (?)", {Value::Integer(std::int64_t{1} << 40)}).ok());
  auto rs = db->OpenRecordset("Select n from big");
  ASSERT_TRUE(rs.ok());
  Value v;
  ASSERT_TRUE((*rs)->GetValue(0, &v).ok());
  EXPECT_TRUE(v == Value::Integer(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace cimport::db

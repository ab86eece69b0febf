#include "db/odbc/odbc_statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/odbc/odbc_connection.h"
#include "db/value.h"
#include "testing/backend.h"
#include "testing/temp_dir.h"
#include "util/file_system.h"

namespace cimport::db::odbc {
namespace {

// A SQLite file reached through the generic cursor path: the SQLite ODBC driver changes the rows of a static
// cursor in place (SQLSetPos) on a table with a primary key, and resets the length of a column when it is
// bound, so it shows what the Access driver's contract asks of the caller.
class OdbcPositionedChange : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = CreateSqliteDatabase(dir.File("t.db"));
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE((*db)->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c TEXT)").ok());
    for (int id : {1, 2}) {
      ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?, 'same', 5, 'kept')", {Value::Integer(id)}).ok());
    }
    ASSERT_TRUE((*db)->Close().ok());
    auto c = Connection::Open(std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER +
                                  ";Database=" + cimport::testing::HostPath(dir.File("t.db")),
                              "");
    ASSERT_TRUE(c.ok()) << c.status().message();
    conn = std::move(*c);
    ASSERT_TRUE(conn->CanUpdateInPlace(Cursor::kStatic)) << "the driver no longer offers SQLSetPos";
  }

  // Every row of t as "id|a|b|c".
  std::vector<std::string> Rows() {
    auto rows = conn->ReadAllAsText("SELECT id, a, b, c FROM t ORDER BY id");
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    std::vector<std::string> out;
    for (const auto& row : rows.ok() ? *rows : std::vector<Connection::TextRow>{}) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + v.value_or("<null>");
      out.push_back(line);
    }
    return out;
  }

  cimport::testing::TempDir dir;
  std::unique_ptr<Connection> conn;
};

// This driver takes no column as ignored (it wants every column bound, and SQL_COLUMN_IGNORE fails), so the
// rows are changed with each column's value as read where it does not change.
TEST_F(OdbcPositionedChange, ChangesTheRowReadAndNoOtherWithoutBlankingIt) {
  struct Case {
    const char* what;
    std::vector<Value> values;  // id, a, b, c
    std::vector<std::string> rows;
  };
  const std::string long_text(20000, 'L');  // sent in pieces
  const std::vector<Case> cases = {
      {"one text",
       {Value::Integer(1), Value::Text("changed"), Value::Integer(5), Value::Text("kept")},
       {"1|changed|5|kept", "2|same|5|kept"}},
      {"a number and Null",
       {Value::Integer(1), Value::Text("changed"), Value::Integer(7), Value::Null()},
       {"1|changed|7|<null>", "2|same|5|kept"}},
      {"the empty text and a long one",
       {Value::Integer(1), Value::Text(""), Value::Integer(7), Value::Text(long_text)},
       {"1||7|" + long_text, "2|same|5|kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stmt = Statement::Prepare(*conn, "SELECT id, a, b, c FROM t WHERE id = ?", Cursor::kStatic);
    ASSERT_TRUE(stmt.ok()) << stmt.status().message();
    ASSERT_TRUE((*stmt)->Execute({Value::Integer(1)}).ok()) << (*stmt)->Diagnostics();
    std::vector<Value> row;
    auto got = (*stmt)->Fetch(&row);
    ASSERT_TRUE(got.ok() && *got);
    Status s = (*stmt)->UpdateCurrentRow(c.values, std::vector<bool>(4, true));
    EXPECT_TRUE(s.ok()) << s.message();
    (*stmt)->Close();
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(OdbcPositionedChange, ARowDeletedSinceItWasReadIsAnErrorNotASuccess) {
  auto stmt = Statement::Prepare(*conn, "SELECT id, a, b, c FROM t WHERE id = ?", Cursor::kStatic);
  ASSERT_TRUE(stmt.ok()) << stmt.status().message();
  ASSERT_TRUE((*stmt)->Execute({Value::Integer(2)}).ok());
  std::vector<Value> row;
  auto got = (*stmt)->Fetch(&row);
  ASSERT_TRUE(got.ok() && *got);
  {
    auto other = OpenDatabase(*DefaultFileSystem(), dir.File("t.db"), false, false, ConnectOptions());
    ASSERT_TRUE(other.ok()) << other.status().message();
    ASSERT_TRUE((*other)->Execute("DELETE FROM t WHERE id = 2").ok());
    ASSERT_TRUE((*other)->Close().ok());
  }
  Status s =
      (*stmt)->UpdateCurrentRow({Value::Integer(2), Value::Text("x"), Value::Integer(5), Value::Text("kept")},
                                std::vector<bool>(4, true));
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("not"), std::string::npos) << s.message();
  (*stmt)->Close();
  EXPECT_EQ(Rows(), std::vector<std::string>{"1|same|5|kept"});
}

TEST_F(OdbcPositionedChange, AForwardCursorCannotChangeARow) {
  auto stmt = Statement::Prepare(*conn, "SELECT id, a, b, c FROM t", Cursor::kForward);
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE((*stmt)->Execute({}).ok());
  std::vector<Value> row;
  ASSERT_TRUE((*stmt)->Fetch(&row).ok());
  Status s =
      (*stmt)->UpdateCurrentRow({Value::Integer(1), Value::Text("x"), Value::Integer(5), Value::Text("kept")},
                                std::vector<bool>(4, true));
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("forward-only"), std::string::npos) << s.message();
  (*stmt)->Close();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|same|5|kept", "2|same|5|kept"}));
}

}  // namespace
}  // namespace cimport::db::odbc

// The ODBC backend where it differs from the built-in engine: real Jet files through a read-only driver, and
// what is refused and how. What both backends share is tested on both (see
// testing/backend.h).
#include "db/odbc/odbc_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/engine.h"
#include "testing/temp_dir.h"

namespace cimport::db::odbc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Names the driver outright, so the tests do not depend on which Jet driver a host would offer.
ConnectOptions ThroughMdbtools() {
  ConnectOptions how(";PWD=zurdel4");
  how.jet_driver = CIMPORT_MDB_ODBC_DRIVER;
  return how;
}

TEST(OdbcDatabase, ReadsEveryRowOfTheRealJetFilesWithTheirTypes) {
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  for (const char* file : {"jet3-sample.mdb", "jet4-sample.mdb"}) {
    SCOPED_TRACE(file);
    const std::string path = fixtures + "/" + file;
    // The fixture itself is opened, not a copy, so its time of change is kept to show at the end
    // that nothing touched it.
    const auto before = std::filesystem::last_write_time(path);
    // The fourth argument asks for read-only; the test for writing passes false there.
    auto db = OpenDatabase(*DefaultFileSystem(), path, false, true, ThroughMdbtools());
    ASSERT_TRUE(db.ok()) << db.status().message();

    TableDefs& defs = (*db)->tableDefs();
    ASSERT_TRUE(defs.Refresh().ok());
    ASSERT_GT(defs.Count(), 0);
    bool table1 = false;
    for (int i = 0; i < defs.Count(); ++i) {
      const std::string table = defs.Name(i);
      table1 = table1 || table == "Table1";
      auto columns = defs.ColumnNames(table);
      ASSERT_TRUE(columns.ok()) << table << ": " << columns.status().message();
      EXPECT_FALSE(columns->empty()) << table;
      auto rs = (*db)->OpenRecordset("SELECT * FROM [" + table + "]");
      ASSERT_TRUE(rs.ok()) << table << ": " << rs.status().message();
      // MoveNext's status is dropped because Eof alone ends the loop. Each field is fetched so
      // that a type the backend cannot convert shows up with its table and column.
      for (; !(*rs)->Eof(); (void)(*rs)->MoveNext())
        for (int c = 0; c < (*rs)->FieldCount(); ++c) {
          Value v;
          EXPECT_TRUE((*rs)->GetValue(c, &v).ok()) << table << " column " << c;
        }
    }
    ASSERT_TRUE(table1);
    auto columns = defs.ColumnNames("table1");  // names match regardless of case
    ASSERT_TRUE(columns.ok());
    // The lookup was made with a small t, but the columns keep the file's spelling and order.
    EXPECT_EQ(*columns, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I"}));

    // Text, byte, integer, long, double, date, currency and yes/no columns, read as the engine holds them.
    auto rs = (*db)->OpenRecordset("SELECT * FROM [Table1]");
    ASSERT_TRUE(rs.ok()) << rs.status().message();
    // Keyed by the text in column A, since the query sets no order and the rows may come in either
    // one.
    std::map<std::string, std::vector<Value>> rows;
    for (; !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
      std::vector<Value> row;
      for (int c = 0; c < (*rs)->FieldCount(); ++c) {
        Value v;
        ASSERT_TRUE((*rs)->GetValue(c, &v).ok());
        row.push_back(v);
      }
      rows[row[0].bytes()] = row;
    }
    // Asked after the walk to the end, when every row has been seen. The map's size then shows
    // that both rows had different keys.
    EXPECT_EQ((*rs)->RecordCount(), 2);
    ASSERT_EQ(rows.size(), 2u);
    // In column order: byte 2, integer 222 and long 333333333 all become Integer, double and
    // currency become Real, a date becomes text with its time written out, and yes becomes Integer
    // 1.
    const std::vector<Value> first = {Value::Text("abcdefg"),
                                      Value::Text("hijklmnop"),
                                      Value::Integer(2),
                                      Value::Integer(222),
                                      Value::Integer(333333333),
                                      Value::Real(444.555),
                                      Value::Text("1974-09-21 00:00:00"),
                                      Value::Real(3.5),
                                      Value::Integer(1)};
    EXPECT_EQ(rows["abcdefg"], first);
    EXPECT_EQ(rows["a"][1], Value::Text("b"));
    EXPECT_EQ(rows["a"][6], Value::Text("1981-12-12 00:00:00"));
    (*rs)->Close();

    // A write is refused with a message that names the file; nothing is written.
    Status insert = (*db)->Execute("INSERT INTO [Table1] ([A]) VALUES (?)", {Value::Text("new")});
    // The refusal may come from the backend or from the driver; the test asks only that it comes
    // and names the file.
    EXPECT_FALSE(insert.ok());
    EXPECT_THAT(insert.message(), HasSubstr(path));
    auto add = (*db)->OpenRecordset("SELECT * FROM [Table1]");
    ASSERT_TRUE(add.ok());
    // A backend may refuse at AddNew or only at Update. Update runs only if AddNew went through,
    // so added ends up holding whichever refusal came first.
    Status added = (*add)->AddNew();
    if (added.ok()) added = (*add)->Update();
    EXPECT_FALSE(added.ok());
    EXPECT_THAT(added.message(), HasSubstr(path));
    // Making a table is a write too, and goes by another way than Execute.
    EXPECT_FALSE(defs.Append(TableDef{"Extra", {FieldDef{"x"}}}).ok());
    (*add)->Close();
    // Refused writes must leave the database in a state that still closes without an error.
    EXPECT_TRUE((*db)->Close().ok());
    // Compared after Close, so that a write made while closing would count as well.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
  }
}

TEST(OdbcDatabase, AJetFileOpenedForWritingThroughAReadOnlyDriverRefusesEveryWrite) {
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  // Writes are really attempted here, so they go to a copy and the fixture stays out of reach.
  cimport::testing::TempDir dir;
  const std::string path = dir.File("copy.mdb");
  std::filesystem::copy_file(fixtures + "/jet4-sample.mdb", path);
  // The whole content is kept, which shows a change even where the file's time would not.
  const std::string bytes = cimport::testing::ReadFile(path);
  auto db = OpenDatabase(*DefaultFileSystem(), path, false, false, ThroughMdbtools());
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Rows added, removed and changed, and a table dropped: each goes straight to Execute and must
  // be refused with the file's name in the message.
  for (const char* sql : {"INSERT INTO [Table1] ([A]) VALUES ('x')", "DELETE FROM [Table1]",
                          "UPDATE [Table1] SET [A] = 'x'", "DROP TABLE [Table1]"}) {
    Status s = (*db)->Execute(sql);
    EXPECT_FALSE(s.ok()) << sql;
    EXPECT_THAT(s.message(), HasSubstr(path)) << sql;
  }
  auto rs = (*db)->OpenRecordset("SELECT * FROM [Table1]");
  ASSERT_TRUE(rs.ok()) << rs.status().message();
  // As with AddNew, any of the three steps may be the one that refuses. Each runs only if the one
  // before succeeded, and edit keeps the first failure.
  Status edit = (*rs)->Edit();
  if (edit.ok()) edit = (*rs)->SetValue(0, Value::Text("changed"));
  if (edit.ok()) edit = (*rs)->Update();
  EXPECT_FALSE(edit.ok());
  (*rs)->Close();
  EXPECT_TRUE((*db)->Close().ok());
  // Read after Close, so anything flushed at that point would be seen.
  EXPECT_EQ(cimport::testing::ReadFile(path), bytes);
}

TEST(OdbcDatabase, RefusalsNameTheFileAndTheDriverAndNeverThePassword) {
  cimport::testing::TempDir dir;
  const std::string sqlite_file = dir.File("t.db");
  {
    // The block ends the built-in engine's hold on the file before it is copied and before the
    // ODBC driver is pointed at it.
    auto made = CreateSqliteDatabase(sqlite_file);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE((*made)->Execute("CREATE TABLE t (a TEXT)").ok());
  }
  // A sound database under a name with a semicolon: the only thing left to refuse is the name.
  const std::string semicolon = dir.File("a;b.db");
  std::filesystem::copy_file(sqlite_file, semicolon);

  struct Case {
    const char* name;
    OdbcOpen open;
    std::string says;
  };
  // Takes the settings by value, so a change stays in its own case and the shared ones remain as
  // they were.
  auto with = [](OdbcOpen o, auto change) {
    change(o);
    return o;
  };
  // Filled by position: path, sqlite, driver, password, two flags and the letter-case module.
  // Every part is a working one, so a case made from it by a single change can fail only through
  // that change.
  OdbcOpen sqlite{sqlite_file, true, CIMPORT_SQLITE_ODBC_DRIVER, "", false, false, CIMPORT_CASE_MODULE};
  // The Jet case is built from scratch because it needs sqlite off and a password; that password
  // holds a semicolon and a closing brace, so it would have to be quoted in a connect string. The
  // last case has a comma in the module's path.
  const std::vector<Case> cases = {
      {"a driver that is not installed",
       with(sqlite, [](OdbcOpen& o) { o.driver = "/nonexistent/driver.so"; }), "is not installed"},
      {"a Jet driver that is not installed, with a password",
       OdbcOpen{sqlite_file, false, "No Such Jet Driver", "s3cr;et}", false, false, ""},
       "no Jet database driver is available"},
      {"a file name the SQLite driver cannot take", with(sqlite, [&](OdbcOpen& o) { o.path = semicolon; }),
       "holds a ';'"},
      {"a letter-case module that is not there",
       with(sqlite, [](OdbcOpen& o) { o.sqlite_module = "/nonexistent/cimport_case.so"; }),
       "letter-case module"},
      {"a letter-case module path the driver cannot take",
       with(sqlite, [](OdbcOpen& o) { o.sqlite_module = "/opt/a,b/cimport_case.so"; }), "letter-case module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = OpenOdbcDatabase(c.open);
    ASSERT_FALSE(db.ok());
    // Each message must name the file as the caller gave it, even when the fault lies with the
    // driver or the module.
    EXPECT_THAT(db.status().message(), HasSubstr(c.open.path));
    EXPECT_THAT(db.status().message(), HasSubstr(c.says));
    // Looks for the password's first four characters, which its quoted form and a shortened one
    // would also contain.
    EXPECT_THAT(db.status().message(), Not(HasSubstr("s3cr")));
  }
}

}  // namespace
}  // namespace cimport::db::odbc

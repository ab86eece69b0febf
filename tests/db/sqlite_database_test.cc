/*
 * Exercises the Database, Recordset and TableDefs interfaces against real engines. Most tests
 * build a small table with MemoryDb, change it by statement or through a recordset, and read it
 * back with Column, which flattens a result into strings. The themes are text comparison without
 * regard to case, recordset positioning and editing, transactions, and the lookup tables that
 * speed up repeated matches. The lookup tests depend on order: a match is run twice first, so that
 * the later checks meet a lookup that already exists. Tests whose expectations do not hold on
 * Postgres skip themselves there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/database.h"
#include "db/engine.h"
#include "db/sqlite/sqlite_database.h"
#include "testing/backend.h"
#include "testing/temp_dir.h"

namespace cimport::db {
using cimport::testing::TempDir;
namespace {

// A new database holding `schema`, on the engine of this test process (in memory, or a file through ODBC).
std::unique_ptr<Database> MemoryDb(const char* schema) {
  // Static, so the directory outlives this call and the databases handed out; a file-backed one
  // would otherwise lose its file on return.
  static TempDir dir;
  Result<std::unique_ptr<Database>> db = testing::NewDatabase(dir);
  EXPECT_TRUE(db.ok()) << db.status().message();
  // Splits the schema at every semicolon, without looking at quotes, so a literal in a schema
  // string must not contain one. The last statement needs no semicolon, and empty pieces are
  // skipped.
  for (const char* stmt = schema; *stmt;) {
    const char* end = std::strchr(stmt, ';');
    std::string one(stmt, end ? end : stmt + std::strlen(stmt));
    if (!one.empty()) {
      EXPECT_TRUE((*db)->Execute(one).ok()) << one;
    }
    // Without a further semicolon this lands on the terminating zero, which ends the loop.
    stmt = end ? end + 1 : stmt + std::strlen(stmt);
  }
  return std::move(*db);
}

// Expects a value that converts to text, so a failed conversion fails the test here, where Column
// would note it as <null>.
std::string Text(Recordset& rs, std::string_view column) {
  Value v;
  Status s = rs.GetValue(column, &v);
  EXPECT_TRUE(s.ok()) << s.message();
  std::string out;
  EXPECT_TRUE(v.ToText(&out).ok());
  return out;
}

// Collects the first column of each row in result order. If the query cannot be opened, the
// failure is recorded before the empty vector is returned, so a test that expects no rows does not
// pass by accident.
std::vector<std::string> Column(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
  auto rs = db.OpenRecordset(sql, params);
  EXPECT_TRUE(rs.ok()) << rs.status().message();
  std::vector<std::string> out;
  if (!rs.ok()) return out;
  for (; !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
    Value v;
    EXPECT_TRUE((*rs)->GetValue(0, &v).ok());
    std::string t;
    out.push_back(v.ToText(&t).ok() ? t : "<null>");
  }
  return out;
}

// A table whose schema declares plain TEXT columns, as a file made by another tool may.
constexpr char kPlainSchema[] =
    "CREATE TABLE acc (Account TEXT, opstatus TEXT DEFAULT ' ', Credit INTEGER DEFAULT 7, Note TEXT);"
    "INSERT INTO acc VALUES ('ACME Foods', ' ', 1, NULL);"
    "INSERT INTO acc VALUES ('acme foods', 'D', 2, 'deleted twin');"
    "INSERT INTO acc VALUES ('O''Brien''s Bakery', ' ', 3, NULL);"
    "INSERT INTO acc VALUES ('Zeta', ' ', 4, NULL);"
    "INSERT INTO acc VALUES ('beta', ' ', 5, NULL)";

TEST(SqliteDatabase, ComparesTextWithoutRegardToCaseWhateverTheSchemaDeclares) {
  auto db = MemoryDb(kPlainSchema);
  // Both spellings of the ACME name match, the active row and the deleted twin, although the
  // columns declare no collation.
  EXPECT_EQ(Column(*db, "Select Credit from acc where ucase(Account) = ucase(?) order by Credit",
                   {Value::Text("Acme FOODS")}),
            (std::vector<std::string>{"1", "2"}));
  // The literal 'd' has to match the stored 'D', so the rule covers constants in the SQL as well
  // as parameters.
  EXPECT_EQ(
      Column(*db, "Select Credit from acc where Account = ? and opstatus = 'd'", {Value::Text("ACME foods")}),
      (std::vector<std::string>{"2"}));
  // Four rows differ from 'zeta', and DISTINCT folds the two ACME spellings into one, which leaves
  // three.
  EXPECT_EQ(Column(*db, "Select distinct Account from acc where Account <> 'zeta' order by Account").size(),
            3u);
  // By plain byte order 'beta' would come last, after 'Zeta'; ignoring case it comes second.
  EXPECT_EQ(Column(*db, "Select Account from acc where opstatus=' ' order by Account"),
            (std::vector<std::string>{"ACME Foods", "beta", "O'Brien's Bakery", "Zeta"}));
}

TEST(SqliteDatabase, ParametersStayData) {
  auto db = MemoryDb(kPlainSchema);
  // Pasted into the SQL, the quote in this text could end the literal and let the rest be read as
  // statements. As a parameter it is merely a name that no row has yet.
  const std::string hostile = "x'); DROP TABLE acc; --";
  for (const std::string& name : {std::string("O'Brien's Bakery"), hostile}) {
    auto rs = db->OpenRecordset("Select * from acc where Account = ?", {Value::Text(name)});
    ASSERT_TRUE(rs.ok());
    if (name == hostile) {
      EXPECT_EQ((*rs)->RecordCount(), 0);
      // The name is stored through the recordset, then found again by the query after the loop.
      // The table ends with its five original rows plus this one, six in all.
      ASSERT_TRUE((*rs)->AddNew().ok());
      ASSERT_TRUE((*rs)->SetValue("Account", Value::Text(hostile)).ok());
      ASSERT_TRUE((*rs)->Update().ok());
    } else {
      EXPECT_EQ((*rs)->RecordCount(), 1);
      EXPECT_EQ(Text(**rs, "Account"), name);
    }
  }
  EXPECT_EQ(Column(*db, "Select Account from acc where Account = ?", {Value::Text(hostile)}),
            (std::vector<std::string>{hostile}));
  EXPECT_EQ(Column(*db, "Select Account from acc").size(), 6u);
}

TEST(SqliteDatabase, WalksForwardAndReportsNoCurrentRow) {
  auto db = MemoryDb(kPlainSchema);
  // An empty result opens without error. It is at Eof from the start, and moving, reading and
  // editing each report the missing row by status code.
  auto none = db->OpenRecordset("Select * from acc where Account = ?", {Value::Text("nobody")});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)->RecordCount(), 0);
  EXPECT_TRUE((*none)->Eof());
  EXPECT_EQ((*none)->MoveFirst().code(), Status::Code::kNoCurrentRow);
  Value v;
  EXPECT_EQ((*none)->GetValue(0, &v).code(), Status::Code::kNoCurrentRow);
  EXPECT_EQ((*none)->Edit().code(), Status::Code::kNoCurrentRow);

  auto all = db->OpenRecordset("Select Credit from acc order by Credit");
  ASSERT_TRUE(all.ok());
  // Only a count above zero is asked for before the walk, not the full five.
  EXPECT_GT((*all)->RecordCount(), 0);
  ASSERT_TRUE((*all)->MoveNext().ok());
  ASSERT_TRUE((*all)->MoveNext().ok());
  ASSERT_TRUE((*all)->MoveFirst().ok());  // back to the start after walking
  EXPECT_EQ(Text(**all, "Credit"), "1");
  int rows = 0;
  // Counts from the first row, which MoveFirst restored. A MoveNext once Eof is reached is an
  // error, not a silent no-op.
  for (; !(*all)->Eof(); (void)(*all)->MoveNext()) ++rows;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ((*all)->MoveNext().code(), Status::Code::kNoCurrentRow);
}

TEST(SqliteDatabase, AddNewStartsWithDefaultsEditChangesTheCurrentRow) {
  CIMPORT_SKIP_ON_POSTGRES("a column's default is filled in when the row is written, as a Jet driver does");
  auto db = MemoryDb(kPlainSchema);
  auto rs = db->OpenRecordset("Select * from acc where Account = ?", {Value::Text("zeta")});
  ASSERT_TRUE(rs.ok());
  // The new row can be read before anything is set: "credit" finds Credit in spite of its case and
  // yields the default 7, while Note has no default and reads as null.
  ASSERT_TRUE((*rs)->AddNew().ok());
  Value v;
  ASSERT_TRUE((*rs)->GetValue("credit", &v).ok());
  EXPECT_EQ(v, Value::Integer(7));
  ASSERT_TRUE((*rs)->GetValue("Note", &v).ok());
  EXPECT_TRUE(v.IsNull());
  ASSERT_TRUE((*rs)->SetValue("Account", Value::Text("New")).ok());
  ASSERT_TRUE((*rs)->Update().ok());
  EXPECT_EQ(Text(**rs, "Account"), "Zeta");  // still on the row it stood on

  // Update left the recordset on Zeta, so this Edit changes Zeta and not the row just added.
  ASSERT_TRUE((*rs)->Edit().ok());
  ASSERT_TRUE((*rs)->SetValue("Note", Value::Null()).ok());
  // Columns can be addressed by position, counted from zero: Account, opstatus, Credit, so 2 is
  // Credit.
  ASSERT_TRUE((*rs)->SetValue(2, Value::Integer(40)).ok());
  ASSERT_TRUE((*rs)->Update().ok());
  EXPECT_EQ(Text(**rs, "Credit"), "40");

  // opstatus and Credit were never set on the new row, so the stored values are the defaults: a
  // space and 7.
  EXPECT_EQ(Column(*db, "Select opstatus || '|' || Credit from acc where Account = 'new'"),
            (std::vector<std::string>{" |7"}));
  EXPECT_EQ(Column(*db, "Select Credit from acc where Account = 'zeta'"), (std::vector<std::string>{"40"}));
}

TEST(SqliteDatabase, MissingNamesAreItemNotFound) {
  auto db = MemoryDb(kPlainSchema);
  auto rs = db->OpenRecordset("Select * from acc");
  ASSERT_TRUE(rs.ok());
  Value v;
  // The message has to name both the column asked for and the table, so that the operator can tell
  // where it is missing.
  Status s = (*rs)->GetValue("Nonesuch", &v);
  EXPECT_EQ(s.code(), Status::Code::kItemNotFound);
  EXPECT_NE(s.message().find("Nonesuch"), std::string::npos);
  EXPECT_NE(s.message().find("acc"), std::string::npos);
  // Three ways to miss: a table to delete, a column of an existing table, and a table that is
  // absent altogether.
  EXPECT_EQ(db->tableDefs().Delete("nonesuch").code(), Status::Code::kItemNotFound);
  EXPECT_EQ(db->tableDefs().SetAllowZeroLength("acc", "Tagger", true).code(), Status::Code::kItemNotFound);
  EXPECT_EQ(db->tableDefs().SetAllowZeroLength("cSetSea2", "Tagger", true).code(),
            Status::Code::kItemNotFound);
}

TEST(SqliteDatabase, RefusedWritesCarryTheEnginesDescription) {
  auto db = MemoryDb(
      "CREATE TABLE c (compRef TEXT COLLATE NOCASE, Account TEXT);"
      "CREATE UNIQUE INDEX c_ref ON c (compRef);"
      "INSERT INTO c VALUES ('C1', 'A')");
  // The filter matches no row; the recordset is opened only to add one.
  auto rs = db->OpenRecordset("Select * from c where compRef='ffffffff'");
  ASSERT_TRUE(rs.ok());
  ASSERT_TRUE((*rs)->AddNew().ok());
  // 'c1' collides with the stored 'C1', because the unique index takes over the column's NOCASE
  // collation.
  ASSERT_TRUE((*rs)->SetValue("compRef", Value::Text("c1")).ok());
  Status s = (*rs)->Update();
  EXPECT_EQ(s.code(), Status::Code::kEngine);
  EXPECT_NE(s.message().find(cimport::testing::UniqueRefusalText()), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("table c"), std::string::npos) << s.message();
  // The refused row must leave nothing behind.
  EXPECT_EQ(Column(*db, "Select compRef from c"), (std::vector<std::string>{"C1"}));
  // An unknown table is reported when the recordset is opened, not at the first read.
  EXPECT_EQ(db->OpenRecordset("Select * from nowhere").status().code(), Status::Code::kEngine);
}

// A table of `rows` rows whose keys hold letters of several alphabets, in the form `schema` declares.
std::unique_ptr<Database> KeyedTable(const char* schema, int rows) {
  auto db = MemoryDb(schema);
  // One transaction around all the inserts; otherwise each row would be committed by itself, which
  // is slow for thousands of rows in a file.
  EXPECT_TRUE(db->BeginTransaction().ok());
  for (int i = 0; i < rows; ++i) {
    // Odd numbers belong to "Crème Café" and even ones to "Østergård", and the number at the end
    // makes each code unique. Row 7 is therefore 'kΣЖé7' of Crème Café.
    EXPECT_TRUE(db->Execute("INSERT INTO p (Account, Code, n) VALUES (?, ?, ?)",
                            {Value::Text(i % 2 ? "Crème Café" : "Østergård"),
                             Value::Text("kΣЖé" + std::to_string(i)), Value::Integer(i)})
                    .ok());
  }
  EXPECT_TRUE(db->Commit().ok());
  return db;
}

// The same condition as in Match, but selecting all columns, so that rows can be added and edited
// through the recordset.
constexpr char kMatch[] = "Select * from p where [Code] = ? and ucase(Account) = ucase(?)";

std::vector<std::string> Match(Database& db, const std::string& code, const std::string& account) {
  return Column(db, "Select n from p where [Code] = ? and ucase(Account) = ucase(?)",
                {Value::Text(code), Value::Text(account)});
}

TEST(SqliteDatabase, PerRowMatchesAreLookupsWhateverTheFileDeclares) {
  CIMPORT_SKIP_ON_POSTGRES("the lookup tables that serve per-row matches are the SQLite engines' only");
  // The same columns in three forms: declared without case and indexed, plain TEXT, and with
  // missing or other types. The result and the cost of a match must not depend on which one a file
  // uses.
  const char* schemas[] = {
      "CREATE TABLE p (Account TEXT COLLATE NOCASE, Code TEXT COLLATE NOCASE, n INTEGER);"
      "CREATE INDEX p_key ON p (Code, Account)",
      "CREATE TABLE p (Account TEXT, Code TEXT, n INTEGER)",
      "CREATE TABLE p (Account, Code VARCHAR(20), n)",
  };
  for (const char* schema : schemas) {
    auto db = KeyedTable(schema, 3000);
    // The first runs of a match may read the table; from then on each is a lookup.
    EXPECT_EQ(Match(*db, "KσжÉ7", "CRÈME CAFÉ"), (std::vector<std::string>{"7"})) << schema;
    EXPECT_EQ(Match(*db, "kσЖé8", "østergÅrd"), (std::vector<std::string>{"8"})) << schema;
    // Taken after the two warm-up matches. If a later match went through the whole table, the
    // count would rise and the comparison below would fail.
    const long long before = sqlite::FullScanSteps(*db);
    if (testing::OnOdbc()) {
      // Only the built-in engine counts the steps its queries take through whole tables; through ODBC the
      // lookup table that serves the matches is there.
      EXPECT_FALSE(Column(*db, "Select name from sqlite_temp_master where type = 'table'").empty()) << schema;
    } else {
      // A negative count would be no measurement, and finding it unchanged later would prove
      // nothing.
      ASSERT_GE(before, 0);
    }
    // 2999 is odd, so the row belongs to Crème Café. The key differs from the stored one in the
    // case of Latin, Greek and Cyrillic letters at once.
    EXPECT_EQ(Match(*db, "KΣЖÉ2999", "crème café"), (std::vector<std::string>{"2999"})) << schema;
    EXPECT_TRUE(Match(*db, "KΣЖE2999", "crème café").empty()) << schema;  // é is not e
    EXPECT_TRUE(Match(*db, "KΣЖÉ2999", "Østergård").empty()) << schema;   // the other account
    if (!testing::OnOdbc()) {
      EXPECT_EQ(sqlite::FullScanSteps(*db), before) << schema;
    }
    // A number column converts a text to a number, which no folded form can follow: that match reads the
    // table, and its rows are still the right ones.
    if (std::strstr(schema, "n INTEGER") == nullptr) continue;
    // Repeated so that the runs after the first, when a lookup could take over, are checked as
    // well.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Column(*db, "Select Code from p where n = ?", {Value::Text("12")}),
                (std::vector<std::string>{"kΣЖé12"}))
          << schema;
    }
  }
}

TEST(SqliteDatabase, LookupsFollowEveryChangeOfTheTable) {
  auto db = KeyedTable("CREATE TABLE p (Account TEXT, Code TEXT, n INTEGER)", 50);
  // Two runs, so that the lookup exists before the table changes. A lookup built only afterwards
  // would be right without following anything.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Match(*db, "KΣЖÉ1", "CRÈME CAFÉ").size(), 1u);

  // Rows added and changed through a recordset, and by a statement.
  auto rs = db->OpenRecordset(kMatch, {Value::Text("new"), Value::Text("x")});
  ASSERT_TRUE(rs.ok());
  ASSERT_TRUE((*rs)->AddNew().ok());
  ASSERT_TRUE((*rs)->SetValue("Code", Value::Text("ЖУК")).ok());
  ASSERT_TRUE((*rs)->SetValue("Account", Value::Text("Σοφία")).ok());
  ASSERT_TRUE((*rs)->SetValue("n", Value::Integer(900)).ok());
  ASSERT_TRUE((*rs)->Update().ok());
  EXPECT_EQ(Match(*db, "жук", "ΣΟΦΊΑ"), (std::vector<std::string>{"900"}));

  auto edit = db->OpenRecordset(kMatch, {Value::Text("жук"), Value::Text("σοφία")});
  ASSERT_TRUE(edit.ok());
  ASSERT_TRUE((*edit)->Edit().ok());
  // Changes the key itself: the old code must stop matching and the new one must start to, so the
  // lookup has to drop one entry and gain another.
  ASSERT_TRUE((*edit)->SetValue("Code", Value::Text("Жучок")).ok());
  ASSERT_TRUE((*edit)->Update().ok());
  EXPECT_TRUE(Match(*db, "жук", "σοφία").empty());
  EXPECT_EQ(Match(*db, "ЖУЧОК", "σοφία"), (std::vector<std::string>{"900"}));
  ASSERT_TRUE(db->Execute("DELETE FROM p WHERE n = 900").ok());
  EXPECT_TRUE(Match(*db, "ЖУЧОК", "σοφία").empty());

  // What a rollback takes back is gone from the lookups too, including lookups first made inside it.
  ASSERT_TRUE(db->BeginTransaction().ok());
  ASSERT_TRUE(db->Execute("INSERT INTO p (Account, Code, n) VALUES ('Ø', 'Ø', 1000)").ok());
  // A condition on Code alone, not used before this point, so its lookup is first made while the
  // transaction is open.
  const std::string other = "Select n from p where ucase(Code) = ucase(?)";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Column(*db, other, {Value::Text("ø")}), (std::vector<std::string>{"1000"}));
  EXPECT_EQ(Match(*db, "ø", "ø"), (std::vector<std::string>{"1000"}));
  // Takes back row 1000 and must take it out of both lookups, the one made before the transaction
  // and the one made inside it.
  ASSERT_TRUE(db->Rollback().ok());
  EXPECT_TRUE(Column(*db, other, {Value::Text("ø")}).empty());
  EXPECT_TRUE(Match(*db, "ø", "ø").empty());
  // The same key goes in again under a new number. A leftover entry, or a lookup that stopped
  // following the table after the rollback, would show as a wrong result here.
  ASSERT_TRUE(db->Execute("INSERT INTO p (Account, Code, n) VALUES ('Ø', 'Ø', 1001)").ok());
  EXPECT_EQ(Column(*db, other, {Value::Text("ø")}), (std::vector<std::string>{"1001"}));
  EXPECT_EQ(Match(*db, "ø", "ø"), (std::vector<std::string>{"1001"}));
}

TEST(SqliteDatabase, LookupsSeeWhatAnotherProgramWroteAndLeaveNoTraceInTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/t.db";
  const std::string schema = "CREATE TABLE p (Account TEXT, Code TEXT, n INTEGER)";
  {
    // The inner block lets go of the creating connection before the two connections under test
    // open the file.
    auto made = sqlite::CreateSqliteFile(path);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE((*made)->Execute(schema).ok());
    ASSERT_TRUE((*made)->Execute("INSERT INTO p VALUES ('A', 'k1', 1)").ok());
  }
  // Two connections to one file play the part of two programs.
  auto ours = sqlite::OpenSqliteDatabase(path, false, false);
  auto other = sqlite::OpenSqliteDatabase(path, false, false);
  ASSERT_TRUE(ours.ok() && other.ok());
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Match(**ours, "K1", "a"), (std::vector<std::string>{"1"}));
  // Written through the other connection, so ours sees neither statement pass and must notice the
  // change in the file itself. Row 1 moves from 'k1' to 'k3', so a stale lookup would find it
  // under the old key.
  ASSERT_TRUE((*other)->Execute("INSERT INTO p VALUES ('a', 'K2', 2)").ok());
  ASSERT_TRUE((*other)->Execute("UPDATE p SET Code = 'k3' WHERE n = 1").ok());
  EXPECT_EQ(Match(**ours, "k2", "A"), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Match(**ours, "k1", "A").empty());
  EXPECT_EQ(Match(**ours, "K3", "A"), (std::vector<std::string>{"1"}));

  // The lookups live in the connection's temporary schema: the file's own schema is what it was.
  EXPECT_EQ(Column(**ours, "Select sql from sqlite_master"), (std::vector<std::string>{schema}));
  // Shows that a lookup really was made, without which the check of the file's schema would prove
  // nothing.
  EXPECT_FALSE(Column(**ours, "Select name from sqlite_temp_master").empty());
  ASSERT_TRUE((*ours)->Close().ok());
  EXPECT_EQ(Column(**other, "Select sql from sqlite_master"), (std::vector<std::string>{schema}));
  // SQLite keeps a temporary schema for each connection, so the other one sees none of our lookup
  // tables.
  EXPECT_TRUE(Column(**other, "Select name from sqlite_temp_master").empty());
}

TEST(SqliteDatabase, OrderAndDistinctFollowTheCaseRule) {
  CIMPORT_SKIP_ON_POSTGRES("text sorts by its ICU collation, as a Jet file's by its own sort order");
  auto db = MemoryDb(
      "CREATE TABLE a (account TEXT COLLATE NOCASE);"
      "INSERT INTO a VALUES ('émile'), ('Zoë'), ('ÉMILE'), ('apple'), ('Σ'), ('ж'), ('Ж'), ('emile')");
  // Accented letters sort after z, and 'emile' is a different word from 'émile'. Spellings that
  // differ only in case are equal, and here they come out in the order they were inserted.
  EXPECT_EQ(Column(*db, "Select account from a order by account"),
            (std::vector<std::string>{"apple", "emile", "Zoë", "émile", "ÉMILE", "Σ", "ж", "Ж"}));
  // DISTINCT is expected to keep the spelling inserted first: 'émile' and 'ж'.
  EXPECT_EQ(Column(*db, "Select distinct account from a order by account"),
            (std::vector<std::string>{"apple", "emile", "Zoë", "émile", "Σ", "ж"}));
  EXPECT_EQ(Column(*db, "Select ucase(account) from a where account = 'zoË'"),
            (std::vector<std::string>{"ZOË"}));
}

TEST(SqliteDatabase, TableDefinitionsChangeAtOnce) {
  CIMPORT_SKIP_ON_POSTGRES("table names are folded to lower case");
  auto db = MemoryDb("CREATE TABLE cSetSea2 (Account TEXT, Tagger TEXT)");
  TableDefs& defs = db->tableDefs();
  // The collection is refreshed before it is counted. The later Append and Delete show in Count
  // without another Refresh.
  ASSERT_TRUE(defs.Refresh().ok());
  ASSERT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs.Name(0), "cSetSea2");

  TableDef def{"AccountTransfer", {}};
  def.CreateField("Paragraph", kTextField);
  ASSERT_TRUE(defs.Append(def).ok());
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.Name(1), "AccountTransfer");
  EXPECT_EQ(*defs.ColumnNames("AccountTransfer"), (std::vector<std::string>{"Paragraph"}));
  // Paragraph names compare without regard to case, like every text column the system creates.
  ASSERT_TRUE(db->Execute("INSERT INTO AccountTransfer VALUES ('Intro'), ('INTRO')").ok());
  EXPECT_EQ(Column(*db, "Select distinct Paragraph from AccountTransfer").size(), 1u);
  EXPECT_FALSE(defs.Append(def).ok());  // already there

  ASSERT_TRUE(defs.Delete("AccountTransfer").ok());
  EXPECT_EQ(defs.Count(), 1);
  // The column is found under another case, and setting the property to the value it already has
  // succeeds.
  EXPECT_TRUE(*defs.AllowZeroLength("cSetSea2", "tagger"));
  EXPECT_TRUE(defs.SetAllowZeroLength("cSetSea2", "Tagger", true).ok());
  ASSERT_TRUE(db->Execute("INSERT INTO cSetSea2 VALUES ('A', '')").ok());
}

TEST(SqliteDatabase, TransactionsGroupWritesAndARefusedWriteUndoesOnlyItself) {
  auto db = MemoryDb("CREATE TABLE t (k TEXT COLLATE NOCASE UNIQUE)");
  ASSERT_TRUE(db->BeginTransaction().ok());
  EXPECT_TRUE(db->InTransaction());
  auto rs = db->OpenRecordset("Select * from t");
  ASSERT_TRUE(rs.ok());
  // 'A' equals 'a' under the column's NOCASE collation, so the third Update is refused while the
  // first two succeed.
  for (const char* k : {"a", "b", "A"}) {
    ASSERT_TRUE((*rs)->AddNew().ok());
    ASSERT_TRUE((*rs)->SetValue(0, Value::Text(k)).ok());
    Status s = (*rs)->Update();
    EXPECT_EQ(s.ok(), std::string(k) != "A") << k;
  }
  // The refusal must neither close the transaction nor undo 'a' and 'b', which the Commit then
  // keeps.
  EXPECT_TRUE(db->InTransaction());
  ASSERT_TRUE(db->Commit().ok());
  EXPECT_EQ(Column(*db, "Select k from t order by k"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*db->CountRows("Select * from t where k = ?", {Value::Text("B")}), 1);
}

// The complaint tables have no key and may hold the same row twice: a change reaches the one row read.
TEST(SqliteDatabase, EditChangesExactlyTheRowItReadAmongIdenticalRows) {
  auto db = MemoryDb(
      "CREATE TABLE t (a TEXT, b TEXT);"
      "INSERT INTO t VALUES ('x', '1'), ('x', '1'), ('x', '1'), ('y', '1')");
  auto rs = db->OpenRecordset("Select * from t where a = ?", {Value::Text("X")});
  ASSERT_TRUE(rs.ok()) << rs.status().message();
  ASSERT_TRUE((*rs)->MoveNext().ok());  // the second of the three twins
  ASSERT_TRUE((*rs)->Edit().ok());
  // The three twins agree in every column, so an update that looked for the old values would
  // change them all. Only the second may become '2'; after MoveNext the third still reads '1'.
  ASSERT_TRUE((*rs)->SetValue("b", Value::Text("2")).ok());
  ASSERT_TRUE((*rs)->Update().ok());
  EXPECT_EQ(Text(**rs, "b"), "2");
  ASSERT_TRUE((*rs)->MoveNext().ok());
  EXPECT_EQ(Text(**rs, "b"), "1");
  (*rs)->Close();
  EXPECT_EQ(Column(*db, "Select b from t order by b"), (std::vector<std::string>{"1", "1", "1", "2"}));
  EXPECT_EQ(Column(*db, "Select a from t where b = '2'"), (std::vector<std::string>{"x"}));
}

TEST(SqliteDatabase, LongTextsBytesAndNullsComeBackWhole) {
  auto db = MemoryDb("CREATE TABLE t (n INTEGER, s TEXT, b BLOB)");
  std::string text;
  // Every seventh letter takes two bytes, so seven letters make eight bytes and the whole text
  // 45715. A reader that confuses letters with bytes, or cuts a letter at a chunk border, would
  // return a different text.
  for (int i = 0; i < 40000; ++i) text += i % 7 == 0 ? "ж" : "a";  // far more than one chunk, in UTF-8
  std::string bytes(70000, '\0');
  // 31 is odd, so each run of 256 bytes holds every byte value once, zero included. Code that
  // stops at a zero byte would return nothing, since the first byte is zero.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 256);
  ASSERT_TRUE(db->Execute("INSERT INTO t VALUES (?, ?, ?)",
                          {Value::Integer(1), Value::Text(text), Value::Blob(bytes)})
                  .ok());
  auto rs = db->OpenRecordset("Select * from t");
  ASSERT_TRUE(rs.ok());
  ASSERT_TRUE((*rs)->AddNew().ok());
  ASSERT_TRUE((*rs)->SetValue("n", Value::Integer(2)).ok());
  // The second row sets a null beside an empty blob, two values that must stay distinct when they
  // are read back.
  ASSERT_TRUE((*rs)->SetValue("s", Value::Null()).ok());
  ASSERT_TRUE((*rs)->SetValue("b", Value::Blob("")).ok());
  ASSERT_TRUE((*rs)->Update().ok());
  (*rs)->Close();

  auto read = db->OpenRecordset("Select n, s, b from t order by n");
  ASSERT_TRUE(read.ok());
  Value v;
  ASSERT_TRUE((*read)->GetValue(1, &v).ok());
  EXPECT_TRUE(v == Value::Text(text)) << "a long text comes back whole";
  ASSERT_TRUE((*read)->GetValue(2, &v).ok());
  EXPECT_TRUE(v == Value::Blob(bytes)) << "bytes come back whole, zeros included";
  ASSERT_TRUE((*read)->MoveNext().ok());
  ASSERT_TRUE((*read)->GetValue(1, &v).ok());
  EXPECT_TRUE(v.IsNull());
  ASSERT_TRUE((*read)->GetValue(2, &v).ok());
  EXPECT_EQ(v, Value::Blob(""));
  // The long text also has to work as a parameter and match the stored one in full.
  EXPECT_EQ(*db->CountRows("Select * from t where s = ?", {Value::Text(text)}), 1);
}

}  // namespace
}  // namespace cimport::db

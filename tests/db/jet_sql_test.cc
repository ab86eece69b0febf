/*
 * Feeds Jet SQL to TranslateJetSql and compares the SQLite text that comes back, character for
 * character, without opening a database. The parameterised test takes one Case at a time from the
 * list below it. The plain tests check what the result carries besides the SQL: the table that can
 * be written to, whether a row id was added to the selection, and the columns compared by
 * equality. The last one checks input that must be refused.
 */
#include "db/sqlite/jet_sql.h"

#include <gtest/gtest.h>

namespace cimport::db::sqlite {
namespace {

// One statement as Jet code writes it, and the exact text SQLite must get. Spacing counts: two
// blanks outside a quoted text come out as one.
struct Case {
  const char* jet;
  const char* sqlite;
};

class JetSqlTest : public ::testing::TestWithParam<Case> {};

TEST_P(JetSqlTest, RewritesForSqlite) {
  Result<TranslatedQuery> q = TranslateJetSql(GetParam().jet);
  // A refusal ends the test here, because q-> on the next line needs a value.
  ASSERT_TRUE(q.ok()) << q.status().message();
  EXPECT_EQ(q->sql, GetParam().sqlite);
}

// Jet compares texts without regard to case, so comparisons and sort keys gain COLLATE NOCASE.
// With that in place ucase(account) = ucase(?) needs no calls and becomes account = ?, while ucase
// in a select list has to stay a call, upper. A plain select from one table gains _rowid_;
// DISTINCT and UNION do not.
INSTANTIATE_TEST_SUITE_P(
    Dialect, JetSqlTest,
    ::testing::Values(
        Case{"Select account From ccaccnts  where opstatus=' ' order by account",
             "Select account, _rowid_ From ccaccnts where opstatus=' ' COLLATE NOCASE order by account "
             "COLLATE "
             "NOCASE"},
        Case{"Select * from ccaccnts where ucase(account) = ucase(?)",
             "Select *, _rowid_ from ccaccnts where account = ? COLLATE NOCASE"},
        Case{"Select * from T where [Prod Code] = ? and ucase(Account)=ucase(?)",
             "Select *, _rowid_ from T where \"Prod Code\" = ? COLLATE NOCASE and Account=? COLLATE NOCASE"},
        Case{"Select  distinct Paragraph from AccountTransfer where Paragraph <> '' ",
             "Select distinct Paragraph COLLATE NOCASE AS Paragraph from AccountTransfer where Paragraph <> "
             "'' "
             "COLLATE NOCASE"},
        Case{"Select distinct Compstatus as Code from complain where ucase(account) = ?",
             "Select distinct Compstatus COLLATE NOCASE as Code from complain where account = ? COLLATE "
             "NOCASE"},
        Case{"Select para1 as Paragraph from Letters where ucase(account)=ucase(?) and Para1 <> '' Union All "
             "Select para2 from Letters",
             "Select para1 as Paragraph from Letters where account=? COLLATE NOCASE and Para1 <> '' COLLATE "
             "NOCASE "
             "Union All Select para2 from Letters"},
        // Texts are data: neither quotes nor keywords inside them change.
        Case{"Select * from T where a = 'it''s [x] ucase(b) = c' order by b desc, c",
             "Select *, _rowid_ from T where a = 'it''s [x] ucase(b) = c' COLLATE NOCASE order by b COLLATE "
             "NOCASE desc, c COLLATE NOCASE"},
        Case{"Select ucase(name) from T", "Select upper(name), _rowid_ from T"},
        Case{"Select * from T where a = \"x\"", "Select *, _rowid_ from T where a = 'x' COLLATE NOCASE"}));

// Names come back without brackets and without the ucase around them, in the order the WHERE
// clause has them.
TEST(JetSqlTranslate, NamesTheWritableTableAndTheMatchedColumns) {
  Result<TranslatedQuery> q =
      TranslateJetSql("Select * from [cProduct] where [ProdCode] = ? and ucase(account) = ucase(?)");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->table, "cProduct");
  EXPECT_TRUE(q->selects_rowid);
  EXPECT_EQ(q->equality_columns, (std::vector<std::string>{"ProdCode", "account"}));

  // A row of these results does not stand for one row of one table, so there is nothing to write
  // back to. The translation still succeeds; an empty table name is what tells the caller.
  for (const char* readonly : {"Select distinct a from T", "Select a from T Union All Select a from U",
                               "Select a from T, U", "Select count(*) from T group by a"}) {
    Result<TranslatedQuery> r = TranslateJetSql(readonly);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->table.empty()) << readonly;
    EXPECT_FALSE(r->selects_rowid) << readonly;
  }
}

// An open quote or bracket would take in the rest of the statement, so the translation fails
// instead of returning half a query.
TEST(JetSqlTranslate, RefusesUnterminatedTexts) {
  EXPECT_FALSE(TranslateJetSql("Select * from T where a = 'open").ok());
  EXPECT_FALSE(TranslateJetSql("Select * from [T where a = 1").ok());
}

}  // namespace
}  // namespace cimport::db::sqlite

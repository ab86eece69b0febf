#include "db/dialect/sqlite_dialect.h"

#include <gtest/gtest.h>

namespace cimport::db::dialect {
namespace {

struct Case {
  const char* jet;
  const char* sqlite;
};

class JetSqlTest : public ::testing::TestWithParam<Case> {};

TEST_P(JetSqlTest, RewritesForSqlite) {
  Result<TranslatedQuery> q = TranslateJetSql(GetParam().jet);
  ASSERT_TRUE(q.ok()) << q.status().message();
  EXPECT_EQ(q->sql, GetParam().sqlite);
}

// The collation every comparison gets, as it appears in the rewritten texts.
#define FOLD " COLLATE cimport_fold"

INSTANTIATE_TEST_SUITE_P(
    Dialect, JetSqlTest,
    ::testing::Values(
        Case{"Select account From ccaccnts  where opstatus=' ' order by account",
             "Select account, _rowid_ From ccaccnts where opstatus=' '" FOLD " order by account" FOLD},
        Case{"Select * from ccaccnts where ucase(account) = ucase(?)",
             "Select *, _rowid_ from ccaccnts where account = ?" FOLD},
        Case{"Select * from T where [Prod Code] = ? and ucase(Account)=ucase(?)",
             "Select *, _rowid_ from T where \"Prod Code\" = ?" FOLD " and Account=?" FOLD},
        Case{"Select  distinct Paragraph from AccountTransfer where Paragraph <> '' ",
             "Select distinct Paragraph" FOLD
             " AS Paragraph from AccountTransfer where Paragraph <> ''" FOLD},
        Case{"Select distinct Compstatus as Code from complain where ucase(account) = ?",
             "Select distinct Compstatus" FOLD " as Code from complain where account = ?" FOLD},
        Case{"Select para1 as Paragraph from Letters where ucase(account)=ucase(?) and Para1 <> '' Union All "
             "Select para2 from Letters",
             "Select para1 as Paragraph from Letters where account=?" FOLD " and Para1 <> ''" FOLD
             " Union All Select para2 from Letters"},
        // Texts are data: neither quotes nor keywords inside them change.
        Case{"Select * from T where a = 'it''s [x] ucase(b) = c' order by b desc, c",
             "Select *, _rowid_ from T where a = 'it''s [x] ucase(b) = c'" FOLD " order by b" FOLD
             " desc, c" FOLD},
        Case{"Select ucase(name) from T", "Select cimport_ucase(name), _rowid_ from T"},
        Case{"Select * from T where a = \"x\"", "Select *, _rowid_ from T where a = 'x'" FOLD}));

TEST(JetSqlTranslate, NamesTheWritableTable) {
  Result<TranslatedQuery> q = TranslateJetSql("Select * from [cProduct] where [ProdCode] = ?");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->table, "cProduct");
  EXPECT_TRUE(q->selects_rowid);

  for (const char* readonly : {"Select distinct a from T", "Select a from T Union All Select a from U",
                               "Select a from T, U", "Select count(*) from T group by a"}) {
    Result<TranslatedQuery> r = TranslateJetSql(readonly);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->table.empty()) << readonly;
    EXPECT_FALSE(r->selects_rowid) << readonly;
    EXPECT_TRUE(r->lookup_terms.empty()) << readonly;
  }
}

TEST(JetSqlTranslate, FindsTheTermsALookupCanServe) {
  struct Terms {
    const char* jet;
    std::vector<std::pair<std::string, int>> terms;  // column, parameter number
  };
  const Terms cases[] = {
      {"Select * from complain where ucase(compRef) = ucase(?) and ucase(Account) = ucase(?)",
       {{"compRef", 1}, {"Account", 2}}},
      {"Select * from [c Prod] where [Prod Code] = ? and opstatus = ' ' and ucase(account) = ucase(?) order "
       "by x",
       {{"Prod Code", 1}, {"account", 2}}},
      {"Select * from T where a > ? and b = ?", {{"b", 2}}},
      {"Select * from T where (a = ? or c = 1) and b = ?", {{"b", 2}}},
      // An OR, BETWEEN or CASE at the top makes a term no longer a condition every row must meet.
      {"Select * from T where a = ? or b = ?", {}},
      {"Select * from T where a between ? and ? and b = ?", {}},
      {"Select * from T where case when x then 1 end = 1 and b = ?", {}},
      {"Select * from T where a = ucase(?)", {{"a", 1}}},
      {"Select * from T where a = ? || 'x'", {}},
      {"Select * from T order by a", {}},
  };
  for (const Terms& c : cases) {
    Result<TranslatedQuery> q = TranslateJetSql(c.jet);
    ASSERT_TRUE(q.ok()) << c.jet;
    std::vector<std::pair<std::string, int>> got;
    for (const LookupTerm& t : q->lookup_terms) got.emplace_back(t.column, t.param);
    EXPECT_EQ(got, c.terms) << c.jet;
  }
}

TEST(JetSqlTranslate, ALookupKeepsTheQuerysOwnConditionAndOrder) {
  Result<TranslatedQuery> q =
      TranslateJetSql("Select * from T where a > ? and ucase(b) = ucase(?) and c = ? order by d");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(LookupSql(*q, "m1", {0, 1}),
            "SELECT \"T\".*, \"T\"._rowid_ FROM temp.\"m1\" AS cimport_m JOIN main.\"T\" ON \"T\"._rowid_ = "
            "cimport_m.cimport_rid WHERE cimport_m.cimport_k1 = cimport_fold(?2) AND cimport_m.cimport_k2 = "
            "cimport_fold(?3) AND (a > ?1" FOLD " and b = ?2" FOLD " and c = ?3" FOLD ") order by d" FOLD);
}

TEST(JetSqlTranslate, RefusesUnterminatedTexts) {
  EXPECT_FALSE(TranslateJetSql("Select * from T where a = 'open").ok());
  EXPECT_FALSE(TranslateJetSql("Select * from [T where a = 1").ok());
}

// For a driver that knows only plain `?` marks, a text naming a parameter twice is rewritten with the values
// bound in the order of the marks.
TEST(JetSqlTranslate, NumberedParametersBecomePlainOnesInTheirOrder) {
  struct Case {
    const char* sql;
    const char* plain;
    std::vector<int> order;
  };
  const std::vector<Case> cases = {
      {"a = ?2 and b = ?1 and c = ?2", "a = ? and b = ? and c = ?", {2, 1, 2}},
      {"a = ? and b = ?", "a = ? and b = ?", {1, 2}},
      {"a = ?12", "a = ?", {12}},
      {"a = '?1' and \"b?2\" = ?1", "a = '?1' and \"b?2\" = ?", {1}},  // quoted marks are not marks
      {"a = 'it''s ?' and b = ?3", "a = 'it''s ?' and b = ?", {3}},
      {"no marks", "no marks", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> order;
    EXPECT_EQ(PlainParameters(c.sql, &order), c.plain) << c.sql;
    EXPECT_EQ(order, c.order) << c.sql;
  }
}

}  // namespace
}  // namespace cimport::db::dialect

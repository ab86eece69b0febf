#include "db/dialect/sqlite_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
      // Rows equal by another collation need not have equal folded values.
      {"Select * from T where a = ? collate rtrim and b = ?", {{"b", 2}}},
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

// Texts the program does not send today but the dialect takes: each token stays itself, whatever stands
// next to it.
TEST(JetSqlTranslate, EveryTokenStaysItselfBesideWhatTheRewritingAdds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Signed and exponent numbers take the collation after them, not inside.
      {"Select * from T where a = -1", "Select *, _rowid_ from T where a = -1" FOLD},
      {"Select * from T where a > 1.5e3 and b<-2.5E-1 and c = +.5",
       "Select *, _rowid_ from T where a > 1.5e3" FOLD " and b<-2.5E-1" FOLD " and c = +.5" FOLD},
      {"Select * from T where a = - b", "Select *, _rowid_ from T where a = - b" FOLD},
      {"Select * from T where a = not b", "Select *, _rowid_ from T where a = not b" FOLD},
      // A whole operand: a CASE to its END, a name with all its qualifiers.
      {"Select * from T where a = case when b = 1 then 'x' end",
       "Select *, _rowid_ from T where a = case when b = 1" FOLD " then 'x' end" FOLD},
      {"Select * from T where a = main.T.b", "Select *, _rowid_ from T where a = main.T.b" FOLD},
      // Tokens the query wrote together that SQLite would read as others.
      {"Select \"\"'' from T", "Select '' '', _rowid_ from T"},
      {"Select 'a'\"b\" from T", "Select 'a' 'b', _rowid_ from T"},
      {"Select *FROM[T]", "Select *, _rowid_ FROM\"T\""},
      {"Select a<<2, b>>1 from T", "Select a<<2, b>>1, _rowid_ from T"},
      // The row id goes to the outer query, never to a subquery in its select list.
      {"Select a, (Select count(*) from U where U.k = T.k) from T",
       "Select a, (Select count(*) from U where U.k = T.k" FOLD "), _rowid_ from T"},
      // Comparisons inside the right operand are rewritten too.
      {"Select * from T where a = (Select b from U where c = ?)",
       "Select *, _rowid_ from T where a = (Select b from U where c = ?" FOLD ")" FOLD},
      // The plain columns of select distinct, at the list's own depth only.
      {"Select distinct f(a, b) from T", "Select distinct f(a, b) from T"},
      // The ORDER BY collation comes before the direction and the place of Null.
      {"Select * from T order by a desc nulls last, b",
       "Select *, _rowid_ from T order by a" FOLD " desc nulls last, b" FOLD},
      // A compound select has no one table to write to; a closing ; is dropped.
      {"Select a from T where b = 1 except Select a from U",
       "Select a from T where b = 1" FOLD " except Select a from U"},
      {"Select * from T;", "Select *, _rowid_ from T"},
      // A comparison with a collation of its own keeps it, and its ucase.
      {"Select * from T where ucase(a) = ucase(?) collate binary",
       "Select *, _rowid_ from T where cimport_ucase(a) = cimport_ucase(?) collate binary"},
      // Numbered parameters stay as they are.
      {"Select ?5 from T where a = ?", "Select ?5, _rowid_ from T where a = ?" FOLD},
  };
  for (const auto& [jet, sqlite] : cases) {
    Result<TranslatedQuery> q = TranslateJetSql(jet);
    ASSERT_TRUE(q.ok()) << jet << ": " << q.status().message();
    EXPECT_EQ(q->sql, sqlite) << jet;
  }
}

// The pieces a lookup puts together: the select list's own * and row ids taken from the queried table,
// whatever else it holds, and every parameter with the number it has in the query.
TEST(JetSqlTranslate, ALookupsPiecesKeepTheirTokens) {
  struct Pieces {
    const char* jet;
    const char* columns;
    const char* condition;
    const char* tail;
  };
  const Pieces cases[] = {
      {"Select complain.* from complain where account = ?", "complain.*, \"complain\"._rowid_",
       "account = ?1" FOLD, ""},
      {"Select [complain].*, compRef from complain where account = ?",
       "\"complain\".*, compRef, \"complain\"._rowid_", "account = ?1" FOLD, ""},
      {"Select a * 2 from T where b = ?", "a * 2, \"T\"._rowid_", "b = ?1" FOLD, ""},
      {"Select ?5 from T where b = ?", "?5, \"T\"._rowid_", "b = ?6" FOLD, ""},
      {"Select * from T where rowid > ? and b = ? order by _rowid_", "\"T\".*, \"T\"._rowid_",
       "\"T\".rowid > ?1" FOLD " and b = ?2" FOLD, "order by \"T\"._rowid_" FOLD},
      {"Select [rowid] from T where b = ?", "\"T\".\"rowid\", \"T\"._rowid_", "b = ?1" FOLD, ""},
      {"Select x, (Select rowid from U) from T where b = ?", "x, (Select rowid from U), \"T\"._rowid_",
       "b = ?1" FOLD, ""},
  };
  for (const Pieces& c : cases) {
    Result<TranslatedQuery> q = TranslateJetSql(c.jet);
    ASSERT_TRUE(q.ok()) << c.jet << ": " << q.status().message();
    ASSERT_FALSE(q->lookup_terms.empty()) << c.jet;
    EXPECT_EQ(q->lookup_columns, c.columns) << c.jet;
    EXPECT_EQ(q->lookup_condition, c.condition) << c.jet;
    EXPECT_EQ(q->lookup_tail, c.tail) << c.jet;
  }
  Result<TranslatedQuery> numbered = TranslateJetSql("Select * from T where a = ?7 and b = ?");
  ASSERT_TRUE(numbered.ok());
  ASSERT_EQ(numbered->lookup_terms.size(), 2u);
  EXPECT_EQ(numbered->lookup_terms[0].param, 7);
  EXPECT_EQ(numbered->lookup_terms[1].param, 8) << "a plain ? after ?7 is ?8, as SQLite numbers it";

  // A row id's name where it could be an alias: the query runs as it is, never through a lookup.
  Result<TranslatedQuery> alias = TranslateJetSql("Select a rowid from T where b = ?");
  ASSERT_TRUE(alias.ok());
  EXPECT_TRUE(alias->lookup_terms.empty());
}

// What the dialect has no reading of is refused with the query named, never passed on in part.
TEST(JetSqlTranslate, RefusesWhatItCannotKeepWhole) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Select * from T where a = ?1234567890", "a parameter numbered outside 1 to 32766"},
      {"Select * from T where a = ?32767", "a parameter numbered outside 1 to 32766"},
      {"Select * from T where a = ?0", "a parameter numbered outside 1 to 32766"},
      {"Select * from T where a = ?1a", "a parameter run into letters"},
      {"Select * from T where a = 1e", "a number run into letters"},
      {"Select * from T where a = 0x1F", "a number run into letters"},
      {"Select * from T where a = :name", "the character ':'"},
      {"Select * from T where a = @name", "the character '@'"},
      {"Select * from T where a = $name", "the character '$'"},
      {"Select * from T where a = #1/2/2024#", "the character '#'"},
      {"Select * from `T`", "the character '`'"},
      {"Select * from T where a = 'x\v'\v", "the character byte 0x0b"},
      {std::string("Select * from T where a = 'x") + '\0' + "' or 1 = 1", "a NUL character"},
      {"Select * from T where (a = 1", "a '(' without its ')'"},
      {"Select * from T where a = 1)", "a ')' without its '('"},
      {"Select * from [] where a = 1", "an empty [name]"},
      {"Select * from T where a =", "a comparison '=' without its right operand"},
      {"Select * from T where a = )", "a ')' without its '('"},
      {"Select * from T where a = , b", "a comparison '=' without its right operand"},
      {"Select * from T; drop table T", "text after the ';' that ends the statement"},
  };
  for (const auto& [jet, why] : cases) {
    Result<TranslatedQuery> q = TranslateJetSql(jet);
    ASSERT_FALSE(q.ok()) << jet << " gave " << q->sql;
    EXPECT_EQ(q.status().code(), Status::Code::kInvalidArgument) << jet;
    EXPECT_NE(q.status().message().find(why), std::string::npos) << q.status().message();
    EXPECT_NE(q.status().message().find(jet), std::string::npos)
        << "names the query: " << q.status().message();
  }
  // A trigger's body holds statements of its own.
  Result<TranslatedQuery> trigger =
      TranslateJetSql("CREATE TRIGGER t1 BEFORE INSERT ON T BEGIN SELECT RAISE(ABORT, 'no'); END;");
  ASSERT_TRUE(trigger.ok()) << trigger.status().message();
  EXPECT_EQ(trigger->sql, "CREATE TRIGGER t1 BEFORE INSERT ON T BEGIN SELECT RAISE(ABORT, 'no'); END;");
}

TEST(JetSqlTranslate, ParameterNumbersPastTheBoundStandForNoParameter) {
  std::vector<int> order;
  EXPECT_EQ(PlainParameters("a = ?1234567890 and b = ?32766 and c = ?0 and d = ?", &order),
            "a = ? and b = ? and c = ? and d = ?");
  EXPECT_EQ(order, (std::vector<int>{0, 32766, 0, 0})) << "a ? past the highest possible number has none";
  EXPECT_EQ(PlainParameters("a = ?5 and b = ?2 and c = ?", &order), "a = ? and b = ? and c = ?");
  EXPECT_EQ(order, (std::vector<int>{5, 2, 6})) << "a plain ? follows the highest number before it";
}

}  // namespace
}  // namespace cimport::db::dialect

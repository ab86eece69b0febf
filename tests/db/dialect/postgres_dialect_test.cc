#include "db/dialect/postgres_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cimport::db::dialect {
namespace {

TEST(PostgresDialect, RewritesNamesUcaseOrderAndDefinitions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Select * from [cProduct] where [ProdCode] = ? and ucase(account) = ucase(?)",
       "Select * from \"cproduct\" where \"prodcode\" = ? and upper(account) = upper(?)"},
      {"Select * From complain  where ucase(account) = ucase(?) order by compRef",
       "Select * From complain  where upper(account) = upper(?) order by compRef NULLS FIRST"},
      {"select a from t order by a desc, b", "select a from t order by a desc NULLS LAST, b NULLS FIRST"},
      {"select * from (select a from t order by a) x",
       "select * from (select a from t order by a NULLS FIRST) x"},
      // Texts are never changed, whatever they hold; a double-quoted text becomes a single-quoted one.
      {"Select * from t where a = 'ucase( [x] order by' and b = \"it's\"",
       "Select * from t where a = 'ucase( [x] order by' and b = 'it''s'"},
      {"select myucase(a), ucase_x from t", "select myucase(a), ucase_x from t"},
      {"CREATE TABLE t (a TEXT, b VARCHAR(20), c TEXT COLLATE NOCASE, d BLOB, e INTEGER)",
       "CREATE TABLE t (a TEXT COLLATE cimport_nocase, b VARCHAR(20) COLLATE cimport_nocase, c TEXT COLLATE "
       "cimport_nocase, d bytea, e INTEGER)"},
      {"INSERT INTO t (text) VALUES ('blob')", "INSERT INTO t (text) VALUES ('blob')"},
  };
  for (const auto& [jet, postgres] : cases) {
    Result<std::string> got = TranslateForPostgres(jet, /*nocase=*/true);
    ASSERT_TRUE(got.ok()) << jet << ": " << got.status().message();
    EXPECT_EQ(*got, postgres) << jet;
  }
  Result<std::string> plain = TranslateForPostgres("CREATE TABLE t (a TEXT)", /*nocase=*/false);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "CREATE TABLE t (a TEXT)") << "without the collation in the database, none is named";
  for (const char* broken : {"select 'open", "select [open from t"})
    EXPECT_EQ(TranslateForPostgres(broken, true).status().code(), Status::Code::kInvalidArgument) << broken;
}

// Texts the program does not send today but the dialect takes: PostgreSQL reads each token the query had,
// whatever stands next to it, and what the rewriting adds lands between whole items.
TEST(PostgresDialect, EveryTokenStaysItself) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Two texts, two names, a word or & before a text: one token or a special one if written together.
      {"select \"\"'' from t", "select '' '' from t"},
      {"select 'a'\"b\" from t", "select 'a' 'b' from t"},
      {"select [a][b] from t", "select \"a\" \"b\" from t"},
      {"select x\"0f\" from t", "select x '0f' from t"},
      {"select u&\"x\" from t", "select u& 'x' from t"},
      // Two texts across a line break are one to PostgreSQL.
      {"select 'a'\n'b' from t", "select 'a' 'b' from t"},
      // Operators run together into one.
      {"select * from t where a!=-1 and b||-2 = c", "select * from t where a!= -1 and b|| -2 = c"},
      // A parameter beside a word.
      {"select * from t where a = ?and b = 1", "select * from t where a = ? and b = 1"},
      // Null's place in the order: before a closing ;, OFFSET or FETCH, never twice.
      {"select a from t order by a;", "select a from t order by a NULLS FIRST;"},
      {"select a from t order by a offset 5", "select a from t order by a NULLS FIRST offset 5"},
      {"select a from t order by a nulls last, b", "select a from t order by a nulls last, b NULLS FIRST"},
      {"select a from t order by (select b from u order by c limit 1), d",
       "select a from t order by (select b from u order by c NULLS FIRST limit 1) NULLS FIRST, d NULLS "
       "FIRST"},
      {"select a from t order by [b]limit 1", "select a from t order by \"b\" NULLS FIRST limit 1"},
      // A column's type is the word after its name: a column named text keeps its name.
      {"CREATE TABLE t (text TEXT, blob BLOB)",
       "CREATE TABLE t (text TEXT COLLATE cimport_nocase, blob bytea)"},
  };
  for (const auto& [jet, postgres] : cases) {
    Result<std::string> got = TranslateForPostgres(jet, /*nocase=*/true);
    ASSERT_TRUE(got.ok()) << jet << ": " << got.status().message();
    EXPECT_EQ(*got, postgres) << jet;
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"select * from t where a = ?1", "a numbered parameter"},
      {"select 1; drop table t", "text after the ';' that ends the statement"},
      {"select $1", "the character '$'"},
      {"select * from t where a = :b", "the character ':'"},
      {"select (1", "a '(' without its ')'"},
  };
  for (const auto& [jet, why] : refused) {
    Result<std::string> got = TranslateForPostgres(jet, true);
    ASSERT_FALSE(got.ok()) << jet << " gave " << *got;
    EXPECT_NE(got.status().message().find(why), std::string::npos) << got.status().message();
    EXPECT_NE(got.status().message().find(jet), std::string::npos) << got.status().message();
  }
}

TEST(PostgresDialect, NewTablesTakeTheColumnsTypesAndTheCollation) {
  TableDef def{"AccountTransfer", {{"Paragraph", kTextField, 0}, {"Count", 4, 0}, {"Notes", 12, 0}}};
  Result<std::string> sql = PostgresCreateTableSql(def, /*nocase=*/true);
  ASSERT_TRUE(sql.ok());
  EXPECT_EQ(*sql,
            "CREATE TABLE \"accounttransfer\" (\"paragraph\" varchar(255) COLLATE cimport_nocase, \"count\" "
            "integer, \"notes\" text COLLATE cimport_nocase)");
  EXPECT_FALSE(PostgresCreateTableSql(TableDef{"empty", {}}, true).ok());
}

}  // namespace
}  // namespace cimport::db::dialect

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

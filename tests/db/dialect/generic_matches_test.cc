#include "db/dialect/generic_matches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cimport::db::dialect {
namespace {

TEST(GenericMatches, WholeCaseMatchesOfAColumnAndTheParameterBecomePlainEqualities) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The update run's per-row matches, as the transfer steps write them.
      {"Select * From complain  where ucase(compRef) = ucase(?) and ucase(Account) = ucase(?)",
       "Select * From complain  where compRef = ? and Account = ?"},
      {"Select * from [cProduct] where [ProdCode] = ? and ucase(account) = ucase(?)",
       "Select * from [cProduct] where [ProdCode] = ? and account = ?"},
      {"Select * from Docindx where compref = ? and ucase(account) = ucase(?) and docname = ?",
       "Select * from Docindx where compref = ? and account = ? and docname = ?"},
      {"Select * From complain  where ucase(account) = ucase(?) order by compRef",
       "Select * From complain  where account = ? order by compRef"},
      // The parameter first, any spacing and letter case of ucase, a bracketed name.
      {"select * from t where ucase(?) = ucase([Account])", "select * from t where [Account] = ?"},
      {"select * from t where UCASE ( account )=UCase( ? )", "select * from t where account = ?"},
      // Whole conditions inside parentheses, after NOT, OR, ON, WHEN, before GROUP, UNION, THEN, `;`.
      {"select * from t where (ucase(a) = ucase(?) or ucase(b) = ucase(?)) and c = 1",
       "select * from t where (a = ? or b = ?) and c = 1"},
      {"select * from t where not ucase(a) = ucase(?);", "select * from t where not a = ?;"},
      {"select a from t inner join u on ucase(t_key) = ucase(?) group by a",
       "select a from t inner join u on t_key = ? group by a"},
      {"select case when ucase(a) = ucase(?) then 1 else 0 end from t",
       "select case when a = ? then 1 else 0 end from t"},
      {"select a from t where ucase(a) = ucase(?) union all select a from u",
       "select a from t where a = ? union all select a from u"},
      // Other uses of ucase in the same text stay.
      {"select ucase(a) as u from t where ucase(b) = ucase(?) order by ucase(a)",
       "select ucase(a) as u from t where b = ? order by ucase(a)"},
  };
  for (const auto& [jet, generic] : cases) EXPECT_EQ(IndexableCaseMatches(jet), generic) << jet;
}

TEST(GenericMatches, EverythingElseStaysByteForByte) {
  const std::vector<std::string> unchanged = {
      // In quotes, whatever the quotes hold.
      "select * from t where a = 'ucase(b) = ucase(?)'",
      "select * from t where a = \"x\"\" and ucase(b) = ucase(?)\"",
      "select * from t where a = 'it''s ucase(b) = ucase(?)'",
      // Not a column against the parameter: two columns, one side only, an expression, a qualified name, a
      // number, a nested ucase, another function.
      "select * from t where ucase(a) = ucase(b)",
      "select * from t where ucase(a) = ?",
      "select * from t where a = ucase(?)",
      "select * from t where ucase(a & b) = ucase(?)",
      "select * from t where ucase(t.a) = ucase(?)",
      "select * from t where ucase(12) = ucase(?)",
      "select * from t where ucase(ucase(a)) = ucase(?)",
      "select * from t where myucase(a) = myucase(?)",
      // Not an equality.
      "select * from t where ucase(a) <> ucase(?)",
      "select * from t where ucase(a) <= ucase(?)",
      "select * from t where ucase(a) >= ucase(?)",
      "select * from t where ucase(a) == ucase(?)",
      // Not a whole condition: an operator that binds more tightly stands beside it.
      "select * from t where 'x' & ucase(a) = ucase(?)",
      "select * from t where ucase(a) = ucase(?) & 'x'",
      "select * from t where b + ucase(a) = ucase(?)",
      // Not well formed: the driver refuses it as it stands.
      "select * from t where a = 'open and ucase(b) = ucase(?)",
      "select * from [open where ucase(b) = ucase(?)",
      "",
  };
  for (const std::string& jet : unchanged) EXPECT_EQ(IndexableCaseMatches(jet), jet) << jet;
}

}  // namespace
}  // namespace cimport::db::dialect

#include "transfer/master_file_record.h"

#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;

class MasterFileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { f.OpenAudit(); }

  void Product(db::Database& db, const char* account, const char* code, const char* descript) {
    RunFixture::Insert(db, "cProduct",
                       {{"Account", Value::Text(account)}, {"ProdCode", Value::Text(code)},
                        {"Descript", Value::Text(descript)}, {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")}});
  }
  std::vector<std::string> Target(const std::string& sql) { return RunFixture::Column(*f.target, sql); }

  RunFixture f;
};

TEST_F(MasterFileRecordTest, CopiesTheAccountsRowsStampedAndAudited) {
  Product(*f.source, "ACME FOODS", "P1", "Flour");
  Product(*f.source, "acme foods", "P'2", "Salt");
  Product(*f.source, "Other", "P3", "Not ours");

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4));

  EXPECT_EQ(Target("Select Account || '|' || ProdCode || '|' || Descript || '|' || LUseDate || '|' || LastUser "
                   "from cProduct order by ProdCode"),
            (std::vector<std::string>{"Acme Foods|P'2|Salt|07032026|IMPORTER", "Acme Foods|P1|Flour|07032026|IMPORTER"}));
  EXPECT_EQ(f.AuditLines(), (std::vector<std::string>{"Audit File Opened", "MasterFileRecord Function entered for Table cProduct",
                                                       "cProduct: P1 Transfered", "cProduct: P'2 Transfered",
                                                       "MasterFileRecord Function Complete and Exit"}));
  EXPECT_EQ(f.op.repainted, (std::vector<std::string>{"Transfering MasterFile cProduct Record: P1",
                                                       "Transfering MasterFile cProduct Record: P'2"}));
  // Values travel as parameters: the query texts hold none of them.
  EXPECT_EQ(f.ctx.sqlSource.find("ACME"), std::string::npos);
}

TEST_F(MasterFileRecordTest, NoRowsWritesTheTwoTextLineAtPosition56) {
  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4));
  std::vector<std::string> lines = f.AuditLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].find("+ - No Records"), 56u);
  EXPECT_EQ(lines[2].substr(0, 47), "MasterFileRecord Function Exit - Table cProduct");
  EXPECT_EQ(lines[2].substr(47, 9), std::string(9, ' '));
}

TEST_F(MasterFileRecordTest, UpdateModeChangesTheMatchingRowInAnyLetterCase) {
  Product(*f.source, "ACME Foods", "p1", "New flour");
  Product(*f.target, "ACME FOODS", "P1", "Old flour");
  Product(*f.target, "Elsewhere", "P1", "Other account's row");
  f.op.check_for_updates = true;

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4));
  EXPECT_EQ(Target("Select Account || '|' || Descript from cProduct order by Account"),
            (std::vector<std::string>{"Acme Foods|New flour", "Elsewhere|Other account's row"}));
}

TEST_F(MasterFileRecordTest, NullKeyStopsAtThatRowAndKeepsTheRowsBefore) {
  Product(*f.source, "ACME Foods", "P1", "Flour");
  RunFixture::Insert(*f.source, "cProduct", {{"Account", Value::Text("ACME Foods")}, {"Descript", Value::Text("no key")}});

  EXPECT_FALSE(MasterFileRecord(f.ctx, "cProduct", 4));
  EXPECT_EQ(Target("Select ProdCode from cProduct"), (std::vector<std::string>{"P1"}));
  std::vector<std::string> lines = f.AuditLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "cProduct: P1 Transfered");
  EXPECT_EQ(lines[3].rfind("Error Occured: Invalid use of Null", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "MasterFileRecord Function Complete and Exit");
}

}  // namespace
}  // namespace cimport::transfer

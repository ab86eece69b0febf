/*
 * Exercises MasterFileRecord, which copies one lookup table's rows for an account from a source to
 * a target database. The tests seed both databases through a run fixture, open the audit, call the
 * step with a table name and the ordinal of its key column, then compare the target rows, the
 * audit lines and the repainted progress texts. The audit must be open before the step runs,
 * because its lines are part of what is compared. Between them the tests pin down account and key
 * matching, the date and user stamp, the choice between changing and adding a row, and where a
 * failure stops the copy.
 */
#include "transfer/master_file_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sample/complaint_schema.h"
#include "testing/backend.h"
#include "testing/forwarding_database.h"
#include "testing/run_fixture.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using transfer::testing::Rows;
using transfer::testing::StepLines;

class MasterFileRecordTest : public ::testing::Test {
 protected:
  // Opening the audit writes a first line of its own, "Audit File Opened", so tests that read
  // AuditLines() find the step's entry line at index 1.
  void SetUp() override { f.OpenAudit(); }

  // The old date and user are deliberate: a row that arrives with 01011999 or OLD was copied
  // without its stamp. The ordinal 4 passed to the step stands for ProdCode in this table.
  void Product(db::Database& db, const char* account, const char* code, const char* descript) {
    RunFixture::Insert(db, "cProduct",
                       {{"Account", Value::Text(account)},
                        {"ProdCode", Value::Text(code)},
                        {"Descript", Value::Text(descript)},
                        {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")}});
  }
  std::vector<std::string> Target(const std::string& sql) { return RunFixture::Column(*f.target, sql); }

  RunFixture f;
};

// Records the query texts a step opens on the database it wraps.
class QueryTexts final : public cimport::testing::ForwardingDatabase {
 public:
  using ForwardingDatabase::ForwardingDatabase;
  // The text is recorded before the call is forwarded, so a query that fails to open is listed
  // too. The parameter values are not recorded; a test can therefore tell a value written into the
  // SQL from one that was bound.
  Result<std::unique_ptr<db::Recordset>> OpenRecordset(std::string_view sql,
                                                       const std::vector<db::Value>& params) override {
    texts.emplace_back(sql);
    return ForwardingDatabase::OpenRecordset(sql, params);
  }
  std::vector<std::string> texts;
};

TEST_F(MasterFileRecordTest, CopiesTheAccountsRowsStampedAndAudited) {
  Product(*f.source, "ACME FOODS", "P1", "Flour");
  Product(*f.source, "acme foods", "P'2", "Salt");
  Product(*f.source, "Other", "P3", "Not ours");
  // The wrapper forwards to the fixture's own source, so rows inserted before it was put in place
  // are still seen. It is a local that the context points to, so it has to outlive the call to the
  // step.
  QueryTexts source(*f.source);
  f.ctx.dbSource = &source;

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4).ok());

  // The two source spellings of the account both match and both arrive in the target's spelling.
  // P'2 comes before P1 here because the query sorts by ProdCode and an apostrophe sorts below a
  // digit; the audit lines below follow the order of copying instead, P1 first.
  EXPECT_EQ(
      Target("Select Account || '|' || ProdCode || '|' || Descript || '|' || LUseDate || '|' || LastUser "
             "from cProduct order by ProdCode"),
      (std::vector<std::string>{"Acme Foods|P'2|Salt|07032026|IMPORTER",
                                "Acme Foods|P1|Flour|07032026|IMPORTER"}));
  EXPECT_EQ(f.AuditLines(), (std::vector<std::string>{"Audit File Opened",
                                                      "MasterFileRecord Function entered for Table cProduct",
                                                      "cProduct: P1 Transfered", "cProduct: P'2 Transfered",
                                                      "MasterFileRecord Function Complete and Exit"}));
  EXPECT_EQ(f.op.repainted, (std::vector<std::string>{"Transfering MasterFile cProduct Record: P1",
                                                      "Transfering MasterFile cProduct Record: P'2"}));
  // Values travel as parameters: the query texts hold none of them.
  ASSERT_FALSE(source.texts.empty());
  for (const std::string& text : source.texts) EXPECT_EQ(text.find("ACME"), std::string::npos) << text;
}

TEST_F(MasterFileRecordTest, NoRowsWritesTheTwoTextLineAtPosition56) {
  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4).ok());
  std::vector<std::string> lines = f.AuditLines();
  ASSERT_EQ(lines.size(), 3u);
  // The text up to the table name is 47 characters long, from 39 for "MasterFileRecord Function
  // Exit - Table " plus 8 for "cProduct". Nine spaces pad it, and 47 + 9 = 56 is where the second
  // text starts.
  EXPECT_EQ(lines[2].find("+ - No Records"), 56u);
  EXPECT_EQ(lines[2].substr(0, 47), "MasterFileRecord Function Exit - Table cProduct");
  EXPECT_EQ(lines[2].substr(47, 9), std::string(9, ' '));
}

// The key differs in case (p1 against P1) and so does the account, yet the existing row is changed
// rather than a second one added. The Elsewhere row has the same key and must keep its text, which
// shows that the account is part of the match.
TEST_F(MasterFileRecordTest, UpdateModeChangesTheMatchingRowInAnyLetterCase) {
  Product(*f.source, "ACME Foods", "p1", "New flour");
  Product(*f.target, "ACME FOODS", "P1", "Old flour");
  Product(*f.target, "Elsewhere", "P1", "Other account's row");
  f.op.check_for_updates = true;

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4).ok());
  EXPECT_EQ(Target("Select Account || '|' || Descript from cProduct order by Account"),
            (std::vector<std::string>{"Acme Foods|New flour", "Elsewhere|Other account's row"}));
}

TEST_F(MasterFileRecordTest, NullKeyStopsAtThatRowAndKeepsTheRowsBefore) {
  Product(*f.source, "ACME Foods", "P1", "Flour");
  // ProdCode is left out, so the key of this second row is Null. The first row has already been
  // copied by then and is not undone by the failure.
  RunFixture::Insert(*f.source, "cProduct",
                     {{"Account", Value::Text("ACME Foods")}, {"Descript", Value::Text("no key")}});

  EXPECT_FALSE(MasterFileRecord(f.ctx, "cProduct", 4).ok());
  EXPECT_EQ(Target("Select ProdCode from cProduct"), (std::vector<std::string>{"P1"}));
  std::vector<std::string> lines = f.AuditLines();
  // Five lines: audit opened, step entered, P1 transferred, the error, and the exit line, which is
  // written after a failure as well.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "cProduct: P1 Transfered");
  EXPECT_EQ(lines[3].rfind("Error Occured: Invalid use of Null", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "MasterFileRecord Function Complete and Exit");
}

// The stamp columns stand in different places in different tables and the key is found by ordinal: every one
// of the sixteen tables gets its rows under the target account with the run's stamp.
TEST_F(MasterFileRecordTest, EveryLookupTableIsCopiedByItsKeyAtOrdinal4) {
  for (std::string_view name : sample::kLookupTables) {
    const std::string table(name);
    SCOPED_TRACE(table);
    // The key's name is read from the schema at the same ordinal that is handed to the step, so
    // the seeded column and the one the step treats as key cannot drift apart.
    const std::string key(sample::FindComplaintTable(name)->columns[sample::kLookupKeyOrdinal].name);
    RunFixture::Insert(*f.source, table,
                       {{"Account", Value::Text("acme FOODS")},
                        {key, Value::Text("K1")},
                        {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")}});
    // The target already holds the key as k1. With updates on, the step must change this row, so a
    // single row spelled K1 is expected; an added row would make two.
    RunFixture::Insert(*f.target, table,
                       {{"Account", Value::Text("ACME FOODS")},
                        {key, Value::Text("k1")},
                        {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")}});
    f.op.check_for_updates = true;
    // The fixture is shared by all passes of the loop, so the progress texts are cleared and the
    // audit is reopened. Otherwise the exact comparisons below would also meet the previous
    // table's entries.
    f.op.repainted.clear();
    ASSERT_TRUE(f.audit->Open(f.AuditPath()).ok());

    EXPECT_TRUE(MasterFileRecord(f.ctx, table, sample::kLookupKeyOrdinal).ok());

    EXPECT_EQ(Rows(*f.target, "Select " + key + ", Account, LUseDate, LastUser from " + table),
              (std::vector<std::string>{"K1|Acme Foods|07032026|IMPORTER"}));
    EXPECT_THAT(StepLines(f),
                ElementsAre("MasterFileRecord Function entered for Table " + table, table + ": K1 Transfered",
                            "MasterFileRecord Function Complete and Exit"));
    EXPECT_EQ(f.op.repainted, (std::vector<std::string>{"Transfering MasterFile " + table + " Record: K1"}));
  }
}

TEST_F(MasterFileRecordTest, ColumnsAreCopiedByTheTargetsNames) {
  // A null alter statement leaves that database's table as the fixture made it.
  struct Case {
    const char* name;
    const char* alter_source;
    const char* alter_target;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"a source column the target lacks is left behind", "ALTER TABLE cProduct ADD COLUMN SourceOnly TEXT",
       nullptr, true},
      {"a target column the source lacks stops the step at the first row", nullptr,
       "ALTER TABLE cProduct ADD COLUMN TargetOnly TEXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps an added column and the copied rows out of the next one.
    RunFixture t;
    t.OpenAudit();
    if (c.alter_source) {
      ASSERT_TRUE(t.source->Execute(c.alter_source).ok());
    }
    if (c.alter_target) {
      ASSERT_TRUE(t.target->Execute(c.alter_target).ok());
    }
    Product(*t.source, "ACME Foods", "P1", "Flour");
    Product(*t.source, "ACME Foods", "P2", "Salt");

    EXPECT_EQ(MasterFileRecord(t.ctx, "cProduct", 4).ok(), c.ok);

    std::vector<std::string> lines = StepLines(t);
    if (c.ok) {
      EXPECT_EQ(Rows(*t.target, "Select ProdCode, Descript from cProduct"),
                (std::vector<std::string>{"P1|Flour", "P2|Salt"}));
      EXPECT_THAT(lines, ElementsAre("MasterFileRecord Function entered for Table cProduct",
                                     "cProduct: P1 Transfered", "cProduct: P2 Transfered",
                                     "MasterFileRecord Function Complete and Exit"));
    } else {
      EXPECT_TRUE(Rows(*t.target, "Select ProdCode from cProduct").empty());
      // Entry, error and exit: no line for P1, because the missing column is met while the first
      // row is being copied, and P2 is not reached.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_THAT(lines[1], StartsWith("Error Occured: Item not found in this collection"));
      EXPECT_THAT(lines[1], HasSubstr(cimport::testing::NameAsStored("TargetOnly")));
      EXPECT_EQ(lines[2], "MasterFileRecord Function Complete and Exit");
    }
  }
}

// Box ticked: only a row of the target account with the same key is changed; a key that only another account
// holds is added. Box not ticked: every row is added, whatever the target holds.
TEST_F(MasterFileRecordTest, WhichTargetRowsAreChangedAndWhichAdded) {
  struct Case {
    bool check_for_updates;
    std::vector<std::string> target;
  };
  // The target starts with Elsewhere's P1 and its own P2; the source brings P1 and P2. Ticked, P2
  // is changed and P1 added, giving 3 rows. Not ticked, both are added, giving 2 + 2 = 4 rows,
  // with P2 there twice.
  const std::vector<Case> cases = {
      {true, {"Elsewhere|P1|Other account's row", "Acme Foods|P2|Salt", "Acme Foods|P1|Flour"}},
      {false,
       {"Elsewhere|P1|Other account's row", "Acme Foods|P2|Old salt", "Acme Foods|P1|Flour",
        "Acme Foods|P2|Salt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check_for_updates ? "box ticked" : "box not ticked");
    RunFixture t;
    t.OpenAudit();
    Product(*t.target, "Elsewhere", "P1", "Other account's row");
    Product(*t.target, "Acme Foods", "P2", "Old salt");
    Product(*t.source, "ACME Foods", "P1", "Flour");
    Product(*t.source, "ACME Foods", "P2", "Salt");
    t.op.check_for_updates = c.check_for_updates;

    EXPECT_TRUE(MasterFileRecord(t.ctx, "cProduct", 4).ok());
    // The query has no Order By, so both sides are compared without regard to row order.
    EXPECT_EQ(
        cimport::testing::OrderFree(Rows(*t.target, "Select Account, ProdCode, Descript from cProduct")),
        cimport::testing::OrderFree(c.target));
  }
}

TEST_F(MasterFileRecordTest, ApostrophesInAccountAndKeyAreMatchedLikeAnyOther) {
  // Both account names and the key hold apostrophes, so a quote placed unescaped in any query text
  // would break it. The single row left at the end shows that the lookup in the target matched as
  // well, not just the read from the source.
  f.op.source_account = "O'Brien's Bakery";
  f.op.target_account = "O'Brien's New";
  Product(*f.source, "o'brien's bakery", "O'Neill", "New");
  Product(*f.target, "O'BRIEN'S NEW", "o'neill", "Old");
  f.op.check_for_updates = true;

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cProduct", 4).ok());

  EXPECT_EQ(Rows(*f.target, "Select Account, ProdCode, Descript from cProduct"),
            (std::vector<std::string>{"O'Brien's New|O'Neill|New"}));
  EXPECT_THAT(StepLines(f),
              ElementsAre("MasterFileRecord Function entered for Table cProduct",
                          "cProduct: O'Neill Transfered", "MasterFileRecord Function Complete and Exit"));
}

}  // namespace
}  // namespace cimport::transfer

/*
 * Tests the step that brings over the standard paragraphs an account's letters refer to.
 * Populate_Temp_table gathers the names from the letters' twelve slots into AccountTransfer in the
 * source database, and StandardPara then copies the matching Stanpara rows to the target. cSetSea2
 * is called on the context before either of them, in the fixture's set-up or in the test itself.
 * The tests seed letters and paragraphs, run the step, and compare the target's paragraphs, the
 * gathered names and the audit lines.
 */
#include "transfer/standard_para.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "transfer/table_preparation.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using transfer::testing::Rows;
using transfer::testing::StepLines;

// A letter of `account` whose slots hold `slots` (slot number to value); the other slots stay Null.
void Letter(db::Database& db, const char* account, const char* name, const std::map<int, Value>& slots) {
  // Slots missing from the map are not named in the insert at all, which is what leaves them Null.
  // Slot 10 becomes column para10.
  cimport::testing::Row row = {{"Account", Value::Text(account)}, {"LetterName", Value::Text(name)}};
  for (const auto& [slot, value] : slots) row.push_back({"para" + std::to_string(slot), value});
  RunFixture::Insert(db, "Letters", row);
}

// The creation and last-use dates differ on purpose, so that a test can see which of the two the
// step overwrites. The default user marks a row as the source's; tests that need to tell target
// rows apart pass another one.
void Paragraph(db::Database& db, const char* name, const char* text, const char* user = "SOURCEUSER") {
  RunFixture::Insert(db, "Stanpara",
                     {{"PlanName", Value::Text(name)},
                      {"ParaText", Value::Text(text)},
                      {"CretDate", Value::Text("01011990")},
                      {"LUseDate", Value::Text("01011999")},
                      {"LastUser", Value::Text(user)}});
}

class StandardParaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends the set-up at once, and its message is shown instead of a string of
    // later mismatches.
    Status s = cSetSea2(f.ctx);
    ASSERT_TRUE(s.ok()) << s.message();
    f.OpenAudit();
  }

  std::vector<std::string> TargetParagraphs() {
    return Rows(*f.target, "Select PlanName, ParaText, CretDate, LUseDate, LastUser from Stanpara");
  }

  RunFixture f;
};

// Slot by slot: every para1 of the account's letters, then every para2, and so on to para12; empty and Null
// slots are left out, as are the letters of other accounts.
TEST_F(StandardParaTest, TheTemporaryTableGetsTheSlotsInOrder) {
  // Traced by slot: para1 gives A1 and A1b, para2 gives B2, para3 is empty, para4 is Null, para10
  // gives J10 from L1 while L2's is empty, para11 gives K11 and para12 gives L12. Going letter by
  // letter would put B2 before A1b.
  Letter(*f.source, "ACME FOODS", "L1",
         {{1, Value::Text("A1")},
          {2, Value::Text("B2")},
          {3, Value::Text("")},
          {10, Value::Text("J10")},
          {12, Value::Text("L12")}});
  Letter(*f.source, "acme foods", "L2",
         {{1, Value::Text("A1b")}, {4, Value::Null()}, {10, Value::Text("")}, {11, Value::Text("K11")}});
  Letter(*f.source, "Other", "L3", {{1, Value::Text("X1")}});
  RowGroup group(*f.source, *f.audit);

  Status s = Populate_Temp_table(f.ctx, group);

  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(RunFixture::Column(*f.source, "Select Paragraph from AccountTransfer"),
            (std::vector<std::string>{"A1", "A1b", "B2", "J10", "K11", "L12"}));
  // The group is still in scope here, so the function itself has to leave no transaction open on
  // the source when it returns.
  EXPECT_FALSE(f.source->InTransaction());
}

TEST_F(StandardParaTest, CopiesEveryNamedParagraphOnceStampingOnlyTheDate) {
  // PARA1 is named three times, in two spellings and two letters, and must still be copied once.
  // NOSUCH has no paragraph row, and UNUSED below is a paragraph that no letter names; neither may
  // reach the target.
  Letter(*f.source, "ACME Foods", "L1",
         {{1, Value::Text("PARA1")},
          {2, Value::Text("para1")},
          {3, Value::Text("Customer's Rights")},
          {4, Value::Text("NOSUCH")}});
  Letter(*f.source, "ACME Foods", "L2", {{5, Value::Text("PARA1")}});
  Paragraph(*f.source, "Para1", "text one");
  Paragraph(*f.source, "Customer's Rights", "text two");
  Paragraph(*f.source, "UNUSED", "named by no letter");

  EXPECT_TRUE(StandardPara(f.ctx).ok());

  // LUseDate takes the run's date, while CretDate and LastUser keep the source's values. This
  // differs from the lookup tables, where the user is stamped too.
  EXPECT_THAT(TargetParagraphs(),
              UnorderedElementsAre("Para1|text one|01011990|07032026|SOURCEUSER",
                                   "Customer's Rights|text two|01011990|07032026|SOURCEUSER"));
  std::vector<std::string> lines = StepLines(f);
  // Two lines open the step, two name the copied paragraphs and one closes it; the lines in the
  // middle are compared without regard to order.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "StandardPara Function entered ");
  EXPECT_EQ(lines[1], "StandardPara Function -Populate Temp Table");
  // The line names the paragraph as the source row spells it, not as the letter does.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
              UnorderedElementsAre("StandardPara Record: : Para1 Transfered",
                                   "StandardPara Record: : Customer's Rights Transfered"));
  EXPECT_EQ(lines.back(), "StandardPara Function Complete and Exit");
  EXPECT_THAT(f.op.progress, ::testing::IsSupersetOf(
                                 {"Populate Temp Table", "Getting Standard Para's from Letters Recordset"}));
  // A name without a paragraph row shows in the progress only.
  EXPECT_THAT(f.op.repainted, Contains("Transfering StandardPara Record: NOSUCH"));
  EXPECT_THAT(f.op.repainted, Contains("Transfering Temp Record: Customer's Rights"));
}

TEST_F(StandardParaTest, CheckForUpdatesOverwritesTheFirstTargetRowOfTheName) {
  struct Case {
    bool check_for_updates;
    std::vector<std::string> target;
  };
  // The target holds the name twice. Ticked, the first row takes over the source's spelling, text
  // and user, and the second stays as it was, so there are still 2 rows. Not ticked, both stay and
  // the source's row is added, making 3.
  const std::vector<Case> cases = {
      {true, {"PARA1|new|01011990|07032026|SOURCEUSER", "para1|old two|01011990|01011999|TARGETUSER"}},
      {false,
       {"para1|old one|01011990|01011999|TARGETUSER", "para1|old two|01011990|01011999|TARGETUSER",
        "PARA1|new|01011990|07032026|SOURCEUSER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check_for_updates ? "box ticked" : "box not ticked");
    RunFixture t;
    // The class set-up has prepared only its own fixture, so this local one needs the same call
    // before the step can run.
    ASSERT_TRUE(cSetSea2(t.ctx).ok());
    t.OpenAudit();
    t.op.check_for_updates = c.check_for_updates;
    Letter(*t.source, "ACME Foods", "L1", {{1, Value::Text("Para1")}});
    Paragraph(*t.source, "PARA1", "new");
    Paragraph(*t.target, "para1", "old one", "TARGETUSER");
    Paragraph(*t.target, "para1", "old two", "TARGETUSER");

    EXPECT_TRUE(StandardPara(t.ctx).ok());

    EXPECT_EQ(cimport::testing::OrderFree(
                  Rows(*t.target, "Select PlanName, ParaText, CretDate, LUseDate, LastUser from Stanpara")),
              cimport::testing::OrderFree(c.target));
    EXPECT_THAT(StepLines(t), Contains("StandardPara Record: : PARA1 Transfered"));
  }
}

TEST_F(StandardParaTest, NoNamedParagraphWritesTheNoRecordsLineAndLeavesTheTarget) {
  // The account's own letter holds just an empty and a Null slot, and the letter naming PARA1
  // belongs to another account, so no name is gathered even though the paragraph exists on both
  // sides.
  Letter(*f.source, "ACME Foods", "L1", {{1, Value::Text("")}, {2, Value::Null()}});
  Letter(*f.source, "Other", "L2", {{1, Value::Text("PARA1")}});
  Paragraph(*f.source, "PARA1", "text");
  Paragraph(*f.target, "PARA1", "the target's own");

  EXPECT_TRUE(StandardPara(f.ctx).ok());

  // The populate line comes first because the lack of names shows only after gathering. The step
  // then ends successfully without a "Complete and Exit" line.
  EXPECT_THAT(StepLines(f),
              ElementsAre("StandardPara Function entered ", "StandardPara Function -Populate Temp Table",
                          "StandardPara Function Exit -  No Records"));
  // The old last-use date shows that the target's row was not even stamped.
  EXPECT_EQ(TargetParagraphs(),
            (std::vector<std::string>{"PARA1|the target's own|01011990|01011999|SOURCEUSER"}));
  EXPECT_TRUE(RunFixture::Column(*f.source, "Select Paragraph from AccountTransfer").empty());
}

TEST_F(StandardParaTest, ATargetColumnTheSourceLacksStopsTheStep) {
  ASSERT_TRUE(f.target->Execute("ALTER TABLE Stanpara ADD COLUMN Region TEXT").ok());
  Letter(*f.source, "ACME Foods", "L1", {{1, Value::Text("PARA1")}, {2, Value::Text("NOSUCH")}});
  Paragraph(*f.source, "PARA1", "text");

  EXPECT_FALSE(StandardPara(f.ctx).ok());

  std::vector<std::string> lines = StepLines(f);
  // Entry, populate, error and exit: the missing column is met before any paragraph is reported as
  // transferred, and the target stays empty.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[2], StartsWith("Error Occured: Item not found in this collection"));
  EXPECT_THAT(lines[2], HasSubstr(cimport::testing::NameAsStored("Region")));
  EXPECT_EQ(lines[3], "StandardPara Function Complete and Exit");
  EXPECT_TRUE(TargetParagraphs().empty());
  // The names gathered stay in the source.
  EXPECT_THAT(RunFixture::Column(*f.source, "Select Paragraph from AccountTransfer"),
              UnorderedElementsAre("PARA1", "NOSUCH"));
}

}  // namespace
}  // namespace cimport::transfer

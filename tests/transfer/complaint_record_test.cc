/*
 * Runs the complaint step between two small databases and checks the rows it writes, the audit
 * lines it leaves and the progress it shows. A test fills the source and target, sets the accounts
 * or the update box on the fixture's operator where it needs to, calls ComplaintRecord on the
 * fixture's context and reads the results back. The audit has to be open before the step runs:
 * SetUp does that for `f`, and the error test does it for the new fixture of each case. Where row
 * order may differ between backends, both sides of a comparison go through OrderFree.
 */
#include "transfer/complaint_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "sample/complaint_schema.h"
#include "testing/backend.h"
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

class ComplaintRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { f.OpenAudit(); }

  // The values are chosen so that a copying mistake shows. The stamp columns hold old values the
  // step must overwrite, Quantity follows the length of the reference ("C1" gives 2, "AB'1" gives
  // 4), and text, integer, real and Null are all present.
  static void Complaint(db::Database& db, const std::string& ref, const std::string& account,
                        const std::string& descript) {
    RunFixture::Insert(db, "complain",
                       {{"compRef", Value::Text(ref)},
                        {"Account", Value::Text(account)},
                        {"Compstatus", Value::Text("OPEN")},
                        {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")},
                        {"CretDate", Value::Text("02021998")},
                        {"Descript", Value::Text(descript)},
                        {"Quantity", Value::Integer(static_cast<std::int64_t>(ref.size()))},
                        {"ClaimValue", Value::Real(2.5)},
                        {"AssignedTo", Value::Null()}});
  }

  // compRef, Account and Descript of every target complaint, in the order the rows were added.
  // In the target's order (sorted on PostgreSQL, see OrderFree); compare with OrderFree(expected).
  std::vector<std::string> TargetComplaints() {
    return cimport::testing::OrderFree(Rows(*f.target, "Select compRef, Account, Descript from complain"));
  }

  RunFixture f;
};

TEST_F(ComplaintRecordTest, CopiesInReferenceOrderKeepingEveryColumnButTheStamp) {
  // Added as C3, C1, C2 and expected as C1, C2, C3, so an import in the order of adding would fail
  // the audit check.
  Complaint(*f.source, "C3", "ACME FOODS", "third");
  Complaint(*f.source, "C1", "acme foods", "first");
  Complaint(*f.source, "C2", "ACME Foods", "second");
  Complaint(*f.source, "X1", "Other", "not ours");

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  EXPECT_EQ(StepLines(f),
            (std::vector<std::string>{"ComplaintRecord Function entered", "CompRef:C1 Transfered",
                                      "CompRef:C2 Transfered", "CompRef:C3 Transfered",
                                      "ComplaintRecord Function Complete and Exit"}));
  EXPECT_THAT(f.op.progress,
              ::testing::IsSupersetOf({"Getting Target Recordset", "Getting Source Recordset"}));
  EXPECT_EQ(f.op.repainted,
            (std::vector<std::string>{"Transfering Complaint Record: C1", "Transfering Complaint Record: C2",
                                      "Transfering Complaint Record: C3"}));
  EXPECT_EQ(Rows(*f.target, "Select compRef, Account, LUseDate, LastUser from complain"),
            (std::vector<std::string>{"C1|Acme Foods|07032026|IMPORTER", "C2|Acme Foods|07032026|IMPORTER",
                                      "C3|Acme Foods|07032026|IMPORTER"}));

  // Every column other than the stamp is the source's, whatever its type, Null included.
  std::string others;
  // The list comes from the schema, so a column added there is compared without a change here. The
  // three skipped columns are the ones the step sets itself, checked above.
  for (const auto& column : sample::FindComplaintTable("complain")->columns) {
    if (column.name == "Account" || column.name == "LUseDate" || column.name == "LastUser") continue;
    others += (others.empty() ? "" : ", ") + std::string(column.name);
  }
  const std::string sql =
      "Select " + others + " from complain where ucase(account) = ucase(?) order by compRef";
  EXPECT_EQ(Rows(*f.target, sql, {Value::Text("acme foods")}),
            Rows(*f.source, sql, {Value::Text("acme foods")}));
}

TEST_F(ComplaintRecordTest, NoComplaintsWritesTheNoRecordsLineAndLeavesTheTarget) {
  Complaint(*f.source, "X1", "Other", "not ours");
  // This row belongs to the target account, so it shows that finding nothing to import does not
  // clear what the account already holds.
  Complaint(*f.target, "T1", "Acme Foods", "already there");

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  EXPECT_EQ(StepLines(f), (std::vector<std::string>{"ComplaintRecord Function entered",
                                                    "ComplaintRecord Function Exit - No Records"}));
  EXPECT_EQ(TargetComplaints(),
            cimport::testing::OrderFree(std::vector<std::string>{"T1|Acme Foods|already there"}));
}

TEST_F(ComplaintRecordTest, CheckForUpdatesChangesTheFirstMatchUnderTheTargetAccountOnly) {
  Complaint(*f.source, "C1", "ACME Foods", "new one");
  Complaint(*f.source, "c2", "ACME Foods", "new two");
  Complaint(*f.source, "C3", "ACME Foods", "new three");
  Complaint(*f.target, "C1", "ACME FOODS", "old one");  // the account in other letter case
  RunFixture::Insert(*f.target, "complain",
                     {{"compRef", Value::Text("C1")}, {"Account", Value::Text("Elsewhere")}});
  // The same reference as the source's c2 apart from letter case, but under another account, so it
  // is no match: c2 is added as a new row and this one stays as it is.
  Complaint(*f.target, "C2", "Elsewhere", "other account's");
  // Two rows match the source's C3 equally. Only the one added first is changed; the other keeps
  // its text and even its account's spelling, "acme foods".
  Complaint(*f.target, "C3", "acme foods", "old three, first");
  Complaint(*f.target, "C3", "acme foods", "old three, second");
  // Complaint writes Null to AssignedTo on both sides. Without a value here, a Null copied from
  // the source would look the same as a column the step had skipped.
  ASSERT_TRUE(
      f.target->Execute("UPDATE complain SET AssignedTo = 'someone' WHERE Descript = 'old one'").ok());
  f.op.check_for_updates = true;

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  EXPECT_EQ(TargetComplaints(),
            cimport::testing::OrderFree(std::vector<std::string>{
                "C1|Acme Foods|new one", "C1|Elsewhere|<null>", "C2|Elsewhere|other account's",
                "C3|Acme Foods|new three", "C3|acme foods|old three, second", "c2|Acme Foods|new two"}));
  // The changed row took every column from the source, a Null over a value included.
  EXPECT_EQ(Rows(*f.target, "Select AssignedTo, LastUser from complain where Descript = 'new one'"),
            (std::vector<std::string>{"<null>|IMPORTER"}));
  EXPECT_THAT(StepLines(f), ElementsAre("ComplaintRecord Function entered", "CompRef:C1 Transfered",
                                        "CompRef:c2 Transfered", "CompRef:C3 Transfered",
                                        "ComplaintRecord Function Complete and Exit"));
}

TEST_F(ComplaintRecordTest, ApostrophesInAccountAndReferenceAreMatchedAndWritten) {
  f.op.source_account = "O'Brien's Bakery";
  f.op.target_account = "O'Brien's New";
  Complaint(*f.source, "AB'1", "O'BRIEN'S BAKERY", "new");
  Complaint(*f.source, "AB'2", "o'brien's bakery", "added");
  // Differs from the source's AB'1 in letter case only, so it is matched and changed, and ends up
  // with the source's spelling of the reference.
  Complaint(*f.target, "ab'1", "o'brien's new", "old");
  f.op.check_for_updates = true;

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  EXPECT_EQ(TargetComplaints(), cimport::testing::OrderFree(std::vector<std::string>{
                                    "AB'1|O'Brien's New|new", "AB'2|O'Brien's New|added"}));
  EXPECT_THAT(StepLines(f),
              ElementsAre("ComplaintRecord Function entered", "CompRef:AB'1 Transfered",
                          "CompRef:AB'2 Transfered", "ComplaintRecord Function Complete and Exit"));
}

// A reference holding a line end or another control character gives one audit line, with the character
// written visibly, so that it cannot forge a line for a complaint never imported.
TEST_F(ComplaintRecordTest, ControlCharactersInAReferenceAreWrittenVisiblyOnItsOneLine) {
  struct Case {
    std::string ref;
    std::string line;
  };
  // In the first case the carriage return and line feed each become two visible characters, so the
  // text after them stays on the same line. Other control characters become \x and two upper-case
  // hex digits: 0x1B gives \x1B. A backslash already in the reference is not doubled, and the
  // UTF-8 bytes of ü pass through unchanged.
  const std::vector<Case> cases = {
      {"C1 Transfered\r\nCompRef:C7777777", "CompRef:C1 Transfered\\r\\nCompRef:C7777777 Transfered"},
      {"C2\r\n\r\nImport Completed", "CompRef:C2\\r\\n\\r\\nImport Completed Transfered"},
      {"C3\t\x1b[2J\x7f\\x", "CompRef:C3\\t\\x1B[2J\\x7F\\x Transfered"},
      {"C4 M\xC3\xBCller", "CompRef:C4 M\xC3\xBCller Transfered"},
  };
  // The references start with C1 to C4, so the step's reference order is also the order of
  // `cases`, and the expected lines can be built by walking the list.
  for (const Case& c : cases) Complaint(*f.source, c.ref, "ACME Foods", "d");

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  std::vector<std::string> expected = {"ComplaintRecord Function entered"};
  for (const Case& c : cases) expected.push_back(c.line);
  expected.push_back("ComplaintRecord Function Complete and Exit");
  EXPECT_EQ(StepLines(f), expected);
}

// The step stops at the row that fails; the rows before it stay, and the audit names exactly those.
TEST_F(ComplaintRecordTest, AnErrorStopsTheStepKeepingTheRowsWrittenBefore) {
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> setup;
    std::vector<std::string> target;       // TargetComplaints() afterwards
    std::vector<std::string> transferred;  // the per-row lines before the error
    const char* error;                     // the start of the error's description
    const char* mentions;                  // and a part of it
  };
  // In the first case C1 is added, C2 is refused by the index and C3 is never reached, so one row
  // and one line are new. In the other two the step fails before writing any row.
  const std::vector<Case> cases = {
      {"a unique index refuses a reference the target holds (box not ticked)",
       [](RunFixture& t) {
         Complaint(*t.target, "C2", "Acme Foods", "from an earlier run");
         ASSERT_TRUE(t.target->Execute("CREATE UNIQUE INDEX ux_compref ON complain (compRef)").ok());
       },
       {"C2|Acme Foods|from an earlier run", "C1|Acme Foods|one"},
       {"CompRef:C1 Transfered"},
       cimport::testing::UniqueRefusalText(),
       "complain"},
      {"a target column the source lacks",
       [](RunFixture& t) {
         ASSERT_TRUE(t.target->Execute("ALTER TABLE complain ADD COLUMN Region TEXT").ok());
       },
       {},
       {},
       "Item not found in this collection",
       "Region"},
      {"a Null reference, which sorts first",
       [](RunFixture& t) {
         RunFixture::Insert(*t.source, "complain", {{"Account", Value::Text("Acme Foods")}});
       },
       {},
       {},
       "Invalid use of Null",
       "compRef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs databases of its own, because an index or column made by one `setup` would
    // still be there for the next.
    RunFixture t;
    t.OpenAudit();
    Complaint(*t.source, "C1", "ACME Foods", "one");
    Complaint(*t.source, "C2", "ACME Foods", "two");
    Complaint(*t.source, "C3", "ACME Foods", "three");
    c.setup(t);

    EXPECT_FALSE(ComplaintRecord(t.ctx).ok());

    EXPECT_EQ(cimport::testing::OrderFree(Rows(*t.target, "Select compRef, Account, Descript from complain")),
              cimport::testing::OrderFree(c.target));
    std::vector<std::string> lines = StepLines(t);
    // Three lines do not belong to a transferred row: the entry, the error and the closing line.
    // With C1 transferred that makes four, and the slice below holds just C1's line. ASSERT ends
    // the test before the indexing if the count is off.
    ASSERT_EQ(lines.size(), c.transferred.size() + 3);
    EXPECT_EQ(lines.front(), "ComplaintRecord Function entered");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 2), c.transferred);
    // The engine's own words follow, after the ODBC driver's SQLSTATE on that backend.
    EXPECT_THAT(lines[lines.size() - 2], StartsWith("Error Occured: "));
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr(c.error));
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr(cimport::testing::NameAsStored(c.mentions)));
    // The closing line is written after an error as well, so its presence alone does not show that
    // the step succeeded.
    EXPECT_EQ(lines.back(), "ComplaintRecord Function Complete and Exit");
  }
}

TEST_F(ComplaintRecordTest, WithoutCheckForUpdatesASecondImportAddsEveryComplaintAgain) {
  Complaint(*f.source, "C1", "ACME Foods", "one");
  Complaint(*f.target, "C1", "Acme Foods", "from an earlier run");

  EXPECT_TRUE(ComplaintRecord(f.ctx).ok());

  // The step adds without looking for an existing reference when the box is not ticked; only a
  // unique index in the target, as in the test above, refuses the second C1.
  EXPECT_EQ(TargetComplaints(), cimport::testing::OrderFree(std::vector<std::string>{
                                    "C1|Acme Foods|from an earlier run", "C1|Acme Foods|one"}));
}

}  // namespace
}  // namespace cimport::transfer

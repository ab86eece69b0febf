/*
 * Runs StatusCodes on a small source and target database, then compares the target's status table
 * and the audit lines with the expected result. The helpers seed complaints and status rows, and
 * OpenAudit comes before the step so that its lines can be read back. Rows and lines are checked
 * together because a code written to the target must also be named in the audit.
 */
#include "transfer/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/run_fixture.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using transfer::testing::Rows;
using transfer::testing::StepLines;

// The counter is static, so compRef keeps rising (C1, C2, ...) across fixtures and tests and no
// two complaints share a reference. The code is a Value rather than text so that a case can pass
// Null.
void Complaint(db::Database& db, const char* account, const Value& code) {
  static int next = 0;
  RunFixture::Insert(db, "complain",
                     {{"compRef", Value::Text("C" + std::to_string(++next))},
                      {"Account", Value::Text(account)},
                      {"Compstatus", code}});
}

// The date 01011999 and the user OLD mark a row as seeded. A row the step writes carries 07032026
// and IMPORTER instead, so a comparison tells the two apart.
void StatusRow(db::Database& db, const char* code, const char* descript) {
  RunFixture::Insert(db, "status",
                     {{"Compstatus", Value::Text(code)},
                      {"Descript", Value::Text(descript)},
                      {"IsClosed", Value::Integer(0)},
                      {"SortOrder", Value::Integer(3)},
                      {"LUseDate", Value::Text("01011999")},
                      {"LastUser", Value::Text("OLD")}});
}

// The target's status rows, in the order they were added.
std::vector<std::string> TargetStatuses(RunFixture& f) {
  return Rows(*f.target, "Select Compstatus, Descript, SortOrder, LUseDate, LastUser from status");
}

// The status row of every code the account's complaints use is added or overwritten, once per code, whatever
// "Check For Updates" says.
TEST(StatusTest, WritesOneRowPerCodeTheAccountsComplaintsUse) {
  for (bool check_for_updates : {false, true}) {
    SCOPED_TRACE(check_for_updates ? "box ticked" : "box not ticked");
    RunFixture f;
    f.OpenAudit();
    f.op.check_for_updates = check_for_updates;
    StatusRow(*f.source, "OPEN", "Open");
    StatusRow(*f.source, "CLOSED", "Closed");
    StatusRow(*f.source, "CUST'S REPLY", "Awaiting the customer");
    StatusRow(*f.source, "UNUSED", "Used by no complaint of the account");
    StatusRow(*f.target, "ARCHIVED", "The target's own");
    // Differs from the source's CLOSED in letter case only. The single expected row CLOSED|Closed
    // shows that the step matches this row regardless of case and overwrites it, code included,
    // instead of adding a second.
    StatusRow(*f.target, "closed", "The target's wording");
    // Five complaints with three distinct codes, so a copy per complaint would show as extra audit
    // lines. The apostrophe in CUST'S REPLY would end a quoted SQL text early if the code were
    // pasted in unescaped.
    for (const char* code : {"OPEN", "CLOSED", "OPEN", "CUST'S REPLY", "OPEN"}) {
      Complaint(*f.source, "acme FOODS", Value::Text(code));
    }
    Complaint(*f.source, "Other", Value::Text("UNUSED"));

    EXPECT_TRUE(StatusCodes(f.ctx).ok());

    EXPECT_THAT(TargetStatuses(f),
                UnorderedElementsAre("ARCHIVED|The target's own|3|01011999|OLD",
                                     "CLOSED|Closed|3|07032026|IMPORTER", "OPEN|Open|3|07032026|IMPORTER",
                                     "CUST'S REPLY|Awaiting the customer|3|07032026|IMPORTER"));
    std::vector<std::string> lines = StepLines(f);
    // One opening line, three codes and one closing line. The iterator arithmetic below relies on
    // there being at least two.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "Status Function entered ");
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
                UnorderedElementsAre("Status Record: : OPEN Transfered", "Status Record: : CLOSED Transfered",
                                     "Status Record: : CUST'S REPLY Transfered"));
    EXPECT_EQ(lines.back(), "Status Function Complete and Exit");
    EXPECT_EQ(f.op.progress.front(), "Getting Status Recordset");
    EXPECT_THAT(f.op.repainted,
                UnorderedElementsAre("Transfering Status Record: OPEN", "Transfering Status Record: CLOSED",
                                     "Transfering Status Record: CUST'S REPLY"));
  }
}

TEST(StatusTest, NoComplaintsWritesTheNoRecordsLineAndLeavesTheTarget) {
  RunFixture f;
  f.OpenAudit();
  StatusRow(*f.source, "OPEN", "Open");
  // The wording differs from the source's, so a copy made although the account has no complaints
  // would change this row.
  StatusRow(*f.target, "OPEN", "The target's wording");
  Complaint(*f.source, "Other", Value::Text("OPEN"));

  EXPECT_TRUE(StatusCodes(f.ctx).ok());

  EXPECT_THAT(StepLines(f), ElementsAre("Status Function entered ", "Status Function Exit -  No Records"));
  EXPECT_EQ(TargetStatuses(f), (std::vector<std::string>{"OPEN|The target's wording|3|01011999|OLD"}));
}

// The step stops at the code that cannot be copied, with the error's description and the closing line; the
// codes handled before it are written, each with its line, and nothing else is.
TEST(StatusTest, ACodeThatCannotBeCopiedStopsTheStep) {
  struct Case {
    const char* name;
    Value code;
    std::function<void(RunFixture&)> setup;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a complaint without a status", Value::Null(), [](RunFixture&) {}, "Invalid use of Null"},
      {"a code the source status table lacks", Value::Text("GONE"), [](RunFixture&) {}, "No current record"},
      {"the empty code, which the source status table lacks", Value::Text(""), [](RunFixture&) {},
       "No current record"},
      {"a target status column the source lacks", Value::Text("OPEN"),
       [](RunFixture& t) {
         ASSERT_TRUE(t.target->Execute("ALTER TABLE status ADD COLUMN Region TEXT").ok());
       },
       "Item not found in this collection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.OpenAudit();
    StatusRow(*t.source, "OPEN", "Open");
    StatusRow(*t.source, "CLOSED", "Closed");
    Complaint(*t.source, "ACME Foods", Value::Text("OPEN"));
    // The case's code goes in between two others, but the test assumes no order in which the step
    // takes them: rows may or may not have been written before it stops.
    Complaint(*t.source, "ACME Foods", c.code);
    Complaint(*t.source, "ACME Foods", Value::Text("CLOSED"));
    c.setup(t);

    EXPECT_FALSE(StatusCodes(t.ctx).ok());

    std::vector<std::string> lines = StepLines(t);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Status Function entered ");
    EXPECT_THAT(lines[lines.size() - 2], StartsWith("Error Occured: "));
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr(c.error));
    EXPECT_EQ(lines.back(), "Status Function Complete and Exit");
    std::vector<std::string> named;
    // Leaves out the opening line and the last two, error and closing: of four lines, only index 1
    // is read.
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
      ASSERT_THAT(lines[i], StartsWith("Status Record: : "));
      // Cuts the 17 characters of the prefix and the 11 of " Transfered": the 32 characters of
      // "Status Record: : OPEN Transfered" leave the 4 of OPEN.
      named.push_back(lines[i].substr(17, lines[i].size() - 17 - 11));
    }
    EXPECT_THAT(RunFixture::Column(*t.target, "Select Compstatus from status"),
                ::testing::UnorderedElementsAreArray(named));
  }
}

}  // namespace
}  // namespace cimport::transfer

/*
 * Runs NewAccount on a seeded source and target database and checks its outcomes: an active target
 * account is left alone, a deleted one revived, a missing one copied from the source's row, and a
 * failure reported with nothing written. The tests put the account names in f.op, call NewAccount
 * with f.ctx, then compare whole snapshots of ccaccnts and the audit lines. A test that runs it
 * repeatedly calls OpenAudit before each audited run, so the lines compared belong to that run
 * alone.
 */
#include "run/new_account.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/backend.h"
#include "testing/run_fixture.h"

namespace cimport::run {
namespace {

using cimport::testing::RunFixture;
using db::Value;

using Table = std::vector<std::vector<std::string>>;

// The same four lines are expected whether the account was found, revived or created, so only the
// table snapshots tell these outcomes apart.
const std::vector<std::string> kDoneLines = {"Audit File Opened", "NewAccount Function entered",
                                             "Account Updated", "NewAccount Function Exit"};

// Every row of ccaccnts in the engine's order, every column taken as text ("<null>" for Null).
Table Accounts(db::Database& db) {
  Table rows;
  auto rs = db.OpenRecordset("Select * from ccaccnts");
  EXPECT_TRUE(rs.ok()) << rs.status().message();
  if (!rs.ok()) return rows;
  for (; !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < (*rs)->FieldCount(); ++i) {
      Value v;
      std::string text;
      EXPECT_TRUE((*rs)->GetValue(i, &v).ok());
      // A value that gives no text is recorded as "<null>", which keeps Null distinct from an
      // empty string in the comparisons.
      row.push_back(v.ToText(&text).ok() ? text : "<null>");
    }
  }
  return rows;
}

// The dates and LastUser are old on purpose: they differ from what a run stamps, so a row that
// kept them can be told from a newly stamped one.
void Account(db::Database& db, const std::string& name, const std::string& opstatus, const std::string& trade,
             double credit) {
  RunFixture::Insert(db, "ccaccnts",
                     {{"Account", Value::Text(name)},
                      {"opstatus", Value::Text(opstatus)},
                      {"CretDate", Value::Text("01011990")},
                      {"LUseDate", Value::Text("02021991")},
                      {"LastUser", Value::Text("OLDUSER")},
                      {"TradeName", Value::Text(trade)},
                      {"Town", Value::Text("Leeds")},
                      {"CreditLimit", Value::Real(credit)},
                      {"MaxUsers", Value::Integer(7)},
                      {"Remarks", Value::Text("it's ours")}});
}

class NewAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.OpenAudit();
    // Emptied first, so that values found in them after a run must have been set by NewAccount.
    f.ctx.CretDate = f.ctx.LUseDate = f.ctx.LastUser = "";
    Account(*f.source, "O'Brien's Bakery", " ", "O'Brien's Bakery Ltd", 5000.5);
    // The deleted row stands before the active one of the same name, which lets the creation test
    // show which of the two is copied.
    Account(*f.source, "Harbour Fish Co", "D", "Harbour Fish (old ledger)", 0);
    Account(*f.source, "Harbour Fish Co", " ", "Harbour Fish Company", 800);
    Account(*f.source, "ACME Foods", " ", "Acme Foods plc", 25000);
  }

  RunFixture f;
};

TEST_F(NewAccountTest, AnActiveTargetAccountInAnyLetterCaseIsLeftUntouched) {
  // Active and deleted under the same name: the active row is found and nothing is written.
  Account(*f.target, "Acme Foods", "D", "Acme (closed)", 1);
  // Placed after the deleted row of that name, so a lookup that took the first match whatever its
  // opstatus would revive the wrong row and change the snapshot.
  Account(*f.target, "acme FOODS", " ", "Acme Foods plc", 20000);
  Account(*f.target, "Northern Retail", " ", "Northern Retail Group", 12000);
  const Table before = Accounts(*f.target);

  for (const char* box : {"Acme Foods", "ACME FOODS", "acme foods"}) {
    SCOPED_TRACE(box);
    f.OpenAudit();
    f.op.target_account = box;
    EXPECT_TRUE(NewAccount(f.ctx).ok());
    EXPECT_EQ(Accounts(*f.target), before);
    EXPECT_EQ(f.AuditLines(), kDoneLines);
  }
  // The context gets the day and user even though no row was written: the clock's 7 March 2026
  // becomes "07032026".
  EXPECT_EQ(f.ctx.CretDate, "07032026");
  EXPECT_EQ(f.ctx.LUseDate, "07032026");
  EXPECT_EQ(f.ctx.LastUser, "IMPORTER");
}

TEST_F(NewAccountTest, ADeletedTargetAccountIsRevivedWithOnlyItsOpstatusChanged) {
  Account(*f.target, "ACME FOODS", "D", "Acme (first ledger)", 1);
  Account(*f.target, "Acme Foods", "D", "Acme (second ledger)", 2);
  Account(*f.target, "Northern Retail", "D", "Northern Retail Group", 12000);
  Table expected = Accounts(*f.target);
  // Column 1 is opstatus. The old dates and user stay in the expected row, so a revival must not
  // stamp them.
  expected[0][1] = " ";  // opstatus of the first deleted row of that name, and nothing else

  f.op.target_account = "acme foods";
  EXPECT_TRUE(NewAccount(f.ctx).ok());
  // Compared without regard to order, because PostgreSQL may return an updated row at another
  // place.
  EXPECT_EQ(cimport::testing::OrderFree(Accounts(*f.target)), cimport::testing::OrderFree(expected));
  EXPECT_EQ(f.AuditLines(), kDoneLines);
}

TEST_F(NewAccountTest, AMissingTargetAccountIsCreatedFromTheSourceAccountsRow) {
  // The target has a column the source lacks: that one column is passed over, the row is still written.
  ASSERT_TRUE(f.target->Execute("ALTER TABLE ccaccnts ADD COLUMN Extra TEXT").ok());
  Account(*f.target, "Northern Retail", " ", "Northern Retail Group", 12000);
  const Table source = Accounts(*f.source);

  struct Case {
    const char* source_box;
    const char* target_box;
    std::size_t source_row;  // the first source row of that name in the engine's order
  };
  // Source rows count from 0 as SetUp inserts them. "harbour fish co" expects row 1, the deleted
  // one, so the source lookup takes the first match whatever its opstatus.
  for (const Case& c :
       {Case{"o'brien's BAKERY", "O'Brien's New Bakery", 0}, Case{"ACME Foods", "!!New Account!!", 3},
        Case{"harbour fish co", "Brand New Ltd", 1}}) {
    SCOPED_TRACE(c.target_box);
    f.OpenAudit();
    f.op.source_account = c.source_box;
    f.op.target_account = c.target_box;
    const std::size_t rows_before = Accounts(*f.target).size();
    EXPECT_TRUE(NewAccount(f.ctx).ok());
    EXPECT_EQ(f.AuditLines(), kDoneLines);

    const Table after = Accounts(*f.target);
    ASSERT_EQ(after.size(), rows_before + 1);
    // The first five columns are the run's own: the name as typed, a blank opstatus, two dates and
    // the user. From column 5, TradeName, the source row is copied, so the first case continues
    // with "O'Brien's Bakery Ltd".
    std::vector<std::string> expected = {c.target_box, " ", "07032026", "07032026", "IMPORTER"};
    expected.insert(expected.end(), source[c.source_row].begin() + 5, source[c.source_row].end());
    expected.push_back("<null>");  // Extra
    EXPECT_EQ(after.back(), expected);

    // The new account is found by the next run, apostrophe and all: no second row.
    f.OpenAudit();
    EXPECT_TRUE(NewAccount(f.ctx).ok());
    EXPECT_EQ(Accounts(*f.target).size(), rows_before + 1);
  }
}

TEST_F(NewAccountTest, TheDateTextIsDayMonthYearInEightDigits) {
  Account(*f.target, "Acme Foods", " ", "Acme Foods plc", 20000);
  f.op.target_account = "Acme Foods";
  struct Case {
    LocalDateTime when;
    const char* text;
  };
  // Single-digit days and months show the zero padding and the order: 2 January 2026 must give
  // "02012026", not "01022026".
  for (const Case& c : {Case{{2026, 1, 2, 9, 0, 0}, "02012026"}, Case{{1999, 12, 31, 23, 59, 59}, "31121999"},
                        Case{{2030, 10, 9, 0, 0, 0}, "09102030"}}) {
    f.clock.now = c.when;
    f.OpenAudit();
    EXPECT_TRUE(NewAccount(f.ctx).ok());
    EXPECT_EQ(f.ctx.CretDate, c.text);
    EXPECT_EQ(f.ctx.LUseDate, c.text);
  }
}

TEST_F(NewAccountTest, AnAccountThatCannotBeSetUpIsReportedAndNothingElseIsWritten) {
  CIMPORT_SKIP_ON_POSTGRES("the refusals this test plants are SQLite triggers");
  Account(*f.target, "Acme Foods", "D", "Acme (closed)", 1);
  struct Case {
    const char* what;
    const char* source_box;
    const char* target_box;
    const char* refusal;  // a trigger that makes the target refuse the write, or empty
    // With no source row the error must name the account looked for; in the other cases it must
    // carry the trigger's own message.
    const char* named;    // what the error text names
  };
  const std::vector<Case> cases = {
      {"no source row", "Nobody's Ltd", "Brand New Ltd", "", "Nobody's Ltd"},
      {"new row refused", "ACME Foods", "Brand New Ltd", "BEFORE INSERT", "refused"},
      {"revival refused", "ACME Foods", "acme foods", "BEFORE UPDATE", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one target, so the trigger of the case before has to go first, or it would
    // still refuse writes here.
    ASSERT_TRUE(f.target->Execute("DROP TRIGGER IF EXISTS refuse").ok());
    if (*c.refusal != '\0') {
      Status s = f.target->Execute(std::string("CREATE TRIGGER refuse ") + c.refusal +
                                   " ON ccaccnts BEGIN SELECT RAISE(ABORT, 'refused'); END");
      ASSERT_TRUE(s.ok()) << s.message();
    }
    const Table before = Accounts(*f.target);
    f.OpenAudit();
    f.op.source_account = c.source_box;
    f.op.target_account = c.target_box;

    EXPECT_FALSE(NewAccount(f.ctx).ok());
    EXPECT_EQ(Accounts(*f.target), before);
    const std::vector<std::string> lines = f.AuditLines();
    // A failed run still writes its entry and exit lines, with the error in place of "Account
    // Updated". The size is asserted because the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "NewAccount Function entered");
    EXPECT_EQ(lines[2].rfind("Error Occured: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(c.named), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "NewAccount Function Exit");
  }
}

}  // namespace
}  // namespace cimport::run

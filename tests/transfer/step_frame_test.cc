/*
 * Checks that target rows and the audit lines naming them appear together or not at all, and that
 * a step ends with the right result and closing lines. RowGroup is driven directly first, in the
 * order BeginRow, write, RowWritten, with Finish at the end, while a second connection shows what
 * has really been committed. RunTrapped is then given small bodies that fail or stop. The last
 * tests run the whole MasterFileRecord step against a refusing trigger or a locked file and
 * compare the target with the audit.
 */
#include "transfer/step_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "db/engine.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "transfer/master_file_record.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using transfer::testing::StepLines;

class RowGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIMPORT_SKIP_ON_POSTGRES(
        "the second connection, which sees only what is committed, opens the target's file");
    f.OpenAudit();
    auto other =
        db::OpenDatabase(*DefaultFileSystem(), f.target->path(), false, true, cimport::testing::Connect());
    ASSERT_TRUE(other.ok()) << other.status().message();
    reader = std::move(*other);
  }
  void TearDown() override {
    // The reader is null when SetUp ended before opening it, and TearDown runs even then.
    if (reader) (void)reader->Close();
  }

  // Writes on the same connection the group was given, so the row belongs to the group's open
  // transaction. The status is returned rather than asserted because one test expects the write to
  // fail.
  Status WriteRow(const std::string& code) {
    return f.target->Execute("INSERT INTO cProduct (Account, ProdCode) VALUES (?, ?)",
                             {Value::Text("Acme Foods"), Value::Text(code)});
  }
  // The rows another program sees in the target: the committed ones.
  std::vector<std::string> Committed() {
    return RunFixture::Column(*reader, "Select ProdCode from cProduct");
  }

  RunFixture f;
  // Declared after the fixture and therefore destroyed before it, so the second connection never
  // outlives the databases it reads.
  std::unique_ptr<db::Database> reader;
};

TEST_F(RowGroupTest, ALineIsWrittenOnlyOnceItsRowIsCommitted) {
  RowGroup group(*f.target, *f.audit, 2);
  for (const char* code : {"P1", "P2", "P3"}) {
    ASSERT_TRUE(group.BeginRow().ok());
    ASSERT_TRUE(WriteRow(code).ok());
    ASSERT_TRUE(group.RowWritten(std::string(code) + " written").ok());
    // One row of two leaves the group open: the row is invisible to the other connection and its
    // line is held back, although RowWritten has already succeeded.
    if (std::string(code) == "P1") {
      EXPECT_TRUE(Committed().empty());
      EXPECT_TRUE(StepLines(f).empty());
    }
  }
  // The group of two was committed with its lines; the third row waits for Finish.
  EXPECT_EQ(Committed(), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_THAT(StepLines(f), ElementsAre("P1 written", "P2 written"));

  // The third row alone does not fill a group, so without Finish neither it nor its line would be
  // written.
  ASSERT_TRUE(group.Finish().ok());
  EXPECT_EQ(Committed(), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_THAT(StepLines(f), ElementsAre("P1 written", "P2 written", "P3 written"));
}

// However fast rows come, a group holds no more than its bound of lines until its commit.
TEST_F(RowGroupTest, AGroupEndsOnceWhatItHoldsReachesItsBound) {
  const std::string line(100, 'x');
  // A limit of 1000 rows and one hour cannot be reached here, which leaves the 300 bytes as the
  // only reason to commit. Two lines hold 200 bytes plus their stamps and stay below that; three
  // reach it.
  RowGroup group(*f.target, *f.audit, 1000, std::chrono::hours(1), /*max_held_bytes=*/3 * line.size());
  for (const char* code : {"P1", "P2", "P3", "P4"}) {
    ASSERT_TRUE(group.BeginRow().ok());
    ASSERT_TRUE(WriteRow(code).ok());
    ASSERT_TRUE(group.RowWritten(line).ok());
  }
  // The third line passes the bound with its stamp: the first three are committed, the fourth waits.
  EXPECT_EQ(Committed(), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(StepLines(f).size(), 3u);
  ASSERT_TRUE(group.Finish().ok());
  EXPECT_EQ(StepLines(f).size(), 4u);
}

TEST_F(RowGroupTest, TheLinesOfAGroupTheEngineGaveUpAreDropped) {
  // The engine throws the whole open transaction away, as it does on a full disk.
  ASSERT_TRUE(f.target
                  ->Execute("CREATE TRIGGER give_up BEFORE INSERT ON cProduct WHEN NEW.ProdCode = 'P2' "
                            "BEGIN SELECT RAISE(ROLLBACK, 'group given up'); END")
                  .ok());
  // With the default limits P1 stays uncommitted, so the rollback that P2 sets off takes P1 away
  // too, after its line was already handed over.
  RowGroup group(*f.target, *f.audit);
  ASSERT_TRUE(group.BeginRow().ok());
  ASSERT_TRUE(WriteRow("P1").ok());
  ASSERT_TRUE(group.RowWritten("P1 written").ok());
  ASSERT_TRUE(group.BeginRow().ok());
  ASSERT_FALSE(WriteRow("P2").ok());

  // Finish has no transaction left to commit. It must report that as an error naming the target's
  // path, and must not write the held line, which would name a row that is gone.
  Status s = group.Finish();

  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr(f.target->path()));
  EXPECT_TRUE(Committed().empty());
  EXPECT_TRUE(StepLines(f).empty());
}

TEST(RunTrappedTest, AnErrorReturnsTheResultAsItStood) {
  for (bool set_before_error : {false, true}) {
    SCOPED_TRACE(set_before_error ? "error after the result was set" : "error before");
    RunFixture f;
    f.OpenAudit();

    // The body reports in two ways: through the flag r, which is the step's result so far, and
    // through the status it returns.
    Status result = RunTrapped(f.ctx, nullptr, "Step Function Complete and Exit", [&](bool& r) {
      r = set_before_error;
      return Status::Engine("closing failed");
    });

    // An error after r was set to true still gives an ok result; with r false the error itself is
    // returned. The audit gets the error line and the closing line in both cases.
    EXPECT_EQ(result.ok(), set_before_error);
    if (!set_before_error) {
      EXPECT_EQ(result.message(), "closing failed") << "the cause goes up with the error";
    }
    EXPECT_THAT(StepLines(f),
                ElementsAre("Error Occured: closing failed", "Step Function Complete and Exit"));
  }
}

TEST(RunTrappedTest, AStopEndsWithTheClosingLineAloneAndSaysItStopped) {
  RunFixture f;
  f.OpenAudit();
  // A stop is not treated as an error: no "Error Occured" line is written, and the caller can tell
  // it from a failure by its code.
  Status result = RunTrapped(f.ctx, nullptr, "Step Function Complete and Exit",
                             [&](bool&) { return Status::Stopped("stop asked for"); });
  EXPECT_EQ(result.code(), Status::Code::kStopped);
  EXPECT_THAT(StepLines(f), ElementsAre("Step Function Complete and Exit"));
}

// Whatever stops a step, the audit names exactly the rows the target holds: none that the engine refused or
// threw away, none missing.
TEST(RowGroupPromiseTest, TheAuditNamesExactlyTheRowsInTheTarget) {
  CIMPORT_SKIP_ON_POSTGRES("the refusals this test plants are SQLite triggers");
  struct Case {
    const char* name;
    bool check_for_updates;
    const char* trigger;
    std::vector<std::string> kept;  // the target account's rows afterwards
  };
  // RAISE(ABORT) undoes only the refused statement, so the rows before it in the group survive and
  // must be committed: refusing P3 keeps P1 and P2. RAISE(ROLLBACK) undoes the whole transaction,
  // so nothing is kept. P4 is never reached in these cases.
  const std::vector<Case> cases = {
      {"an added row refused",
       false,
       "CREATE TRIGGER refuse BEFORE INSERT ON cProduct WHEN NEW.ProdCode = 'P3' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {"P1", "P2"}},
      {"a changed row refused",
       true,
       "CREATE TRIGGER refuse BEFORE UPDATE ON cProduct WHEN NEW.ProdCode = 'P2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {"P1", "P2 old"}},
      {"the engine gives the group up",
       false,
       "CREATE TRIGGER refuse BEFORE INSERT ON cProduct WHEN NEW.ProdCode = 'P3' "
       "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.OpenAudit();
    t.op.check_for_updates = c.check_for_updates;
    for (const char* code : {"P1", "P2", "P3", "P4"}) {
      RunFixture::Insert(*t.source, "cProduct",
                         {{"Account", Value::Text("ACME Foods")}, {"ProdCode", Value::Text(code)}});
    }
    // Gives the step an existing P2 to change instead of add. Its Descript "old" shows afterwards
    // whether the refused update left the row alone.
    if (c.check_for_updates) {
      RunFixture::Insert(*t.target, "cProduct",
                         {{"Account", Value::Text("Acme Foods")},
                          {"ProdCode", Value::Text("P2")},
                          {"Descript", Value::Text("old")}});
    }
    ASSERT_TRUE(t.target->Execute(c.trigger).ok());

    EXPECT_FALSE(MasterFileRecord(t.ctx, "cProduct", 4).ok());
    // The rows below are read on this same connection, which would also see its own uncommitted
    // ones; with no transaction open, what it reads is committed.
    EXPECT_FALSE(t.target->InTransaction());

    std::vector<std::string> target =
        RunFixture::Column(*t.target, "Select ProdCode || ifnull(' ' || Descript, '') from cProduct");
    EXPECT_THAT(target, UnorderedElementsAreArray(c.kept));
    std::vector<std::string> lines = StepLines(t), named;
    for (const std::string& line : lines) {
      // Takes off the 10 characters of "cProduct: " and the last 11 of the line, leaving the
      // product code.
      if (line.rfind("cProduct: ", 0) == 0) named.push_back(line.substr(10, line.size() - 10 - 11));
    }
    std::vector<std::string> written_by_the_step;
    for (const std::string& row : target) {
      // A row with a space is the seeded "P2 old", which the step did not write and the audit must
      // not name. From "P1" and "P2 old" only P1 remains to be compared.
      if (row.find(' ') == std::string::npos) written_by_the_step.push_back(row);
    }
    EXPECT_THAT(named, UnorderedElementsAreArray(written_by_the_step));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines[lines.size() - 2], StartsWith("Error Occured: "));
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr("refused"));
    EXPECT_EQ(lines.back(), "MasterFileRecord Function Complete and Exit");
  }
}

// Another program reading the target keeps the commit from going through. Neither then nor later may the
// target get rows that the audit does not name.
TEST(RowGroupPromiseTest, ACommitTheTargetRefusesLeavesNoRowUnnamed) {
  CIMPORT_SKIP_ON_POSTGRES("a reader keeps a SQLite file's commit from going through; PostgreSQL's never do");
  RunFixture t;
  t.OpenAudit();
  for (const char* code : {"P1", "P2"}) {
    RunFixture::Insert(*t.source, "cProduct",
                       {{"Account", Value::Text("ACME Foods")}, {"ProdCode", Value::Text(code)}});
  }
  // A row of another account gives the reader something to stand on, and is the one row that
  // should be left at the end.
  RunFixture::Insert(*t.target, "cProduct",
                     {{"Account", Value::Text("Elsewhere")}, {"ProdCode", Value::Text("X1")}});
  auto reader =
      db::OpenDatabase(*DefaultFileSystem(), t.target->path(), false, true, cimport::testing::Connect());
  ASSERT_TRUE(reader.ok()) << reader.status().message();
  {
    // The inner scope ends the reading before the connection is closed, but only after the step
    // has run into the lock.
    auto reading =
        (*reader)->OpenRecordset("Select * from cProduct");  // holds the file while it stands on a row
    ASSERT_TRUE(reading.ok());
    EXPECT_FALSE(MasterFileRecord(t.ctx, "cProduct", 4).ok());
  }
  // A transaction left open here could still be committed once the reader lets go, bringing in
  // rows whose lines were never written.
  EXPECT_FALSE(t.target->InTransaction());
  ASSERT_TRUE((*reader)->Close().ok());
  ASSERT_TRUE(t.target->Close().ok());

  // Opened afresh after both connections are closed, so this shows what the file itself holds and
  // not what a connection had pending.
  auto file = db::OpenDatabase(*DefaultFileSystem(), t.target_folder + "/complain.mdb", false, true,
                               cimport::testing::Connect());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(RunFixture::Column(**file, "Select ProdCode from cProduct"), (std::vector<std::string>{"X1"}));
  std::vector<std::string> lines = StepLines(t);
  // Exactly three lines, opening, error and closing, leave no room for one that names P1 or P2.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[1], StartsWith("Error Occured: "));
  EXPECT_THAT(lines[1], HasSubstr("database is locked"));
  EXPECT_EQ(lines[2], "MasterFileRecord Function Complete and Exit");
  (void)(*file)->Close();
}

}  // namespace
}  // namespace cimport::transfer

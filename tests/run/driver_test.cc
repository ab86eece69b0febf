/*
 * Runs the whole import through cmdImport on small databases and checks what the operator is
 * shown, what the audit file holds and which rows reach the target. Scene joins the database
 * fixture with a file system that can be told to fail, and its Import overloads lead to a single
 * call of the driver. Tests change the databases, the operator's answers or the disk room first,
 * import, then compare messages, audit lines and reports. Since the clock and format are fixed, an
 * audit file's size can be worked out or measured beforehand, which the disk-full tests depend on.
 */
#include "run/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "run/faulty_file_system.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"

namespace cimport::run {

using context::MessageStyle;
using context::Operator;
namespace {

using cimport::testing::FaultyFileSystem;
using cimport::testing::RunFixture;
using db::Value;

constexpr char kFirstQuestion[] = "Are you sure you wish to proceed?";
constexpr char kLastChance[] = "Last chance, Are you sure you wish to proceed?";

// The bytes one audit line takes with the fixed clock and format: text, "dd/mm/yyyy hh:mm:ss", CR LF twice.
std::size_t LineBytes(const std::string& text) { return text.size() + 19 + 4; }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
// The size test comes first because the subtraction is unsigned: a suffix longer than the text
// would wrap round and make compare throw.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A small populated source and an empty target, each run's operator answering Yes twice.
class Scene {
 public:
  // The expected counts in the tests below follow from these rows: one account, one complaint, its
  // status and one row in each of four lookup tables. A row added here changes the summary text
  // and row counts they compare with.
  Scene() {
    f.op.answers = {true, true};
    db::Database& s = *f.source;
    RunFixture::Insert(s, "ccaccnts",
                       {{"Account", Value::Text("ACME Foods")},
                        {"opstatus", Value::Text(" ")},
                        {"TradeName", Value::Text("Acme Foods plc")}});
    RunFixture::Insert(s, "complain",
                       {{"compRef", Value::Text("C0000001")},
                        {"Account", Value::Text("ACME Foods")},
                        {"Compstatus", Value::Text("OPEN")}});
    RunFixture::Insert(s, "status", {{"Compstatus", Value::Text("OPEN")}, {"Descript", Value::Text("Open")}});
    // All four tables get the same key, K1, which is the row the report has to name when the
    // cIntact step fails.
    for (const auto& [table, key] :
         std::vector<std::pair<std::string, std::string>>{{"cProduct", "ProdCode"},
                                                          {"cExtact", "ExtAction"},
                                                          {"cIntact", "IntAction"},
                                                          {"cExanals", "Analysis"}}) {
      RunFixture::Insert(s, table, {{"Account", Value::Text("ACME Foods")}, {key, Value::Text("K1")}});
    }
  }

  RunOutcome Import() { return Import(f.Opened(f.dir.File("target/complain.mdb.001"))); }
  RunOutcome Import(const OpenedPair& open) { return Import(open, f.op); }
  // Both other overloads end here, so every run of a Scene writes through fs, where a test can
  // refuse new files or limit the bytes left, and takes its times from the fixture's clock.
  RunOutcome Import(const OpenedPair& open, Operator& op) {
    RunServices services{&fs, &f.clock, &f.format};
    return cmdImport(open, op, services);
  }

  // Rows of `table` in the target under the target account.
  long TargetRows(const std::string& table) {
    // Both sides are put in upper case, so a row counts whichever case its account was stored in.
    // The account is the one f.op names at the time of the call, not the one a past run used.
    Result<long> n = f.target->CountRows("Select * from " + table + " where ucase(account) = ucase(?)",
                                         {Value::Text(f.op.target_account)});
    EXPECT_TRUE(n.ok()) << n.status().message();
    // A failed count gives -1, which equals none of the row numbers the tests expect, so it cannot
    // pass for an empty table.
    return n.ok() ? *n : -1;
  }
  // Tells whether a run got as far as its preparation by looking for the AccountTransfer table,
  // which appears in the source and not in the target. The list of tables is refreshed first, as
  // the run may have added one since it was last read.
  bool Prepared() {
    db::TableDefs& defs = f.source->tableDefs();
    EXPECT_TRUE(defs.Refresh().ok());
    for (int i = 0; i < defs.Count(); ++i) {
      // The backend may store the name in another case, so the name sought is put in its stored
      // form first.
      if (defs.Name(i) == cimport::testing::NameAsStored("AccountTransfer")) return true;
    }
    return false;
  }
  bool AuditFileExists() { return fs.IsOrdinaryFile(f.AuditPath()); }
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const auto& m : f.op.messages) texts.push_back(m.text);
    return texts;
  }
  // The progress texts the driver itself shows.
  std::vector<std::string> DriverProgress(const std::vector<std::string>& texts) {
    // The steps show texts of their own in between, so the driver's are picked out by their first
    // words. A driver text with a new beginning has to be added to this test or it goes unchecked.
    std::vector<std::string> out;
    for (const std::string& t : texts) {
      if (StartsWith(t, "Starting on ") || StartsWith(t, "Opening ") || StartsWith(t, "Checking "))
        out.push_back(t);
    }
    return out;
  }
  // Nothing prepared, opened or written.
  void ExpectUntouched() {
    // The row count uses the current target account, so a test that blanks the account must put it
    // back before calling this.
    EXPECT_FALSE(Prepared());
    EXPECT_FALSE(AuditFileExists());
    EXPECT_EQ(TargetRows("ccaccnts"), 0);
  }

  RunFixture f;
  FaultyFileSystem fs;
};

// Tests on this fixture share one Scene among all their cases and must reset what a case leaves
// behind. Tests that alter tables or fill the disk make a new Scene for each case instead.
class DriverTest : public ::testing::Test, public Scene {};

TEST_F(DriverTest, AnsweringNoEndsTheRunBeforeAnythingIsDone) {
  struct Case {
    std::deque<bool> answers;
    std::vector<std::string> asked;
  };
  // The first case holds a Yes after its No: if the driver went on to ask again, the second
  // question would show up in the messages. The second case says Yes, then No, so both questions
  // are expected.
  for (const Case& c :
       {Case{{false, true}, {kFirstQuestion}}, Case{{true, false}, {kFirstQuestion, kLastChance}}}) {
    SCOPED_TRACE(c.asked.size());
    // The messages of the case before would otherwise be counted with this one's, as the operator
    // is shared.
    f.op.messages.clear();
    f.op.answers = c.answers;
    EXPECT_EQ(Import(), RunOutcome::kDeclined);
    EXPECT_EQ(Shown(), c.asked);
    for (const auto& m : f.op.messages) EXPECT_EQ(m.style, MessageStyle::kYesNo);
    EXPECT_TRUE(f.op.progress.empty());
    ExpectUntouched();
  }
}

TEST_F(DriverTest, ARunThatCannotStartSaysWhyAndAsksNothing) {
  struct Case {
    const char* what;
    std::function<void(OpenedPair&)> change;
    const char* named;
  };
  // The first two cases change the opened pair and the other three the operator, so each change
  // has to be made after both are set up anew.
  const std::vector<Case> cases = {
      {"no source", [](OpenedPair& o) { o.dbSource = nullptr; }, "databases"},
      {"no target", [](OpenedPair& o) { o.dbTarget = nullptr; }, "databases"},
      {"no source account", [&](OpenedPair&) { f.op.source_account = ""; }, "import from"},
      {"no target account", [&](OpenedPair&) { f.op.target_account = ""; }, "import to"},
      {"no user", [&](OpenedPair&) { f.op.import_user = ""; }, "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh operator drops the messages and progress of the case before, and also the accounts
    // and answers, which are therefore all filled in again.
    f.op = {};
    f.op.source_account = "ACME Foods";
    f.op.target_account = "Acme Foods";
    f.op.import_user = "IMPORTER";
    f.op.answers = {true, true};
    OpenedPair open = f.Opened();
    c.change(open);
    EXPECT_EQ(Import(open), RunOutcome::kNotStarted);
    // One message in all means that neither question was asked, even though two Yes answers were
    // ready.
    ASSERT_EQ(f.op.messages.size(), 1u);
    EXPECT_EQ(f.op.messages[0].style, MessageStyle::kStop);
    EXPECT_NE(f.op.messages[0].text.find(c.named), std::string::npos) << f.op.messages[0].text;
    EXPECT_TRUE(f.op.progress.empty());
    // The case without a target account left it empty, and counting the rows of an empty account
    // would prove nothing about the real one.
    f.op.target_account = "Acme Foods";
    ExpectUntouched();
  }
}

TEST_F(DriverTest, ACompleteRunCallsEveryStepInOrderAndEndsWithImportCompleted) {
  EXPECT_EQ(Import(), RunOutcome::kCompleted);

  ASSERT_EQ(f.op.messages.size(), 3u);
  EXPECT_EQ(Shown(), (std::vector<std::string>{kFirstQuestion, kLastChance, "Import Completed"}));
  EXPECT_EQ(f.op.messages[2].style, MessageStyle::kStop);

  const std::vector<std::string> lines = f.AuditLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "Audit File Opened");
  EXPECT_EQ(lines.back(), "Import Completed");
  std::vector<std::string> entries;
  // Only entry lines are kept, so the comparison below checks the order of the steps and that none
  // runs twice or is left out, whatever else they write to the audit.
  for (const std::string& line : lines) {
    if (line.find("Function entered") != std::string::npos) entries.push_back(line);
  }
  std::vector<std::string> expected = {"NewAccount Function entered", "ComplaintRecord Function entered"};
  // The sixteen lookup tables in the order the driver takes them. The failure test relies on this
  // order too: cIntact is the eleventh, with cExtact before it and cExanals after it.
  for (const char* table :
       {"cProdgrp", "cProduct", "csubgrp", "ccGroup", "csubsafe", "ccSafety", "compextra", "ccSource",
        "cFrom", "cExtact", "cIntact", "cExanals", "cManufac", "Letters", "cSetSear", "cSetSea2"}) {
    expected.push_back(std::string("MasterFileRecord Function entered for Table ") + table);
  }
  // The blank at the end of each text is part of the audit line, and the comparison is exact.
  for (const char* step :
       {"Docindx Function entered ", "PhotoIndex Function entered ", "Notes Function entered ",
        "StandardPara Function entered ", "Status Function entered "}) {
    expected.push_back(step);
  }
  EXPECT_EQ(entries, expected);

  EXPECT_TRUE(Prepared());
  EXPECT_EQ(TargetRows("ccaccnts"), 1);
  EXPECT_EQ(TargetRows("complain"), 1);
  EXPECT_EQ(TargetRows("cExanals"), 1);

  // The closing message carries what each step did, in the driver's order.
  ASSERT_EQ(f.op.reports.size(), 1u);
  const context::RunReport& report = f.op.reports[0];
  EXPECT_EQ(report.cause, "");
  EXPECT_EQ(report.audit_path, f.AuditPath());
  std::vector<std::string> names;
  for (const context::StepCounts& c : report.steps) names.push_back(c.step);
  // Two steps of the preparation come before NewAccount, which is why it stands at index 2. With
  // the 23 steps that write an entry line (2, then 16 lookup tables, then 5) that makes 25. The
  // summary below has only eight lines, as steps that did nothing are left out of it.
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(names[0], "cSetSea2");
  EXPECT_EQ(names[2], "NewAccount");
  EXPECT_EQ(names.back(), "Status");
  // One complaint without a note file, a row in four lookup tables, its status.
  EXPECT_EQ(context::SummaryText(report.steps),
            "NewAccount: 1 row added\n"
            "ComplaintRecord: 1 row added\n"
            "MasterFileRecord cProduct: 1 row added\n"
            "MasterFileRecord cExtact: 1 row added\n"
            "MasterFileRecord cIntact: 1 row added\n"
            "MasterFileRecord cExanals: 1 row added\n"
            "Notes: 1 file missing\n"
            "Status: 1 row added\n");
}

TEST_F(DriverTest, TheDriversProgressTextsComeInStepOrderWithoutRepaint) {
  ASSERT_EQ(Import(), RunOutcome::kCompleted);
  // Some texts end in a blank and some do not, and both forms are compared exactly. The list ends
  // with the paragraphs because the status step shows no text with one of the driver's beginnings.
  const std::vector<std::string> expected = {
      "Opening Audit File",
      "Checking Account Setup",
      "Starting on Complaints",
      "Starting on Product Group",
      "Starting on Product ",
      "Starting on Comp Sub Group",
      "Starting on Comp Group ",
      "Starting on Comp Sub Safe",
      "Starting on Comp Safety ",
      "Starting on Complaint Extra",
      "Starting on Complaint Source",
      "Starting on Purchase From ",
      "Starting on External Actions ",
      "Starting on Internal Actions ",
      "Starting on Extract Analysis ",
      "Starting on Manufactures ",
      "Starting on Letters ",
      "Starting on cSetSear ",
      "Starting on cSetSea2 ",
      "Starting on Docindx ",
      "Starting on PhotoIndex ",
      "Starting on Notes ",
      "Starting on Paragraphs ",
  };
  EXPECT_EQ(DriverProgress(f.op.progress), expected);
  EXPECT_TRUE(DriverProgress(f.op.repainted).empty());
  // This looks at the unfiltered list, so it also shows that the preparation puts up no progress
  // text of any kind before the audit file is opened.
  EXPECT_EQ(f.op.progress.front(), "Opening Audit File");
}

// Each case makes one step fail and looks at both sides of it: what the earlier steps wrote stays
// in the target, and the steps after it neither enter the audit nor write rows.
TEST(DriverFailureTest, TheFirstFailingStepEndsTheRunWithItsMessageAndLastAuditLine) {
  struct Case {
    const char* what;
    std::function<void(RunFixture&)> setup;
    std::string message;
    std::vector<std::string>
        tail;                 // the audit file's last lines; "Error Occured: " stands for any description
    std::string not_entered;  // the entry line of a step that must not have run, or empty
    std::string kept;         // a table the steps before the failure wrote the account's row to, or empty
    std::string not_written;  // a table that must hold no row of the account, or empty
    std::string row;          // the row the failure was at, as the report names it
  };
  // Adding a column to the target alone makes the step that copies the table fail, as the source
  // has nothing to fill it from. A failed ASSERT leaves only this lambda, not the test that called
  // it.
  auto alter = [](const char* sql) {
    return [sql](RunFixture& f) { ASSERT_TRUE(f.target->Execute(sql).ok()) << sql; };
  };
  const std::vector<Case> cases = {
      {"account set-up",
       [](RunFixture& f) { f.op.source_account = "Nobody's Ltd"; },
       "Error during NewAccount - Import Cancelled",
       {"Error Occured: ", "NewAccount Function Exit", "Error during NewAccount "},
       "ComplaintRecord Function entered",
       "",
       "ccaccnts",
       ""},
      {"complaints",
       alter("ALTER TABLE complain ADD COLUMN Extra TEXT"),
       "Error during ComplaintRecords. Import Cancelled",
       {"Error Occured: ", "ComplaintRecord Function Complete and Exit", "Error during ComplaintRecords"},
       "MasterFileRecord Function entered for Table cProdgrp",
       "ccaccnts",
       "cProduct",
       "C0000001"},
      {"eleventh lookup table",
       alter("ALTER TABLE cIntact ADD COLUMN Extra TEXT"),
       "Error during MasterFileRecord cIntact. Import Cancelled",
       {"Error Occured: ", "MasterFileRecord Function Complete and Exit",
        "Error during MasterFileRecord cIntact"},
       "MasterFileRecord Function entered for Table cExanals",
       "cExtact",
       "cExanals",
       "K1"},
      {"statuses",
       [](RunFixture& f) {
         // The status step has to find each complaint's status in the source. No status row there
         // says GONE, so the step fails on that value, after all the others have done their work.
         RunFixture::Insert(*f.source, "complain",
                            {{"compRef", Value::Text("C0000002")},
                             {"Account", Value::Text("ACME Foods")},
                             {"Compstatus", Value::Text("GONE")}});
       },
       "Error during Status - Import Cancelled",
       {"Error Occured: ", "Status Function Complete and Exit", "Error during Status "},
       "",
       "cExanals",
       "",
       "GONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The set-up changes tables and rows for good, so each case needs databases of its own.
    Scene s;
    c.setup(s.f);

    EXPECT_EQ(s.Import(), RunOutcome::kCancelled);
    ASSERT_FALSE(s.f.op.messages.empty());
    EXPECT_EQ(s.f.op.messages.back().text, c.message);
    EXPECT_EQ(s.f.op.messages.back().style, MessageStyle::kStop);
    EXPECT_FALSE(Contains(s.Shown(), "Import Completed"));

    const std::vector<std::string> lines = s.f.AuditLines();
    // The message's cause is the audit's error line.
    ASSERT_EQ(s.f.op.reports.size(), 1u);
    // The cause is compared with the audit instead of a fixed text, because the description after
    // the prefix depends on the database engine.
    EXPECT_TRUE(StartsWith(s.f.op.reports[0].cause, "Error Occured: ")) << s.f.op.reports[0].cause;
    EXPECT_TRUE(Contains(lines, s.f.op.reports[0].cause));
    EXPECT_EQ(s.f.op.reports[0].audit_path, s.f.AuditPath());
    // What the steps wrote up to the failing one, and where that one failed.
    const context::RunReport& report = s.f.op.reports[0];
    ASSERT_FALSE(report.steps.empty());
    // The failing step is counted too, as the last in the list, and no later step may follow it
    // there.
    EXPECT_EQ(report.failed_step, report.steps.back().step);
    EXPECT_EQ(report.row, c.row);
    ASSERT_GE(lines.size(), c.tail.size());
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& line = lines[lines.size() - c.tail.size() + i];
      if (c.tail[i] == "Error Occured: ") {
        // The line must be longer than the prefix, so an error written without a description fails
        // the test.
        EXPECT_TRUE(StartsWith(line, c.tail[i]) && line.size() > c.tail[i].size()) << line;
      } else {
        EXPECT_EQ(line, c.tail[i]);
      }
    }
    EXPECT_FALSE(Contains(lines, "Import Completed"));
    // An empty field means the case has nothing to check here, as with the status step, which has
    // no step after it.
    if (!c.not_entered.empty()) {
      EXPECT_FALSE(Contains(lines, c.not_entered));
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(s.TargetRows(c.kept), 1) << c.kept;
    }
    if (!c.not_written.empty()) {
      EXPECT_EQ(s.TargetRows(c.not_written), 0) << c.not_written;
    }
  }
}

// An operator who takes a minute over every message before dismissing it.
class SlowReader : public cimport::testing::ScriptedOperator {
 public:
  explicit SlowReader(cimport::testing::FixedClock& clock) : clock_(clock) {}
  void Message(const std::string& text, MessageStyle style) override {
    ScriptedOperator::Message(text, style);
    // The clock moves only after the message is recorded, so a line written before the message and
    // one written after its dismissal bear different times. The minute is raised without a carry
    // into the hour, which is enough for the single message of these runs.
    clock_.now.minute += 1;
  }

 private:
  cimport::testing::FixedClock& clock_;
};

// Covers a run that completes and one that fails, since both close with a message followed by a
// last audit line.
TEST(DriverFailureTest, TheLastLineIsWrittenOnceTheMessageIsDismissed) {
  struct Case {
    bool status_fails;
    std::string last;
  };
  for (const Case& c : {Case{false, "Import Completed"}, Case{true, "Error during Status "}}) {
    SCOPED_TRACE(c.last);
    Scene s;
    if (c.status_fails) {
      RunFixture::Insert(*s.f.source, "complain",
                         {{"compRef", Value::Text("C0000002")},
                          {"Account", Value::Text("ACME Foods")},
                          {"Compstatus", Value::Text("GONE")}});
    }
    // The operator is made from the clock alone, so the accounts and the user are copied from the
    // scene's own by hand.
    SlowReader op(s.f.clock);
    op.source_account = s.f.op.source_account;
    op.target_account = s.f.op.target_account;
    op.import_user = s.f.op.import_user;
    op.answers = {true, true};
    s.Import(s.f.Opened(), op);

    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().style, MessageStyle::kStop);
    // The raw text is read because AuditLines gives the lines without their times, and the times
    // are what matters here.
    const std::string content = cimport::testing::ReadFile(s.f.AuditPath());
    // The expected end joins the time of the line before, 14:05:09, to the last line and its time,
    // 14:06:09. The minute between them is the one the operator took over the closing message; a
    // line written before the message was dismissed would still say 14:05:09.
    EXPECT_TRUE(EndsWith(content, "07/03/2026 14:05:09\r\n\r\n" + c.last + "07/03/2026 14:06:09\r\n\r\n"))
        << content.substr(content.size() > 200 ? content.size() - 200 : 0);
  }
}

TEST_F(DriverTest, AnAuditFileThatCannotBeOpenedCancelsTheRunBeforeTheAccountSetUp) {
  fs.refuse_new_files = true;
  EXPECT_EQ(Import(), RunOutcome::kCancelled);
  // The ending's text alone, as every ending's; why is its cause.
  EXPECT_EQ(Shown(), (std::vector<std::string>{kFirstQuestion, kLastChance,
                                               "unable to Open Audit Box. Import Cancelled"}));
  EXPECT_EQ(f.op.messages.back().style, MessageStyle::kStop);
  ASSERT_EQ(f.op.reports.size(), 1u);
  EXPECT_EQ(f.op.reports[0].cause, "cannot create " + f.AuditPath() + ": Permission denied");
  EXPECT_EQ(f.op.reports[0].failed_step, "OpenAuditFile");
  // The report names no audit file because none was made, so the operator is not sent to look for
  // one.
  EXPECT_EQ(f.op.reports[0].audit_path, "");
  EXPECT_FALSE(AuditFileExists());
  EXPECT_EQ(TargetRows("ccaccnts"), 0);
  EXPECT_EQ(DriverProgress(f.op.progress), std::vector<std::string>{"Opening Audit File"});
}

TEST(DriverFailureTest, AnAuditLineThatCannotBeWrittenStopsTheRunWhereItGot) {
  struct Case {
    const char* what;
    std::vector<std::string> fitting;  // the lines that still fit on the disk
    std::string not_shown;             // the next step's progress text
    std::string written;               // the table the step under way wrote to before the disk filled
    long rows;                         // its rows after: a group of rows the audit cannot name is taken back
  };
  const std::vector<Case> cases = {
      {"account set-up",
       {"Audit File Opened", "NewAccount Function entered"},
       "Starting on Complaints",
       "ccaccnts",
       1},
      {"complaints",
       {"Audit File Opened", "NewAccount Function entered", "Account Updated", "NewAccount Function Exit",
        "ComplaintRecord Function entered"},
       "Starting on Product Group",
       "complain",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    // Ten bytes are left over after the fitting lines, fewer than the 23 that the time and line
    // ends take alone, so no further line fits. For the account set-up that is 40 for "Audit File
    // Opened", 50 for "NewAccount Function entered" and 10 spare: 100 bytes.
    s.fs.bytes_left = 10;
    for (const std::string& line : c.fitting) s.fs.bytes_left += LineBytes(line);

    EXPECT_EQ(s.Import(), RunOutcome::kCancelled);
    const std::vector<std::string> shown = s.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[2].find(s.f.AuditPath()), std::string::npos) << shown[2];
    EXPECT_TRUE(EndsWith(shown[2], " - Import Cancelled")) << shown[2];
    // The lines must be exactly those that fitted, so no piece of the line that failed may show up
    // as a line.
    EXPECT_EQ(s.f.AuditLines(), c.fitting);
    EXPECT_FALSE(Contains(s.f.op.progress, c.not_shown));
    EXPECT_EQ(s.TargetRows(c.written), c.rows);
  }
}

// The preparation needs cSetSea2 with its Tagger column in the target. With either gone the run
// stops after both questions, names what is missing, and leaves no AccountTransfer table in the
// source and no audit file.
TEST(DriverFailureTest, ATargetThatCannotBePreparedStopsTheRunBeforeTheAuditFile) {
  struct Case {
    const char* change;
    const char* named;
  };
  for (const Case& c :
       {Case{"DROP TABLE cSetSea2", "cSetSea2"}, Case{"ALTER TABLE cSetSea2 DROP COLUMN Tagger", "Tagger"}}) {
    SCOPED_TRACE(c.change);
    Scene s;
    Status changed = s.f.target->Execute(c.change);
    ASSERT_TRUE(changed.ok()) << changed.message();

    EXPECT_EQ(s.Import(), RunOutcome::kCancelled);
    const std::vector<std::string> shown = s.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[2].find(c.named), std::string::npos) << shown[2];
    EXPECT_TRUE(EndsWith(shown[2], " - Import Cancelled")) << shown[2];
    EXPECT_EQ(s.f.op.messages[2].style, MessageStyle::kStop);
    EXPECT_TRUE(s.f.op.progress.empty());
    s.ExpectUntouched();
  }
}

TEST_F(DriverTest, EachRunCreatesTheAuditFileAfresh) {
  CIMPORT_SKIP_ON_POSTGRES(
      "table names are folded to lower case, so a second run's search for "
      "AccountTransfer by its exact name finds none and its preparation fails");
  ASSERT_EQ(Import(), RunOutcome::kCompleted);
  // Taken now because the second run replaces the file; it is used only to explain a failure.
  const std::size_t first_run = f.AuditLines().size();

  f.op.answers = {true, true};
  f.op.source_account = "Nobody's Ltd";
  EXPECT_EQ(Import(), RunOutcome::kCancelled);
  const std::vector<std::string> lines = f.AuditLines();
  // Five lines are the whole of a run that fails in the account set-up: opened, entered, the
  // error, the step's exit and the closing line. Had the file been added to, the first run's lines
  // would still stand before them.
  ASSERT_EQ(lines.size(), 5u) << "the first run wrote " << first_run;
  EXPECT_EQ(lines[0], "Audit File Opened");
  EXPECT_EQ(lines[1], "NewAccount Function entered");
  EXPECT_EQ(lines[4], "Error during NewAccount ");
}

TEST(DriverFailureTest, ALastAuditLineThatCannotBeWrittenIsReported) {
  std::size_t complete = 0;
  {
    Scene s;
    ASSERT_EQ(s.Import(), RunOutcome::kCompleted);
    complete = cimport::testing::ReadFile(s.f.AuditPath()).size();
  }
  // The same run on fresh databases, with room for all but the last byte.
  Scene s;
  // With the clock fixed and the databases alike, the second run writes the same bytes as the
  // first, so one byte less makes exactly the last line fail.
  s.fs.bytes_left = complete - 1;
  EXPECT_EQ(s.Import(), RunOutcome::kCancelled);
  const std::vector<std::string> shown = s.Shown();
  // The closing message is shown before the last line is written, so the operator has already read
  // "Import Completed" when the write fails. A fourth message then corrects it, and the outcome is
  // kCancelled.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2], "Import Completed");
  EXPECT_NE(shown[3].find(s.f.AuditPath()), std::string::npos) << shown[3];
  EXPECT_NE(s.f.AuditLines().back(), "Import Completed");
}

// An operator who asks the run to stop once `when` holds; the ask then stays for the rest of the run.
class StoppingOperator : public cimport::testing::ScriptedOperator {
 public:
  // Starts as a copy of the given operator, with its accounts, user and answers. The condition
  // must be set before the run, as calling an empty std::function throws.
  explicit StoppingOperator(const ScriptedOperator& choices) : ScriptedOperator(choices) {}

  std::function<bool(const StoppingOperator&)> when;
  long rows = 0;                   // RowProgress calls so far
  std::vector<std::string> steps;  // the steps started so far

  void StepStarted(int, int, const std::string& name) override { steps.push_back(name); }
  void RowProgress(long, long) override { ++rows; }
  // Once true the answer stays true and the condition is not asked again, so it need not go on
  // holding, and the driver gets the same reply however often it asks.
  bool StopRequested() override { return stop_ = stop_ || when(*this); }

 private:
  bool stop_ = false;
};

constexpr char kStopped[] = "Import Stopped by the Operator";

TEST(DriverStopTest, AStopEndsTheRunWhereItGotAndSaysSo) {
  struct Case {
    const char* what;
    std::function<bool(const StoppingOperator&)> when;
    std::deque<bool> answers;
    std::vector<std::string> asked;  // the questions before the stop message
    bool prepared;
    // The audit file's last lines, or empty when there must be no audit file.
    std::vector<std::string> tail;
    std::vector<std::string> imported;  // the complaints in the target
  };
  const std::vector<std::string> both = {kFirstQuestion, kLastChance};
  // The conditions look only at what the operator has been shown so far, which fixes the point of
  // the stop without any timing. A stop lets the row under way finish: asked at the second
  // complaint, it still leaves C0000001 and C0000002 in the target, but not C0000003.
  const std::vector<Case> cases = {
      {"asked before the run", [](const StoppingOperator&) { return true; }, {true, true}, {}, false, {}, {}},
      {"while a question is asked: the answer is cut short",
       [](const StoppingOperator& op) { return op.messages.size() >= 2; },
       {true, false},
       both,
       false,
       {},
       {}},
      {"during the preparation",
       [](const StoppingOperator& op) { return !op.steps.empty(); },
       {true, true},
       both,
       true,
       {},
       {}},
      {"while the audit file is opened",
       [](const StoppingOperator& op) { return Contains(op.progress, "Opening Audit File"); },
       {true, true},
       both,
       true,
       {"Audit File Opened", kStopped},
       {}},
      {"during the second of three complaints",
       [](const StoppingOperator& op) { return op.rows >= 2; },
       {true, true},
       both,
       true,
       {"CompRef:C0000001 Transfered", "CompRef:C0000002 Transfered",
        "ComplaintRecord Function Complete and Exit", kStopped},
       {"C0000001", "C0000002"}},
      {"during the last complaint: the step ends, the next one does not start",
       [](const StoppingOperator& op) { return op.rows >= 3; },
       {true, true},
       both,
       true,
       {"CompRef:C0000003 Transfered", "ComplaintRecord Function Complete and Exit", kStopped},
       {"C0000001", "C0000002", "C0000003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    // Together with the scene's own C0000001 this makes three complaints, so that a stop can fall
    // on one in the middle or on the last.
    for (const char* ref : {"C0000002", "C0000003"}) {
      RunFixture::Insert(*s.f.source, "complain",
                         {{"compRef", Value::Text(ref)},
                          {"Account", Value::Text("ACME Foods")},
                          {"Compstatus", Value::Text("OPEN")}});
    }
    StoppingOperator op(s.f.op);
    op.answers = c.answers;
    op.when = c.when;

    // A stop has an outcome of its own. In the case whose second answer is No, the stop counts and
    // the run must not end as kDeclined.
    EXPECT_EQ(s.Import(s.f.Opened(), op), RunOutcome::kStopped);
    std::vector<std::string> shown;
    for (const auto& m : op.messages) shown.push_back(m.text);
    std::vector<std::string> expected = c.asked;
    expected.push_back(kStopped);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(op.messages.back().style, MessageStyle::kStop);
    EXPECT_EQ(s.Prepared(), c.prepared);

    if (c.tail.empty()) {
      EXPECT_FALSE(s.AuditFileExists());
    } else {
      const std::vector<std::string> lines = s.f.AuditLines();
      ASSERT_GE(lines.size(), c.tail.size());
      // The size check above keeps the iterator from moving back past the start of the list.
      EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
      for (const std::string& line : lines) {
        // A stop is no failure, so the audit must hold neither an error line nor a closing line
        // that speaks of an error.
        EXPECT_FALSE(StartsWith(line, "Error")) << line;
        EXPECT_FALSE(StartsWith(line, "MasterFileRecord")) << "no later step ran: " << line;
      }
    }
    EXPECT_EQ(RunFixture::Column(*s.f.target, "Select compRef from complain order by compRef"), c.imported);
    // cProdgrp is the first lookup table after the complaints; its step must not even be announced
    // to the operator.
    EXPECT_FALSE(Contains(op.steps, "MasterFileRecord cProdgrp"));
  }
}

TEST(DriverStopTest, AStopLineThatCannotBeWrittenIsReported) {
  // Returns the messages along with the outcome because the operator lives only inside this
  // lambda. The source holds a single complaint, so the stop falls on its only row and the step
  // still ends in the usual way.
  auto stop_in_complaints = [](Scene& s) {
    StoppingOperator op(s.f.op);
    op.answers = {true, true};
    op.when = [](const StoppingOperator& o) { return o.rows >= 1; };
    RunOutcome outcome = s.Import(s.f.Opened(), op);
    return std::pair{outcome, op.messages};
  };
  std::size_t stopped = 0;
  {
    Scene s;
    ASSERT_EQ(stop_in_complaints(s).first, RunOutcome::kStopped);
    stopped = cimport::testing::ReadFile(s.f.AuditPath()).size();
  }
  // The same run on fresh databases, with room for all but the last byte.
  Scene s;
  s.fs.bytes_left = stopped - 1;
  auto [outcome, messages] = stop_in_complaints(s);
  // The same stop gave kStopped when its line could be written. Here the audit lacks that line, so
  // the outcome becomes kCancelled and a further message names the file.
  EXPECT_EQ(outcome, RunOutcome::kCancelled);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2].text, kStopped);
  EXPECT_NE(messages[3].text.find(s.f.AuditPath()), std::string::npos) << messages[3].text;
  EXPECT_EQ(s.f.AuditLines().back(), "ComplaintRecord Function Complete and Exit");
}

}  // namespace
}  // namespace cimport::run

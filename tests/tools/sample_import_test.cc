// The generated databases are what a run expects: importing from them completes, and gives the same result
// whether their text columns are declared COLLATE NOCASE or plain TEXT.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"
#include "run/driver.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/temp_dir.h"
#include "tools/stock_sqlite.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::sample {
namespace {

using db::Value;

// Stands in for the person at the screen and records what the run shows. The tests make one for
// each import, so messages and reports of two runs never mix.
class ScriptedOperator : public context::Operator {
 public:
  ScriptedOperator(std::string source, std::string target, bool update)
      : source_(std::move(source)), target_(std::move(target)), update_(update) {}

  bool Confirm(const std::string&) override { return true; }
  void Message(const std::string& text, context::MessageStyle) override { messages.push_back(text); }
  // The closing text goes through Message too and lands in the same list. Comparing `messages`
  // with the single entry "Import Completed" therefore also shows that the run had nothing else to
  // say.
  void Closing(const std::string& text, context::MessageStyle style, const context::RunReport& r) override {
    report = r;
    Message(text, style);
  }
  void Progress(const std::string&, bool) override {}
  std::string SourceAccount() override { return source_; }
  std::string TargetAccount() override { return target_; }
  std::string ImportUser() override { return "ADMIN"; }
  bool CheckForUpdates() override { return update_; }

  std::vector<std::string> messages;
  context::RunReport report;  // of the last run

 private:
  std::string source_;
  std::string target_;
  bool update_;
};

class FixedFormat : public context::DateTimeFormat {
 public:
  std::string General(const LocalDateTime&) override { return "01/02/2024 10:00:00"; }
};

// `sql` needs exactly one placeholder, which `param` fills as text. A failed query is recorded
// here and gives -1, a count no caller expects, so the caller's own comparison fails too.
long Count(db::Database& db, const std::string& sql, const std::string& param) {
  Result<long> n = db.CountRows(sql, {Value::Text(param)});
  EXPECT_TRUE(n.ok()) << sql << ": " << n.status().message();
  return n.ok() ? *n : -1;
}

// The parameter is SampleOptions::nocase_columns.
class SampleImportTest : public ::testing::TestWithParam<bool> {
 protected:
  // The target is generated, then backed up, and only then opened. A fatal failure here makes
  // GoogleTest skip the test body, which is why the tests can use `source_` and `target_` without
  // checking them for null.
  void SetUp() override {
    options_.out_folder = dir_.File("out");
    options_.complaints = 25;
    options_.nocase_columns = GetParam();
    Status status = GenerateSampleDatabases(fs_, options_, &sample_);
    ASSERT_TRUE(status.ok()) << status.message();
    // As the opening does: a backup of the target first, beside which replaced target files are kept.
    backup_ = sample_.target_path + ".001";
    ASSERT_TRUE(db::BackupDatabaseFile(fs_, sample_.target_path, backup_).ok());
    source_ = Open(sample_.source_path);
    target_ = Open(sample_.target_path);
    ASSERT_TRUE(source_ && target_);
  }

  std::unique_ptr<db::Database> Open(const std::string& path) {
    Result<std::unique_ptr<db::Database>> db = db::OpenDatabase(fs_, path, false, false, ";PWD=zurdel4");
    EXPECT_TRUE(db.ok()) << db.status().message();
    return db.ok() ? std::move(db).value() : nullptr;
  }

  // The pair only borrows the connections, which the fixture goes on owning, so a test can import
  // twice through the same open databases.
  run::RunOutcome Import(ScriptedOperator& op) {
    run::OpenedPair open{source_.get(), target_.get(), backup_, {}, {}, {}};
    run::RunServices services{&fs_, SystemClock(), &format_};
    return run::cmdImport(open, op, services);
  }

  FileSystem& fs_ = *DefaultFileSystem();
  testing::TempDir dir_;
  SampleOptions options_;
  SampleResult sample_;
  std::string backup_;
  FixedFormat format_;
  // Members are destroyed in reverse order, so both connections are gone before `dir_`, where
  // their files lie. Moving `dir_` below them would turn that round.
  std::unique_ptr<db::Database> source_;
  std::unique_ptr<db::Database> target_;
};

TEST_P(SampleImportTest, TheMainAccountImportsIntoANewAccountWithItsFiles) {
  // The target's Northern Retail uses the reference C0000002 too: its note file is replaced and kept beside
  // the backup.
  const std::string note = "/Notes/C0000002.---";
  // Read before the import, which overwrites this file; the check of the kept copy further down
  // needs the earlier contents.
  const std::string targets_own = testing::ReadFile(sample_.target_folder + note);
  ScriptedOperator op(sample_.main_account, "O'Brien's New Bakery", false);
  EXPECT_EQ(Import(op), run::RunOutcome::kCompleted);
  EXPECT_EQ(op.messages, std::vector<std::string>{"Import Completed"});

  const std::string where = " where ucase(account) = ucase(?)";
  EXPECT_EQ(Count(*target_, "Select * From ccaccnts" + where, "O'Brien's New Bakery"), 1);
  EXPECT_EQ(Count(*target_, "Select * From complain" + where, "O'Brien's New Bakery"), options_.complaints);
  EXPECT_EQ(Count(*target_, "Select * From Docindx" + where, "O'Brien's New Bakery"), options_.docs);
  EXPECT_EQ(Count(*target_, "Select * From Letters" + where, "O'Brien's New Bakery"), options_.letters);
  // A file the source lacks is not copied; the others are.
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_folder + "/ScanDocs/CD000001.pdf"));
  EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.target_folder + "/ScanDocs/CD000003.pdf"));
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_folder + "/Photos/CP000001.jpg"));
  EXPECT_EQ(testing::ReadFile(sample_.target_folder + note), testing::ReadFile(sample_.source_folder + note));
  EXPECT_EQ(testing::ReadFile(run::ReplacedFilesFolder(backup_) + "Notes/C0000002.---"), targets_own);
  EXPECT_EQ(Count(*target_, "Select * From Stanpara where PlanName = ?", "Customer's Rights"), 2)
      << "the letters' paragraph is added beside the target's own row of that name";
}

TEST_P(SampleImportTest, AnAccountImportsOverItsNamesakeInOtherLetterCaseWithUpdates) {
  ScriptedOperator op("ACME Foods", "acme foods", true);
  EXPECT_EQ(Import(op), run::RunOutcome::kCompleted);
  EXPECT_EQ(op.messages, std::vector<std::string>{"Import Completed"});
  // F0000001 stood in the target already and is changed in place; the other complaints are added.
  EXPECT_EQ(Count(*target_, "Select * From complain where compRef = ?", "F0000001"), 1);
  // F0000001 is one of the six. Had it been added and not changed in place, the check above would
  // count two and this one seven.
  EXPECT_EQ(Count(*target_, "Select * From complain where ucase(account) = ucase(?)", "acme foods"), 6);
  EXPECT_EQ(Count(*target_, "Select * From ccaccnts where ucase(account) = ucase(?)", "ACME FOODS"), 1);
}

// The result refers into `report`, which must outlive it, or to a static empty entry when the step
// is unknown. That case is recorded as a failure, and the caller's checks still run.
const context::StepCounts& CountsOf(const context::RunReport& report, const std::string& step) {
  for (const context::StepCounts& c : report.steps)
    if (c.step == step) return c;
  static const context::StepCounts none;
  ADD_FAILURE() << "no step " << step;
  return none;
}

TEST_P(SampleImportTest, TheSummaryCountsRowsAndFilesAsTheRunsFoundThem) {
  ScriptedOperator first(sample_.main_account, "New Bakery", false);
  ASSERT_EQ(Import(first), run::RunOutcome::kCompleted);
  const long docs_there = options_.docs - sample_.main_docs_missing;
  context::StepCounts docs = CountsOf(first.report, "Docindx");
  EXPECT_EQ(docs.rows_added, options_.docs);
  EXPECT_EQ(docs.rows_updated, 0);
  // Whether a file counts as copied or replaced depends on what the target already held under that
  // name, so only the sum is fixed.
  EXPECT_EQ(docs.files_copied + docs.files_replaced, docs_there);
  EXPECT_EQ(docs.files_missing, sample_.main_docs_missing);
  context::StepCounts notes = CountsOf(first.report, "Notes");
  EXPECT_EQ(notes.files_copied + notes.files_replaced, sample_.main_notes);
  EXPECT_GE(notes.files_replaced, 1);  // C0000002 is the target's Northern Retail's too
  EXPECT_EQ(CountsOf(first.report, "ComplaintRecord").rows_added, options_.complaints);

  // Again over the same account with updates: every row matched, every file found identical.
  ScriptedOperator again(sample_.main_account, "NEW BAKERY", true);
  ASSERT_EQ(Import(again), run::RunOutcome::kCompleted);
  docs = CountsOf(again.report, "Docindx");
  EXPECT_EQ(docs.rows_added, 0);
  EXPECT_EQ(docs.rows_updated, options_.docs);
  // The files the first run placed are met again with the same contents, so all of `docs_there`
  // moves to this counter and the sum below is zero.
  EXPECT_EQ(docs.files_identical, docs_there);
  EXPECT_EQ(docs.files_copied + docs.files_replaced, 0);
  EXPECT_EQ(CountsOf(again.report, "ComplaintRecord").rows_updated, options_.complaints);
  EXPECT_EQ(CountsOf(again.report, "NewAccount").rows_added, 0);
}

// Gives one text per schema object, sorted by name so that two readings compare as lists. SQLite
// stores a null `sql` for the indexes it makes itself, and joining null with || would make the
// whole item null, hence the coalesce. AccountTransfer is outside the comparison.
std::vector<std::string> Schema(db::Database& db) {
  std::vector<std::string> out;
  auto rs = db.OpenRecordset(
      "Select type || ' ' || name || ' ' || coalesce(sql, '') as item from sqlite_master "
      "where name <> 'AccountTransfer' order by name");
  EXPECT_TRUE(rs.ok()) << rs.status().message();
  for (; rs.ok() && !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
    Value v;
    std::string text;
    EXPECT_TRUE((*rs)->GetValue(0, &v).ok() && v.ToText(&text).ok());
    out.push_back(text);
  }
  return out;
}

TEST_P(SampleImportTest, RunsLeaveBothSchemasAsTheyWereAndTheFilesNeedNothingOfOurs) {
  const std::vector<std::string> source_schema = Schema(*source_), target_schema = Schema(*target_);
  // Schema gives an empty list when its query fails, and two empty lists would compare equal
  // further down.
  ASSERT_FALSE(source_schema.empty());
  // Twice into the same account, the second time with every row matched.
  ScriptedOperator first(sample_.main_account, "Crème Café", false),
      again(sample_.main_account, "CRÈME CAFÉ", true);
  ASSERT_EQ(Import(first), run::RunOutcome::kCompleted);
  ASSERT_EQ(Import(again), run::RunOutcome::kCompleted);
  // One import's worth of rows shows that the second run matched them all, although È and è
  // differ. SQLite's built-in NOCASE and upper fold ASCII letters only, so this match needs wider
  // folding.
  EXPECT_EQ(Count(*target_, "Select * From complain where ucase(account) = ucase(?)", "crème café"),
            options_.complaints);
  EXPECT_EQ(Schema(*source_), source_schema);
  EXPECT_EQ(Schema(*target_), target_schema);
  ASSERT_TRUE(source_->Close().ok() && target_->Close().ok());

  // Another SQLite program reads and writes the files with none of the functions or collations of ours.
  for (const std::string& path : {sample_.source_path, sample_.target_path}) {
    EXPECT_EQ(RunStockSqlite(path, "PRAGMA integrity_check"), "ok\n") << path;
    // The UPDATE rewrites Account in every complaint, so an index that needed a collation of ours
    // would fail here. INSERT and UPDATE print nothing, the count gives 1 and the check gives ok;
    // any error text would spoil the exact match.
    EXPECT_EQ(
        RunStockSqlite(path,
                       "INSERT INTO complain (compRef, Account) VALUES ('Z1', 'Σ'); UPDATE complain SET "
                       "Account = upper(Account); SELECT count(*) FROM complain WHERE compRef = 'Z1'; "
                       "PRAGMA integrity_check"),
        "1\nok\n")
        << path;
  }
}

INSTANTIATE_TEST_SUITE_P(TextColumns, SampleImportTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // GoogleTest appends this to each test's name, as in
                           // TextColumns/SampleImportTest and so on, ending in /NoCase.
                           return std::string(info.param ? "NoCase" : "PlainText");
                         });

}  // namespace
}  // namespace cimport::sample

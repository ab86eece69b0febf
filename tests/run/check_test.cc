#include "run/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/engine.h"
#include "run/driver.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/clock.h"
#include "util/path.h"

namespace cimport::run {
namespace {

using db::Value;
using testing::RunFixture;
using testing::ScriptedOperator;

// A pair of sample databases with their folders, and what a check and a real run on them say.
class CheckScene : public testing::SampleScene {
 public:
  CheckScene() {
    op.source_account = sample.main_account;
    op.target_account = "O'Brien's New Bakery";
    op.import_user = "ADMIN";
  }

  CheckResult Check() {
    CheckResult result;
    run::OpenedPair opened;
    Status s = run::OpenDB(fs, sample.source_path, sample.target_path, testing::Connect(kConnect), &opened,
                           run::OpenFor::kCheck);
    EXPECT_TRUE(s.ok()) << s.message();
    while_open = testing::Snapshot(dir.path());
    Result<CheckResult> r = CheckImport(opened, op, {&fs, &clock, &format});
    EXPECT_TRUE(r.ok()) << r.status().message();
    if (r.ok()) result = *r;
    EXPECT_TRUE(opened.Close().ok());
    return result;
  }
  // Every file below the scene's folder while the check's opening held the databases.
  std::map<std::string, std::string> while_open;

  // The real run, answering Yes to both questions: its outcome, and its closing message and report.
  CheckResult Run() {
    CheckResult result;
    op.reports.clear();
    result.outcome = Import();
    for (const ScriptedOperator::Shown& shown : op.messages)
      if (shown.style == context::MessageStyle::kStop) result.message = shown.text;
    if (!op.reports.empty()) result.report = op.reports.back();
    return result;
  }
};

TEST(CheckTest, PredictsEveryEndingOfTheRealRunAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(CheckScene&)> setup;
    RunOutcome outcome;
    std::string message;  // the start of the closing message
  };
  auto change = [](bool target, const char* sql) {
    return [target, sql](CheckScene& s) {
      s.Execute(target ? s.sample.target_path : s.sample.source_path, sql);
    };
  };
  auto alter = [change](const char* sql) { return change(true, sql); };
  auto remove_folder = [](const char* sub) {
    return [sub](CheckScene& s) { std::filesystem::remove_all(s.sample.target_folder + "/" + sub); };
  };
  const std::vector<Case> cases = {
      {"a new account, with files copied, replaced and missing", [](CheckScene&) {}, RunOutcome::kCompleted,
       "Import Completed"},
      {"a source and a target that keep a write-ahead log",
       [change](CheckScene& s) {
         change(false, "PRAGMA journal_mode=WAL")(s);
         change(true, "PRAGMA journal_mode=WAL")(s);
       },
       RunOutcome::kCompleted, "Import Completed"},
      {"into an account of the target, with updates",
       [](CheckScene& s) {
         s.op.source_account = "ACME Foods";
         s.op.target_account = "acme foods";
         s.op.check_for_updates = true;
       },
       RunOutcome::kCompleted, "Import Completed"},
      {"no user to import as", [](CheckScene& s) { s.op.import_user.clear(); }, RunOutcome::kNotStarted,
       "Cannot start the import"},
      {"an account the source lacks", [](CheckScene& s) { s.op.source_account = "Nobody's Ltd"; },
       RunOutcome::kCancelled, "Error during NewAccount - Import Cancelled"},
      {"a complaint column the source lacks", alter("ALTER TABLE complain ADD COLUMN Extra TEXT"),
       RunOutcome::kCancelled, "Error during ComplaintRecords. Import Cancelled"},
      {"a lookup column the source lacks", alter("ALTER TABLE cIntact ADD COLUMN Extra TEXT"),
       RunOutcome::kCancelled, "Error during MasterFileRecord cIntact. Import Cancelled"},
      {"the run's search table missing from the target", alter("DROP TABLE cSetSea2"), RunOutcome::kCancelled,
       "The target database cannot be prepared: Item not found in this collection: table cSetSea2"},
      {"a target document folder that is missing", remove_folder("ScanDocs"), RunOutcome::kCancelled,
       "Error during DocIndx - Import Cancelled"},
      {"a target photo folder that is missing", remove_folder("Photos"), RunOutcome::kCancelled,
       "Error during PhotoIndex - Import Cancelled"},
      {"a target note folder that is missing", remove_folder("Notes"), RunOutcome::kCancelled,
       "Error during Notes - Import Cancelled"},
      {"a paragraph column the source lacks", alter("ALTER TABLE Stanpara ADD COLUMN Extra TEXT"),
       RunOutcome::kCancelled, "Error during StandardPara - Import Cancelled"},
      {"a complaint of a status the source lacks",
       change(false,
              "INSERT INTO complain (compRef, Account, Compstatus) VALUES ('C0000099', 'O''Brien''s Bakery', "
              "'GONE')"),
       RunOutcome::kCancelled, "Error during Status - Import Cancelled"},
      {"an audit file's name taken by a folder",
       [](CheckScene& s) {
         std::filesystem::create_directory(s.sample.source_folder + "/" + run::kAuditFileName);
       },
       RunOutcome::kCancelled, "unable to Open Audit Box. Import Cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckScene s;
    c.setup(s);
    const auto before = testing::Snapshot(s.dir.path());

    CheckResult checked = s.Check();
    EXPECT_EQ(testing::Snapshot(s.dir.path()), before) << "the check wrote to the folders";
    EXPECT_EQ(s.while_open, before) << "the check's opening made files beside the databases";
    EXPECT_EQ(checked.outcome, c.outcome);
    EXPECT_EQ(checked.message.rfind(c.message, 0), 0u) << checked.message;
    EXPECT_TRUE(checked.messages.empty());
    EXPECT_TRUE(s.op.messages.empty()) << "the check asked or showed " << s.op.messages[0].text;

    // The real run on the same files ends as the check said, step for step.
    CheckResult ran = s.Run();
    EXPECT_EQ(ran.outcome, checked.outcome);
    EXPECT_EQ(ran.message, checked.message);
    EXPECT_EQ(ran.report.cause, checked.report.cause);
    EXPECT_EQ(ran.report.failed_step, checked.report.failed_step);
    EXPECT_EQ(ran.report.row, checked.report.row);
    EXPECT_EQ(ran.report.audit_path, checked.report.audit_path);
    EXPECT_EQ(ran.report.steps, checked.report.steps);
  }
}

TEST(CheckTest, LeavesAHalfWrittenChangeAloneAndSaysSo) {
  CheckScene s;
  testing::WriteFile(s.sample.target_path + "-journal", "a journal left by a program that died");
  const auto before = testing::Snapshot(s.dir.path());
  run::OpenedPair opened;
  Status st = run::OpenDB(s.fs, s.sample.source_path, s.sample.target_path,
                          testing::Connect(CheckScene::kConnect), &opened, run::OpenFor::kCheck);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find(s.sample.target_path + "-journal"), std::string::npos) << st.message();
  EXPECT_EQ(testing::Snapshot(s.dir.path()), before);
}

// A journal the engine ignores, zeroed from its start as a program killed at its first sync leaves it, is no
// change half written: the check goes on, predicts the run and leaves the journal as it was.
TEST(CheckTest, GoesPastAJournalTheEngineIgnores) {
  CheckScene s;
  testing::WriteFile(s.sample.target_path + "-journal", std::string(4096, '\0'));
  const auto before = testing::Snapshot(s.dir.path());
  CheckResult checked = s.Check();
  EXPECT_EQ(testing::Snapshot(s.dir.path()), before);
  EXPECT_EQ(checked.outcome, RunOutcome::kCompleted) << checked.message;
  EXPECT_EQ(s.Run().report.steps, checked.report.steps);
}

// A check's scratch folder lies beside its marker, the folder's name with ".owner", whose lock the process
// that made it holds while it lives. The next check removes every folder so marked whose lock can be taken,
// as one left by a process killed outright; the folder of a process that lives, and anything not so made,
// stay.
TEST(CheckTest, RemovesTheScratchFoldersOfProcessesThatAreGone) {
  FileSystem& fs = *DefaultFileSystem();
  // The folder of a check that is under way, in this process.
  Result<std::unique_ptr<ScratchFolder>> live = fs.NewScratchFolder();
  ASSERT_TRUE(live.ok()) << live.status().message();
  std::string live_path = (*live)->path();
  live_path.pop_back();
  const std::string temp = live_path.substr(0, live_path.size() - BaseName(live_path).size());
  const std::string name = BaseName(live_path);
  ASSERT_TRUE(std::filesystem::is_regular_file(live_path + ".owner")) << "the live folder's marker";
  testing::WriteFile(live_path + "/target.db", "the live check's copy");

  // Names as the program makes them, of another random part (digits, which every host's form allows).
  std::random_device random;
  auto another = [&]() {
    std::string other = name;
    for (std::size_t i = other.size() - 6; i < other.size(); ++i)
      other[i] = static_cast<char>('0' + random() % 10);
    return temp + other;
  };
  struct Case {
    const char* what;
    std::string folder;
    bool marker;
    bool swept;
  };
  const std::vector<Case> cases = {
      {"a folder left by a check killed outright", another(), true, true},
      {"a folder of that name without the marker", another(), false, false},
      {"a marked folder of a longer name", another() + "0", true, false},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directory(c.folder);
    testing::WriteFile(c.folder + "/source.db", "a copy of the source");
    testing::WriteFile(c.folder + "/target.db", "a copy of the target");
    if (c.marker) testing::WriteFile(c.folder + ".owner", "");
  }

  CheckScene s;
  EXPECT_EQ(s.Check().outcome, RunOutcome::kCompleted);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::filesystem::exists(c.folder), !c.swept);
    EXPECT_EQ(std::filesystem::exists(c.folder + ".owner"), c.marker && !c.swept);
    std::filesystem::remove_all(c.folder);
    std::filesystem::remove(c.folder + ".owner");
  }
  EXPECT_EQ(testing::ReadFile(live_path + "/target.db"), "the live check's copy");
  live->reset();
  EXPECT_FALSE(std::filesystem::exists(live_path));
  EXPECT_FALSE(std::filesystem::exists(live_path + ".owner"));
}

TEST(CheckTest, CountsEachFileOnceAsARealRunWould) {
  CheckScene s;
  // A second document row naming the same file: the run copies it once, then finds it identical.
  {
    auto db =
        db::OpenDatabase(s.fs, s.sample.source_path, false, false, testing::Connect(CheckScene::kConnect));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)
                    ->Execute("INSERT INTO Docindx SELECT * FROM Docindx WHERE Account = ? LIMIT 1",
                              {Value::Text(s.sample.main_account)})
                    .ok());
    ASSERT_TRUE((*db)->Close().ok());
  }
  CheckResult checked = s.Check();
  CheckResult ran = s.Run();
  ASSERT_EQ(ran.outcome, RunOutcome::kCompleted);
  EXPECT_EQ(ran.report.steps, checked.report.steps);
  long identical = 0;
  for (const context::StepCounts& c : checked.report.steps)
    if (c.step == "Docindx") identical = c.files_identical;
  EXPECT_EQ(identical, 1);
}

}  // namespace
}  // namespace cimport::run

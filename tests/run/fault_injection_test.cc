// Whole runs on sample databases with faults injected at several points: a copy into the target refused,
// the audit file's disk full, a commit refused. After each, the target's index rows, the files beside it and
// the audit file must agree.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "db/engine.h"
#include "run/driver.h"
#include "run/faulty_file_system.h"
#include "run/file_names.h"
#include "run/manifest.h"
#include "run/opening.h"
#include "run/undo.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/forwarding_database.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::run {
namespace {

namespace fs = std::filesystem;
using db::Value;

constexpr char kNewAccount[] = "Fault Foods";

// An operator that tells which step of the run is under way.
class StepOperator : public testing::ScriptedOperator {
 public:
  std::string step;
  void StepStarted(int, int, const std::string& name) override { step = name; }
};

// A database that refuses the first commit made during the step `refuse_in`; the refused transaction is
// undone, as the engine does when a commit fails.
class RefusingDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  RefusingDatabase(db::Database& inner, const StepOperator& op, std::string refuse_in)
      : ForwardingDatabase(inner), op_(op), refuse_in_(std::move(refuse_in)) {}
  Status Commit() override {
    if (!refused_ && !refuse_in_.empty() && op_.step == refuse_in_) {
      refused_ = true;
      (void)inner().Rollback();
      return Status::Engine("disk I/O error (committing, database " + path() + ")");
    }
    return ForwardingDatabase::Commit();
  }

 private:
  const StepOperator& op_;
  std::string refuse_in_;
  bool refused_ = false;
};

struct Fault {
  const char* name;
  int copy_at = 0;              // the copy into the target that fails
  std::size_t audit_bytes = 0;  // room left for the audit file; 0: no limit
  const char* commit_in = "";   // the step whose commit the target refuses
};

// Sample databases of a few more rows and files than the smallest, with the files beside the target as they
// were.
template <typename Param>
class SampleFaultTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    sample::SampleOptions options = testing::SmallSampleOptions(dir.File("out"));
    options.complaints = 6;
    options.docs = 8;
    options.photos = 5;
    ASSERT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample).ok());
    for (const char* sub : {"ScanDocs", "Photos", "Notes"})
      before[sub] = Files(sample.target_folder + "/" + sub);
  }

  static std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).generic_string());
    return out;
  }

  std::set<std::string> Column(const std::string& sql) {
    auto db = db::OpenDatabase(*DefaultFileSystem(), sample.target_path, false, true, testing::Connect());
    EXPECT_TRUE(db.ok());
    std::set<std::string> out;
    for (const std::string& v : testing::RunFixture::Column(**db, sql, {Value::Text(kNewAccount)}))
      out.insert(v);
    return out;
  }

  testing::TempDir dir;
  sample::SampleResult sample;
  std::map<std::string, std::set<std::string>> before;
};

class FaultInjectionTest : public SampleFaultTest<Fault> {};

TEST_P(FaultInjectionTest, RowsFilesAndAuditAgreeAfterTheFault) {
  const Fault& fault = GetParam();
  testing::FaultyFileSystem faulty;
  faulty.fail_copy_at = fault.copy_at;
  if (fault.audit_bytes > 0) faulty.bytes_left = fault.audit_bytes;
  testing::FixedClock clock;
  testing::FixedFormat format;

  const auto target_before = testing::Snapshot(sample.target_folder, "complain.mdb.");
  run::OpenedPair opened;
  ASSERT_TRUE(
      run::OpenDB(*DefaultFileSystem(), sample.source_path, sample.target_path, testing::Connect(), &opened)
          .ok());
  const std::string backup = opened.backupFile;
  StepOperator op;
  RefusingDatabase target(*opened.dbTarget, op, fault.commit_in);
  op.source_account = sample.main_account;
  op.target_account = kNewAccount;
  op.import_user = "ADMIN";
  op.answers = {true, true};
  RunOutcome outcome =
      cmdImport({opened.dbSource, &target, opened.backupFile, {}, {}, {}}, op, {&faulty, &clock, &format});
  EXPECT_EQ(outcome, RunOutcome::kCancelled);
  ASSERT_TRUE(opened.Close().ok());

  const std::string audit = testing::ReadFile(sample.source_folder + "/" + run::kAuditFileName);
  for (auto [table, column, sub, prefix] : {std::tuple{"Docindx", "docname", "ScanDocs", "Docindx: "},
                                            {"PhotoIndx", "photoname", "Photos", "PhotoIndex: "}}) {
    SCOPED_TRACE(table);
    std::set<std::string> rows =
        Column(std::string("Select ") + column + " from " + table + " where ucase(account) = ucase(?)");
    std::set<std::string> files = Files(sample.target_folder + "/" + sub);
    // Every file the run added belongs to a row it wrote.
    for (const std::string& f : files) {
      if (before[sub].count(f) == 0) {
        EXPECT_EQ(rows.count(f), 1u) << "a file without its row: " << f;
      }
    }
    // Every row named in the audit is in the target, with its file when the source has one.
    for (std::size_t at = audit.find(prefix); at != std::string::npos; at = audit.find(prefix, at + 1)) {
      std::size_t end = audit.find(" Transfered", at);
      ASSERT_NE(end, std::string::npos);
      std::string name = audit.substr(at + std::string(prefix).size(), end - at - std::string(prefix).size());
      EXPECT_EQ(rows.count(name), 1u) << "named in the audit, not in the target: " << name;
      if (fs::exists(sample.source_folder + "/" + sub + "/" + name)) {
        EXPECT_TRUE(fs::exists(sample.target_folder + "/" + sub + "/" + name)) << name;
      }
    }
  }
  // The audit file holds whole lines only.
  EXPECT_TRUE(audit.empty() || (audit.size() >= 4 && audit.compare(audit.size() - 4, 4, "\r\n\r\n") == 0));

  // The manifest kept up with the files, copies undone with their rows included: an undo puts the target
  // back exactly.
  UndoReport report;
  Status undone = UndoImport(*DefaultFileSystem(), backup, {}, "", clock, format, &report);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(testing::Snapshot(sample.target_folder, "complain.mdb."), target_before);
}

// A run killed while it copies a file, just after creating it or half way through writing it: the manifest
// names that file, which a finished copy's permissions already has, and an undo with --force takes it away
// with the rest, so that the target is exactly as before the run.
TEST(KilledRunTest, TheFileUnderWayIsRecordedAndTakenAwayByAnUndo) {
  using KillAt = testing::FaultyFileSystem::KillAt;
  struct Case {
    const char* what;
    int copy_at;
    KillAt at;
  };
  const std::vector<Case> cases = {
      {"the first copy, once created", 1, KillAt::kCreated},
      {"the first copy, half written", 1, KillAt::kHalfWritten},
      {"the fourth copy, once created", 4, KillAt::kCreated},
      {"the fourth copy, half written", 4, KillAt::kHalfWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    sample::SampleOptions options = testing::SmallSampleOptions(dir.File("out"));
    options.docs = 8;
    options.photos = 5;
    sample::SampleResult sample;
    ASSERT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample).ok());
    // Bits the usual umask (022) takes from a file made new.
    for (const char* sub : {"ScanDocs", "Photos", "Notes"})
      for (const auto& e : fs::recursive_directory_iterator(sample.source_folder + "/" + sub))
        if (e.is_regular_file())
          fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::group_write | fs::perms::others_read);
    const auto target_before = testing::Snapshot(sample.target_folder, "complain.mdb.");

    testing::FaultyFileSystem faulty;
    faulty.kill_copy_at = c.copy_at;
    faulty.kill_at = c.at;
    testing::FixedClock clock;
    testing::FixedFormat format;
    run::OpenedPair opened;
    ASSERT_TRUE(
        run::OpenDB(*DefaultFileSystem(), sample.source_path, sample.target_path, testing::Connect(), &opened)
            .ok());
    const std::string backup = opened.backupFile;
    StepOperator op;
    op.source_account = sample.main_account;
    op.target_account = kNewAccount;
    op.import_user = "ADMIN";
    op.answers = {true, true};
    (void)cmdImport(opened, op, {&faulty, &clock, &format});
    ASSERT_TRUE(opened.Close().ok());
    ASSERT_TRUE(faulty.dead) << "no copy died";

    // The file under way is there, as open as the finished copies, and its manifest's last line names it.
    ASSERT_TRUE(fs::is_regular_file(faulty.killed_target)) << faulty.killed_target;
    EXPECT_EQ(fs::status(faulty.killed_target).permissions(), fs::status(faulty.killed_source).permissions());
    const std::uintmax_t size = fs::file_size(faulty.killed_target);
    const std::uintmax_t source_size = fs::file_size(faulty.killed_source);
    EXPECT_EQ(size, c.at == KillAt::kCreated ? 0 : source_size - source_size / 2);
    Manifest m;
    Status read = ReadManifest(*DefaultFileSystem(), ManifestFileName(backup), &m);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_FALSE(m.end.has_value());
    ASSERT_FALSE(m.ops.empty());
    EXPECT_EQ(m.ops.back().kind, ManifestOp::Kind::kCreating);
    EXPECT_TRUE(fs::equivalent(sample.target_folder + "/" + m.ops.back().path, faulty.killed_target))
        << m.ops.back().path;

    UndoReport report;
    Status undone = UndoImport(*DefaultFileSystem(), backup, {/*force=*/true}, "", clock, format, &report);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(testing::Snapshot(sample.target_folder, "complain.mdb."), target_before);
  }
}

// A completed import's undo that fails at its n-th change to a file (a manifest's line, a copy of the
// database, its replace, a file's move), as on a share that went away, then run again with --force: the
// target is the backup again, and every file beside it is where it was before the import.
class UndoFaultInjectionTest : public SampleFaultTest<int> {};

TEST_P(UndoFaultInjectionTest, AnUndoThatFailedIsFinishedWithForce) {
  testing::FixedClock clock;
  testing::FixedFormat format;
  const auto target_before = testing::Snapshot(sample.target_folder, "complain.mdb.");
  run::OpenedPair opened;
  ASSERT_TRUE(
      run::OpenDB(*DefaultFileSystem(), sample.source_path, sample.target_path, testing::Connect(), &opened)
          .ok());
  const std::string backup = opened.backupFile;
  StepOperator op;
  op.source_account = sample.main_account;
  op.target_account = kNewAccount;
  op.import_user = "ADMIN";
  op.answers = {true, true};
  ASSERT_EQ(cmdImport(opened, op, {DefaultFileSystem(), &clock, &format}), RunOutcome::kCompleted);
  ASSERT_TRUE(opened.Close().ok());
  ASSERT_NE(testing::Snapshot(sample.target_folder, "complain.mdb."), target_before);

  testing::FaultyFileSystem faulty;
  faulty.fail_change_at = GetParam();
  UndoReport report;
  Status undone = UndoImport(faulty, backup, {}, "", clock, format, &report);
  ASSERT_FALSE(undone.ok()) << "the undo made fewer changes";
  UndoOptions force;
  force.force = true;
  undone = UndoImport(*DefaultFileSystem(), backup, force, "", clock, format, &report);
  ASSERT_TRUE(undone.ok()) << undone.message();
  EXPECT_EQ(testing::Snapshot(sample.target_folder, "complain.mdb."), target_before);
  for (const char* sub : {"ScanDocs", "Photos", "Notes"})
    EXPECT_EQ(Files(sample.target_folder + "/" + sub), before[sub]);
}

INSTANTIATE_TEST_SUITE_P(Changes, UndoFaultInjectionTest, ::testing::Values(1, 2, 5, 6, 7, 8, 9, 12, 21, 30));

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultInjectionTest,
    ::testing::Values(Fault{"first_copy", 1}, Fault{"fourth_copy", 4}, Fault{"ninth_copy", 9},
                      Fault{"audit_full_early", 0, 600}, Fault{"audit_full_later", 0, 3000},
                      Fault{"audit_full_late", 0, 4500}, Fault{"complaints_commit", 0, 0, "ComplaintRecord"},
                      Fault{"document_commit", 0, 0, "Docindx"}, Fault{"photo_commit", 0, 0, "PhotoIndex"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cimport::run

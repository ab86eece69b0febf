// The self-test through the SQLite ODBC driver, with faults put in the driver's side of it only: each must
// show as the step it breaks, and the scratch folders must go whatever happened.
#include "run/self_test.h"
#include "run/file_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/run_fixture.h"
#include "util/file_system.h"
#include "util/path.h"

namespace cimport::run {
namespace {

enum class Fault {
  kNone,
  kAuditLineChanged,   // a line of the driver's audit file is written otherwise
  kCopiedFileChanged,  // a file the driver's run copies into its target gets a byte more
  kCopyFails,          // the driver's run cannot copy its files
};

// The host's file system, with `fault` in what the runs of the driver's side (its sample is in a folder
// "driver") write, and every scratch folder it made recorded.
class DriverSideFaults final : public FileSystemWrapper {
 public:
  explicit DriverSideFaults(Fault fault) : FileSystemWrapper(*DefaultFileSystem()), fault_(fault) {}

  std::vector<std::string> scratch_folders;

  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    Result<std::unique_ptr<ScratchFolder>> made = base().NewScratchFolder();
    if (made.ok()) scratch_folders.push_back((*made)->path());
    return made;
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    Result<std::unique_ptr<WritableFile>> file = base().NewWritableFile(path);
    if (!file.ok() || fault_ != Fault::kAuditLineChanged || !OnDriverSide(path) ||
        BaseName(path) != run::kAuditFileName)
      return file;
    return std::unique_ptr<WritableFile>(new MisspellingFile(std::move(*file)));
  }

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    if (fault_ == Fault::kCopyFails && OnDriverSide(to.Path())) {
      *placed = PlacedFile();
      return Status::IOError("cannot copy " + from.Path() + "/" + name + ": Input/output error");
    }
    Status copied = base().CopyBeneath(from, to, keep, name, placed);
    if (!copied.ok() || fault_ != Fault::kCopiedFileChanged || !OnDriverSide(to.Path())) return copied;
    Result<std::unique_ptr<WritableFile>> file = base().AppendableFile(JoinPath(to.Path(), name));
    if (!file.ok()) return file.status();
    CIMPORT_RETURN_IF_ERROR((*file)->Append("x"));
    return (*file)->Close();
  }

 private:
  static bool OnDriverSide(const std::string& path) {
    return path.find("driver/") != std::string::npos || path.find("driver\\") != std::string::npos;
  }

  // Writes "Transfered" as "Transferred".
  class MisspellingFile final : public WritableFileWrapper {
   public:
    using WritableFileWrapper::WritableFileWrapper;
    Status Append(std::string_view data) override {
      std::string text(data);
      if (std::size_t at = text.find("Transfered"); at != std::string::npos)
        text.replace(at, 10, "Transferred");
      return WritableFileWrapper::Append(text);
    }
  };

  Fault fault_;
};

struct FaultCase {
  const char* name;
  Fault fault;
  const char* failed_step;  // nullptr: every step passes
  const char* detail;       // what the failed step's detail says
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The instances' names start with "Odbc", as every test that reaches the host's ODBC drivers does.
class OdbcSelfTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OdbcSelfTest, AFaultOnTheDriversSideFailsItsStepAndNothingIsLeft) {
  const FaultCase& c = GetParam();
  DriverSideFaults fs(c.fault);
  testing::FixedClock clock;
  testing::FixedFormat format;
  db::ConnectOptions how(";PWD=zurdel4");
  how.odbc_driver = CIMPORT_SQLITE_ODBC_DRIVER;
  how.sqlite_module = CIMPORT_CASE_MODULE;

  SelfTestResult r = RunSelfTest(SelfTestKind::kOdbcDriver, how, {&fs, &clock, &format});

  EXPECT_EQ(r.through, CIMPORT_SQLITE_ODBC_DRIVER);
  std::vector<std::string> names;
  for (const SelfTestStep& s : r.steps) names.push_back(s.name);
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps.back().name, "clean-up");
  EXPECT_TRUE(r.steps.back().ok) << r.steps.back().detail;
  if (c.failed_step == nullptr) {
    EXPECT_TRUE(r.Passed());
    EXPECT_EQ(names, (std::vector<std::string>{"driver", "import", "update run", "check", "undo",
                                               "comparison", "clean-up"}));
    for (const SelfTestStep& s : r.steps) EXPECT_TRUE(s.ok) << s.name << ": " << s.detail;
  } else {
    EXPECT_FALSE(r.Passed());
    // The failed step is the last one tried before the clean-up; every one before it passed.
    ASSERT_GE(r.steps.size(), 2u);
    const SelfTestStep& failed = r.steps[r.steps.size() - 2];
    EXPECT_EQ(failed.name, c.failed_step);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.detail.find(c.detail), std::string::npos) << failed.detail;
    for (std::size_t i = 0; i + 2 < r.steps.size(); ++i)
      EXPECT_TRUE(r.steps[i].ok) << r.steps[i].name << ": " << r.steps[i].detail;
  }
  // The self-test's own scratch folder and the check's working folder, all gone.
  EXPECT_GE(fs.scratch_folders.size(), c.failed_step == nullptr ? 2u : 1u);
  for (const std::string& folder : fs.scratch_folders) EXPECT_FALSE(fs.IsFolder(folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(
    OdbcFaults, OdbcSelfTest,
    ::testing::Values(FaultCase{"None", Fault::kNone, nullptr, ""},
                      FaultCase{"AuditLineChanged", Fault::kAuditLineChanged, "comparison",
                                "after the import: the audit lines differ: "},
                      FaultCase{"CopiedFileChanged", Fault::kCopiedFileChanged, "comparison",
                                "after the import: the target's files differ"},
                      FaultCase{"CopyFails", Fault::kCopyFails, "import",
                                "through the driver: Error during DocIndx"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A driver that is not there fails the first step, naming it; nothing is run, nothing is left.
TEST(OdbcSelfTestDriver, ADriverThatIsNotThereFailsTheDriverStep) {
  DriverSideFaults fs(Fault::kNone);
  testing::FixedClock clock;
  testing::FixedFormat format;
  db::ConnectOptions how;
  how.odbc_driver = "/nonexistent/libnodriver.so";
  how.sqlite_module = CIMPORT_CASE_MODULE;
  SelfTestResult r = RunSelfTest(SelfTestKind::kOdbcDriver, how, {&fs, &clock, &format});
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].name, "driver");
  EXPECT_FALSE(r.steps[0].ok);
  EXPECT_NE(r.steps[0].detail.find("/nonexistent/libnodriver.so is not installed"), std::string::npos)
      << r.steps[0].detail;
  EXPECT_EQ(r.steps[1].name, "clean-up");
  EXPECT_TRUE(r.steps[1].ok) << r.steps[1].detail;
  EXPECT_FALSE(r.Passed());
  ASSERT_EQ(fs.scratch_folders.size(), 1u);
  EXPECT_FALSE(fs.IsFolder(fs.scratch_folders[0]));
}

}  // namespace
}  // namespace cimport::run

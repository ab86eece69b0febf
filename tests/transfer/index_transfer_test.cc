/*
 * Puts the two index steps through one set of tests, with their differing names held in a table
 * that parameterises the fixture. A test writes index rows to the databases and files to the
 * matching subfolders, runs the step through the function pointer in its Twin, then compares the
 * target's rows, its files and the audit lines. The order the tests hold the steps to is row
 * first, then file, then audit line, and a failure ends the step. Tests that must see the copying
 * itself put a WatchedFileSystem into the run's context before the step starts.
 */
#include "transfer/index_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "transfer/transfer_test_util.h"
#include "transfer/unconfined_name_files.h"

namespace cimport::transfer {
namespace {

using cimport::testing::ReadFile;
using cimport::testing::RunFixture;
using cimport::testing::WriteFile;
using db::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using transfer::testing::FilesUnder;
using transfer::testing::Rows;
using transfer::testing::StepLines;
using transfer::testing::UnconfinedNameFiles;

// The host's file system, with a look at every file copied as it is made.
class WatchedFileSystem : public FileSystemWrapper {
 public:
  WatchedFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}
  // May stay empty, in which case copies are made without being reported.
  std::function<void(const std::string& from, const std::string& to)> on_copy;

  // The copy is made first, so the callback finds it finished. Only the outcome kCopied is
  // reported; a file that was, say, found unchanged does not reach the callback.
  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    Status s = base().CopyBeneath(from, to, keep, name, placed);
    if (on_copy && placed->outcome == CopyOutcome::kCopied) on_copy(placed->source_path, placed->path);
    return s;
  }
};

// What tells the two index steps apart.
struct Twin {
  const char* step;
  Status (*run)(context::RunContext&);
  const char* table;
  const char* name_column;
  const char* text_column;  // one of the columns of the table's own
  const char* folder;
  const char* entry_line;
  const char* no_records_line;
  const char* progress_prefix;
  const char* line_prefix;
  const char* closing_line;
};

// The values are matched to the fields of Twin by position, and nearly all are strings, so two
// swapped entries would still compile. Spacing counts because audit lines are compared whole: the
// entry lines end in a space and the no-records lines have two before "No". The second step is
// called PhotoIndex but its table PhotoIndx, so neither name can be derived from the other.
const Twin kTwins[] = {
    {"Docindx", Docindx, "Docindx", "docname", "Descript", "ScanDocs", "Docindx Function entered ",
     "Docindx Function Exit -  No Records",
     "Transfering Docindx Record: ", "Docindx: ", "Docindx Function Complete and Exit"},
    {"PhotoIndex", PhotoIndex, "PhotoIndx", "photoname", "Caption", "Photos", "PhotoIndex Function entered ",
     "PhotoIndex Function Exit -  No Records",
     "Transfering PhotoIndex Record: ", "PhotoIndex: ", "PhotoIndex Function Complete and Exit"},
};

// GoogleTest finds this function by its name and parameter type and uses it to show the parameter;
// otherwise it would print the struct's bytes.
void PrintTo(const Twin& twin, std::ostream* os) { *os << twin.step; }

class IndexTransferTest : public ::testing::TestWithParam<Twin> {
 protected:
  void SetUp() override { f.OpenAudit(); }

  const Twin& twin() const { return GetParam(); }

  // Takes the name as a Value, with old stamp values that the step must overwrite. The overload
  // below wraps plain text and leaves the rest to this one.
  void Index(db::Database& db, const char* account, const std::string& compref, const Value& name,
             const char* descript = "") {
    RunFixture::Insert(db, twin().table,
                       {{"Account", Value::Text(account)},
                        {"compref", Value::Text(compref)},
                        {twin().name_column, name},
                        {"LUseDate", Value::Text("01011999")},
                        {"LastUser", Value::Text("OLD")},
                        {twin().text_column, Value::Text(descript)}});
  }
  void Index(db::Database& db, const char* account, const std::string& compref, const std::string& name,
             const char* descript = "") {
    Index(db, account, compref, Value::Text(name), descript);
  }

  std::string SourceFile(const std::string& rel) const {
    return f.source_folder + "/" + twin().folder + "/" + rel;
  }
  std::string TargetFile(const std::string& rel) const {
    return f.target_folder + "/" + twin().folder + "/" + rel;
  }
  // No separator is added after `replacedFilesFolder`, unlike the two paths above, because that
  // value already ends in one.
  std::string KeptFile(const std::string& rel) const {
    return f.ctx.replacedFilesFolder + twin().folder + "/" + rel;
  }
  // For Docindx and a.file this gives "Docindx: a.file Transfered".
  std::string Line(const std::string& name) const { return twin().line_prefix + name + " Transfered"; }

  // Account, compref, file name and description of every target index row, in the order they were added.
  std::vector<std::string> TargetRows() {
    return Rows(*f.target, std::string("Select Account, compref, ") + twin().name_column + ", " +
                               twin().text_column + " from " + twin().table);
  }

  RunFixture f;
};

TEST_P(IndexTransferTest, NoRowsWritesTheNoRecordsLineAndTouchesNoFile) {
  Index(*f.source, "Other", "C1", "a.file");
  // The other account's file really exists, so an empty target folder shows that the step passed
  // it over, not that there was nothing to copy.
  WriteFile(SourceFile("a.file"), "theirs");

  EXPECT_TRUE(twin().run(f.ctx).ok());

  EXPECT_THAT(StepLines(f), ElementsAre(twin().entry_line, twin().no_records_line));
  EXPECT_TRUE(TargetRows().empty());
  EXPECT_TRUE(FilesUnder(f.target_folder + "/" + twin().folder).empty());
}

TEST_P(IndexTransferTest, CopiesEachRowThenItsFileAndAuditsEveryRow) {
  Index(*f.source, "ACME FOODS", "C1", "a.file", "with its file");
  Index(*f.source, "acme foods", "C2", "missing.file", "file not there");
  Index(*f.source, "Other", "C9", "theirs.file");
  WriteFile(SourceFile("a.file"), "contents of a");
  WriteFile(SourceFile("theirs.file"), "not ours");

  WatchedFileSystem fs;
  std::vector<std::string> rows_when_copied;
  // Runs in the middle of the step and notes what the target table holds at that moment. Only
  // a.file exists for this account, so one copy is reported, and it finds one row: the row for
  // missing.file is not written until the first file is done.
  fs.on_copy = [&](const std::string&, const std::string&) {
    rows_when_copied = Rows(*f.target, std::string("Select ") + twin().name_column + " from " + twin().table);
  };
  f.ctx.fs = &fs;

  EXPECT_TRUE(twin().run(f.ctx).ok());

  EXPECT_EQ(TargetRows(), (std::vector<std::string>{"Acme Foods|C1|a.file|with its file",
                                                    "Acme Foods|C2|missing.file|file not there"}));
  EXPECT_EQ(Rows(*f.target, std::string("Select LUseDate, LastUser from ") + twin().table),
            (std::vector<std::string>{"07032026|IMPORTER", "07032026|IMPORTER"}));
  EXPECT_EQ(rows_when_copied, (std::vector<std::string>{"a.file"}));  // the row was written before its file
  EXPECT_EQ(FilesUnder(f.target_folder + "/" + twin().folder), (std::vector<std::string>{"a.file"}));
  EXPECT_EQ(ReadFile(TargetFile("a.file")), "contents of a");
  EXPECT_THAT(StepLines(f),
              ElementsAre(twin().entry_line, Line("a.file"), Line("missing.file"), twin().closing_line));
  EXPECT_EQ(f.op.repainted, (std::vector<std::string>{std::string(twin().progress_prefix) + "a.file",
                                                      std::string(twin().progress_prefix) + "missing.file"}));
}

TEST_P(IndexTransferTest, AReplacedTargetFileIsKeptInItsFirstVersion) {
  Index(*f.source, "ACME Foods", "C1", "a.file");
  WriteFile(TargetFile("a.file"), "the target's own");
  f.op.check_for_updates = true;

  // The first pass replaces the target's own file and keeps it. The second replaces "first
  // import", but must not put that over the kept copy, or the contents from before any import
  // would be lost.
  for (const char* contents : {"first import", "second import"}) {
    SCOPED_TRACE(contents);
    WriteFile(SourceFile("a.file"), contents);
    ASSERT_TRUE(f.audit->Open(f.AuditPath()).ok());
    EXPECT_TRUE(twin().run(f.ctx).ok());
    EXPECT_EQ(ReadFile(TargetFile("a.file")), contents);
    EXPECT_EQ(ReadFile(KeptFile("a.file")), "the target's own");
  }
  // Still one row after two runs, because the ticked box let the second run match the row the
  // first had added.
  EXPECT_EQ(TargetRows(), (std::vector<std::string>{"Acme Foods|C1|a.file|"}));
}

TEST_P(IndexTransferTest, CheckForUpdatesMatchesComplaintAccountAndFileName) {
  // The rows that match in only two of the three come first, so a match that left one out would pick them.
  Index(*f.target, "Acme Foods", "C2", "a.file", "same name, other complaint");
  Index(*f.target, "Aardvark Ltd", "C1", "a.file", "same complaint and name, other account");
  Index(*f.target, "Acme Foods", "C1", "b.fil", "same complaint, other name");
  // The only row that agrees in all three, though each in other letter case. It is changed in
  // place and takes the source's spelling of complaint and file name.
  Index(*f.target, "ACME FOODS", "c1", "A.FILE", "old, same complaint and name");
  Index(*f.source, "ACME Foods", "C1", "a.file", "new");
  // The target's b.fil is only the beginning of this name and must not match, so this row is added
  // at the end.
  Index(*f.source, "ACME Foods", "C1", "b.file", "new name");
  WriteFile(SourceFile("a.file"), "new a");
  WriteFile(TargetFile("a.file"), "old a");
  f.op.check_for_updates = true;

  EXPECT_TRUE(twin().run(f.ctx).ok());

  EXPECT_EQ(TargetRows(),
            (std::vector<std::string>{"Acme Foods|C2|a.file|same name, other complaint",
                                      "Aardvark Ltd|C1|a.file|same complaint and name, other account",
                                      "Acme Foods|C1|b.fil|same complaint, other name",
                                      "Acme Foods|C1|a.file|new", "Acme Foods|C1|b.file|new name"}));
  EXPECT_EQ(ReadFile(TargetFile("a.file")), "new a");
}

// A name that would reach outside the subfolder, or that is no single name, counts as a missing file: the row
// is copied and audited, no file is read or written. Each name here would find a source file if it were
// followed (those with a colon or a wildcard as the host reads them: see unconfined_name_files.h).
TEST_P(IndexTransferTest, UnconfinedNamesCopyTheRowButNoFile) {
  WriteFile(SourceFile("secret"), "inside the subfolder");
  WriteFile(f.source_folder + "/secret", "beside the database");
  WriteFile(f.dir.File("secret"), "above both databases");
  const UnconfinedNameFiles odd(f.source_folder + "/" + twin().folder, f.dir.path());
  // With `sub` present on both sides, the names that pass through it cannot fail merely because a
  // folder is missing; they have to be turned down for where they lead.
  std::filesystem::create_directories(SourceFile("sub"));
  std::filesystem::create_directories(TargetFile("sub"));
  // The three files called secret lie at the levels these names would reach. "../secret" leads to
  // the one beside the database. "sub/../../../secret" goes into sub, back to the subfolder, up to
  // the source folder and up once more, to the one above both databases. "sub/.." and the empty
  // name lead to the subfolder itself, which is no file.
  const std::vector<std::string> names = {
      "/secret",
      "\\secret",
      "c:secret",
      "*",
      "secre?",
      "../secret",
      "..\\secret",
      "sub/../../../secret",
      "sub\\..\\..\\..\\secret",
      "sub/..",
      "",
  };
  std::vector<std::string> lines = {twin().entry_line};
  for (const std::string& name : names) {
    Index(*f.source, "ACME Foods", "C1", name);
    lines.push_back(Line(name));
  }
  lines.push_back(twin().closing_line);
  WatchedFileSystem fs;
  std::vector<std::string> copies;
  fs.on_copy = [&](const std::string& from, const std::string&) { copies.push_back(from); };
  f.ctx.fs = &fs;

  EXPECT_TRUE(twin().run(f.ctx).ok());

  EXPECT_EQ(StepLines(f), lines);
  EXPECT_EQ(Rows(*f.target, std::string("Select count(*) from ") + twin().table),
            (std::vector<std::string>{std::to_string(names.size())}));
  // The message is evaluated only when the check fails, so `front()` is not called on an empty
  // list.
  EXPECT_TRUE(copies.empty()) << copies.front();
  // Nothing but the database file (none on PostgreSQL).
  EXPECT_EQ(FilesUnder(f.target_folder), cimport::testing::OnPostgres()
                                             ? std::vector<std::string>{}
                                             : std::vector<std::string>{"complain.mdb"});
}

TEST_P(IndexTransferTest, ANameWithFoldersIsCopiedToTheSameFoldersInTheTarget) {
  std::filesystem::create_directories(SourceFile("sub/deeper"));
  // The target's folders are made beforehand because the step does not create them; the failure
  // test below has a case where one is lacking.
  std::filesystem::create_directories(TargetFile("sub/deeper"));
  WriteFile(SourceFile("sub/a.file"), "a");
  WriteFile(SourceFile("sub/deeper/b.file"), "b");
  WriteFile(TargetFile("sub/deeper/b.file"), "the target's own");
  Index(*f.source, "ACME Foods", "C1", "sub\\a.file");
  Index(*f.source, "ACME Foods", "C1", "sub/deeper\\b.file");

  EXPECT_TRUE(twin().run(f.ctx).ok());

  EXPECT_EQ(FilesUnder(f.target_folder + "/" + twin().folder),
            (std::vector<std::string>{"sub/a.file", "sub/deeper/b.file"}));
  EXPECT_EQ(ReadFile(TargetFile("sub/deeper/b.file")), "b");
  EXPECT_EQ(ReadFile(KeptFile("sub/deeper/b.file")), "the target's own");
  // The audit gives each name as its row has it, mixed separators included, although the files are
  // found under forward slashes.
  EXPECT_THAT(StepLines(f), ElementsAre(twin().entry_line, Line("sub\\a.file"), Line("sub/deeper\\b.file"),
                                        twin().closing_line));
}

// The rows before the failing one stay with their files and lines; the failing row is in the target only when
// the failure came after it was written, and it never has an audit line.
TEST_P(IndexTransferTest, AFailureStopsTheStepAfterTheRowsBefore) {
  struct Case {
    const char* name;
    Value failing_compref;
    Value failing_name;
    bool check_for_updates;
    bool failing_row_written;
    const char* error;
  };
  // The a.file row before the failing one succeeds in each case. A copy that fails comes after its
  // row was written, which makes two rows in the target. A Null in the file name, or in the
  // complaint when the box is ticked and rows have to be matched, stops the step before the write
  // and leaves one.
  const std::vector<Case> cases = {
      {"the target lacks the name's folder", Value::Text("C1"), Value::Text("sub\\b.file"), false, true,
       "cannot copy"},
      {"the same, box ticked", Value::Text("C1"), Value::Text("sub\\b.file"), true, true, "cannot copy"},
      {"a Null file name", Value::Text("C1"), Value::Null(), false, false, "Invalid use of Null"},
      {"a Null complaint, box ticked", Value::Null(), Value::Text("b.file"), true, false,
       "Invalid use of Null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.OpenAudit();
    t.op.check_for_updates = c.check_for_updates;
    const std::string folder = std::string("/") + twin().folder + "/";
    // Made in the source only: the missing folder in the target is what makes the copy of
    // sub\b.file fail.
    std::filesystem::create_directories(t.source_folder + folder + "sub");
    WriteFile(t.source_folder + folder + "a.file", "a");
    WriteFile(t.source_folder + folder + "sub/b.file", "b");
    WriteFile(t.source_folder + folder + "b.file", "b");
    WriteFile(t.source_folder + folder + "c.file", "c");
    const std::string name_column = twin().name_column;
    auto row = [&](const Value& compref, const Value& name) {
      RunFixture::Insert(*t.source, twin().table,
                         {{"Account", Value::Text("ACME Foods")}, {"compref", compref}, {name_column, name}});
    };
    row(Value::Text("C1"), Value::Text("a.file"));
    row(c.failing_compref, c.failing_name);
    // This row and its file are in order, so their absence from the target shows that the step
    // stopped and did not skip ahead.
    row(Value::Text("C1"), Value::Text("c.file"));

    EXPECT_FALSE(twin().run(t.ctx).ok());

    EXPECT_EQ(Rows(*t.target, "Select count(*) from " + std::string(twin().table)),
              (std::vector<std::string>{c.failing_row_written ? "2" : "1"}));
    EXPECT_EQ(FilesUnder(t.target_folder + folder), (std::vector<std::string>{"a.file"}));
    std::vector<std::string> lines = StepLines(t);
    // Entry, a.file, error and closing line: the failing row and the one after it add none of
    // their own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], twin().entry_line);
    EXPECT_EQ(lines[1], Line("a.file"));
    EXPECT_THAT(lines[2], StartsWith("Error Occured: "));
    EXPECT_THAT(lines[2], HasSubstr(c.error));
    EXPECT_EQ(lines[3], twin().closing_line);
  }
}

INSTANTIATE_TEST_SUITE_P(Twins, IndexTransferTest, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<Twin>& info) {
                           // The step names are distinct and made of letters only, as GoogleTest
                           // requires of a test name's suffix.
                           return std::string(info.param.step);
                         });

}  // namespace
}  // namespace cimport::transfer

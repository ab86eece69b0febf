/*
 * Checks the copying of complaint note files and the naming rule behind it. Get_Name turns a
 * complaint reference into a fixed-length file name; Notes reads the account's complaints from the
 * source database and copies the file of that name from the source's Notes folder to the target's.
 * The fixture therefore needs both rows and files: the rows decide which references are handled,
 * the files decide what is copied. Results are read from the audit lines, the progress texts and
 * the folders on disk.
 */
#include "transfer/notes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testing/run_fixture.h"
#include "transfer/get_name.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::ReadFile;
using cimport::testing::RunFixture;
using cimport::testing::WriteFile;
using db::Value;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using transfer::testing::FilesUnder;
using transfer::testing::StepLines;

TEST(GetNameTest, BuildsTheTwelveCharacterNoteFileName) {
  // The first eight characters form the stem, the rest the extension, and '-' fills both up to 8 +
  // 1 + 3 = 12. Separators, blanks and wildcards become '-' as well: a\b*c?d:e has nine
  // characters, giving a-b-c-d- and then e--. The non-ASCII literals are split after \x84 because
  // a following B to F would be read as more hex digits of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12345678", "12345678.---"},
      {"C0001234", "C0001234.---"},
      {"0000123", "0000123-.---"},
      {"AB/1234", "AB-1234-.---"},
      {"ab cd", "ab-cd---.---"},
      {"123456789", "12345678.9--"},
      {"1234567890", "12345678.90-"},
      {"A1B2C3D4E5", "A1B2C3D4.E5-"},
      {"", "--------.---"},
      {"a\\b*c?d:e", "a-b-c-d-.e--"},
      // A letter outside ASCII is one character and becomes one '-'.
      {"\xC3\x84"
       "BCDEFGHIJ",
       "-BCDEFGH.IJ-"},
  };
  for (const auto& [reference, expected] : cases) {
    // Starts non-empty to show that the result replaces the old content, also for the empty
    // reference.
    std::string name = "left over";
    Status s = Get_Name(reference, &name);
    ASSERT_TRUE(s.ok()) << reference << ": " << s.message();
    EXPECT_EQ(name, expected) << reference;
  }
}

TEST(GetNameTest, AReferenceOfElevenOrMoreCharactersHasNoName) {
  // Ten characters is the longest reference accepted, although the extension could hold an
  // eleventh. The length is counted in characters: the last entry is 12 bytes but 11 characters.
  for (const std::string reference : {"12345678901", "C00012345678",
                                      "\xC3\x84"
                                      "BCDEFGHIJK"}) {
    std::string name;
    Status s = Get_Name(reference, &name);
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << reference;
    EXPECT_THAT(s.message(), StartsWith("Invalid procedure call or argument")) << reference;
  }
}

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override { f.OpenAudit(); }

  // The reference is passed as a Value rather than as text so that a test can store Null.
  static void Complaint(db::Database& db, const char* account, const Value& ref) {
    RunFixture::Insert(db, "complain", {{"compRef", ref}, {"Account", Value::Text(account)}});
  }
  std::string SourceNote(const std::string& name) const { return f.source_folder + "/Notes/" + name; }
  std::string TargetNote(const std::string& name) const { return f.target_folder + "/Notes/" + name; }

  RunFixture f;
};

TEST_F(NotesTest, CopiesTheNoteFileOfEveryComplaintThatHasOne) {
  Complaint(*f.source, "ACME FOODS", Value::Text("12345678"));
  Complaint(*f.source, "acme foods", Value::Text("AB/1234"));
  Complaint(*f.source, "ACME Foods", Value::Text("C9"));  // no note file
  Complaint(*f.source, "Other", Value::Text("12345679"));
  WriteFile(SourceNote("12345678.---"), "note one");
  WriteFile(SourceNote("AB-1234-.---"), "note two");
  WriteFile(SourceNote("12345679.---"), "not ours");
  WriteFile(TargetNote("AB-1234-.---"), "the target's own");
  f.op.check_for_updates = false;  // plays no part: a target note is always replaced

  EXPECT_TRUE(Notes(f.ctx).ok());

  // C9 gets its line although it has no file, so "Transfered" in the audit means that the
  // complaint was handled, not that a file was copied.
  EXPECT_THAT(StepLines(f), ElementsAre("Notes Function entered ", " Notes: 12345678 Transfered",
                                        " Notes: AB/1234 Transfered", " Notes: C9 Transfered",
                                        "Notes Function Complete and Exit"));
  EXPECT_EQ(f.op.progress.front(), "Getting Source Recordset");  // and no target query
  EXPECT_THAT(f.op.progress, ::testing::Not(::testing::Contains("Getting Target Recordset")));
  EXPECT_EQ(f.op.repainted,
            (std::vector<std::string>{"Transfering Notes Record: 12345678",
                                      "Transfering Notes Record: AB/1234", "Transfering Notes Record: C9"}));
  EXPECT_EQ(FilesUnder(f.target_folder + "/Notes"),
            (std::vector<std::string>{"12345678.---", "AB-1234-.---"}));
  EXPECT_EQ(ReadFile(TargetNote("12345678.---")), "note one");
  EXPECT_EQ(ReadFile(TargetNote("AB-1234-.---")), "note two");
  // The target file that was overwritten is kept under the replaced-files folder, in a Notes
  // subfolder and under the same name. The folder path is joined without a slash, so it has to end
  // in one.
  EXPECT_EQ(ReadFile(f.ctx.replacedFilesFolder + "Notes/AB-1234-.---"), "the target's own");
  // The step moves files alone; the complaint rows themselves are not written to the target.
  EXPECT_TRUE(RunFixture::Column(*f.target, "Select compRef from complain").empty());
}

TEST_F(NotesTest, NoComplaintsWritesTheNoRecordsLine) {
  Complaint(*f.source, "Other", Value::Text("C1"));
  WriteFile(SourceNote("C1------.---"), "not ours");

  EXPECT_TRUE(Notes(f.ctx).ok());

  // With no complaint for the account the step ends on this line, without the usual "Complete and
  // Exit", and still reports success.
  EXPECT_THAT(StepLines(f), ElementsAre("Notes Function entered ", "Notes Function Exit -  No Records"));
  EXPECT_TRUE(FilesUnder(f.target_folder + "/Notes").empty());
}

// The complaints before the failing one are handled; the step stops at it, before its line, and goes no
// further. The references are given in the order the engine returns them (by reference, Null first).
TEST_F(NotesTest, AFailureStopsTheStepAtThatComplaint) {
  // `handled` lists the lines expected before the failure, and `error` is the start of the error
  // line, whose remainder is not checked.
  struct Case {
    const char* name;
    std::vector<Value> references;
    std::function<void(RunFixture&)> setup;
    std::vector<std::string> handled;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a reference of 11 characters",
       {Value::Text("C1"), Value::Text("C2345678901"), Value::Text("C3")},
       [](RunFixture&) {},
       {" Notes: C1 Transfered"},
       "Error Occured: Invalid procedure call or argument"},
      {"a Null reference",
       {Value::Null(), Value::Text("C3")},
       [](RunFixture&) {},
       {},
       "Error Occured: Invalid use of Null"},
      {"the target has no Notes folder, at the first copy",
       {Value::Text("C1"), Value::Text("C2"), Value::Text("C3")},
       [](RunFixture& t) { std::filesystem::remove_all(t.target_folder + "/Notes"); },
       {" Notes: C1 Transfered"},
       "Error Occured: cannot copy"},
      // C3's file, copied while C2's was tried, is taken back: no line names it.
      {"a folder where C2's file goes",
       {Value::Text("C1"), Value::Text("C2"), Value::Text("C3")},
       [](RunFixture& t) { std::filesystem::create_directories(t.target_folder + "/Notes/C2------.---"); },
       {" Notes: C1 Transfered"},
       "Error Occured: cannot replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.OpenAudit();
    for (const Value& ref : c.references) Complaint(*t.source, "ACME Foods", ref);
    // C1 has no note file, so nothing is copied before the failing complaint.
    WriteFile(t.source_folder + "/Notes/C2------.---", "two");
    // Written in all four cases, so a step that ran on past the failing complaint would leave C3's
    // file in the target.
    WriteFile(t.source_folder + "/Notes/C3------.---", "three");
    // Runs last, just before the step, so that the target folder is in its broken state when the
    // copying starts.
    c.setup(t);

    EXPECT_FALSE(Notes(t.ctx).ok());

    std::vector<std::string> lines = StepLines(t);
    // The three extra lines are entry, error and exit. What lies between the first line and the
    // last two must equal `handled`; for the Null reference, which comes first, that is nothing.
    ASSERT_EQ(lines.size(), c.handled.size() + 3);
    EXPECT_EQ(lines.front(), "Notes Function entered ");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 2), c.handled);
    EXPECT_THAT(lines[lines.size() - 2], StartsWith(c.error));
    EXPECT_EQ(lines.back(), "Notes Function Complete and Exit");
    // In the last case a folder named C2------.--- does exist here, so the empty result relies on
    // FilesUnder listing files and not folders.
    EXPECT_TRUE(FilesUnder(t.target_folder + "/Notes").empty());
  }
}

}  // namespace
}  // namespace cimport::transfer

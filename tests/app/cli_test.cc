/*
 * Drives RunCommandLine with argument lists as a user would, and checks the exit status, both
 * output streams, the files on disk and the rows in the target database. CliScene generates a
 * source and a target database in a temporary folder and holds the environment the run receives,
 * while FakeTerminal plays the operator. A test runs a command through Cli, which empties both
 * streams first, and then reads the streams and the target. The interrupt tests raise Ctrl+C at a
 * fixed point, through a wrapped file system or the terminal, and need the stop handlers installed
 * before the run and reset after it.
 */
#include "app/cli.h"
#include "app/cli_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ctrl_c.h"
#include "db/engine.h"
#include "run/faulty_file_system.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/path.h"
#include "util/stop_signal.h"

namespace cimport::app {
namespace {

using db::Value;

// The two confirmations, in the order they are asked. They are printed even when --yes answers
// them, so tests expect them on standard output either way.
constexpr char kFirstQuestion[] = "Are you sure you wish to proceed?";
constexpr char kLastChance[] = "Last chance, Are you sure you wish to proceed?";
// Reaches the run through the connect string alone, so finding it in either output means that it
// leaked.
constexpr char kPassword[] = "s3cret";

// Stands in for the console. Neither stream counts as a terminal until a test says so, which means
// that by default a run without --yes gets no answer and ends as declined.
class FakeTerminal : public Terminal {
 public:
  bool input_is_terminal = false;
  bool error_is_terminal = false;
  std::deque<std::string> answers;
  // Counts the reads that give no answer too, so a test can prove that standard input was left
  // alone.
  int reads = 0;
  bool interrupt_read = false;  // the read is cut short by Ctrl+C at the prompt

  bool InputIsTerminal() override { return input_is_terminal; }
  bool ErrorIsTerminal() override { return error_is_terminal; }
  bool ReadLine(std::string* line) override {
    ++reads;
    // The signal comes first and the failed read second, as when Ctrl+C cuts a blocking read
    // short; the queued answers stay untouched.
    if (interrupt_read) {
      RaiseCtrlC();
      return false;
    }
    // An empty queue acts as the end of input, which the run takes as No.
    if (answers.empty()) return false;
    *line = answers.front();
    answers.pop_front();
    return true;
  }
  int Columns() override { return 80; }
};

// Splits at LF and leaves a CR in place at the end of a line. A last line without LF still counts,
// and a final LF adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sample databases in a folder of their own, and a command line environment on them.
class CliScene {
 public:
  // A failure is recorded with EXPECT because ASSERT returns from the function, which a
  // constructor does not allow. The environment points at the members format and terminal, so the
  // scene must stay where it was built.
  CliScene() {
    sample::SampleOptions options = cimport::testing::SmallSampleOptions(dir.File("out"));
    Status s = sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample);
    EXPECT_TRUE(s.ok()) << s.message();
    env.services = {DefaultFileSystem(), SystemClock(), &format};
    env.terminal = &terminal;
    env.connect = std::string(";PWD=") + kPassword;
  }

  // Runs one command line inside the test process and returns its exit status. Both streams are
  // emptied first, so out and err hold the last command's text alone; copy whatever has to outlive
  // the next call.
  int Cli(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return RunCommandLine(args, out, err, env);
  }
  // The positions are relied on: tests overwrite args[1], the value of --source, and args[5], the
  // value of --from. The extra options go after these ten entries and so leave those indexes
  // alone, and the last extra is what args.back() reaches.
  std::vector<std::string> ImportArgs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--source", sample.source_path,
                                     "--target", sample.target_path,
                                     "--from",   sample.main_account,
                                     "--to",     kNewAccount,
                                     "--user",   "ADMIN"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Complaints of the new account in the target.
  long Imported() {
    // When the open or the count fails, the result is -1 besides the recorded failure, so a caller
    // cannot mistake the trouble for a target with no rows.
    auto db = db::OpenDatabase(*DefaultFileSystem(), sample.target_path, false, true, env.connect);
    EXPECT_TRUE(db.ok()) << db.status().message();
    if (!db.ok()) return -1;
    // The name is bound as a parameter because it holds apostrophes, which would end a quoted
    // literal in the statement. Both sides go through ucase, so the letter case in which the rows
    // were stored does not matter.
    Result<long> n = (*db)->CountRows("Select * from complain where ucase(account) = ucase(?)",
                                      {Value::Text(kNewAccount)});
    EXPECT_TRUE(n.ok()) << n.status().message();
    (void)(*db)->Close();
    return n.ok() ? *n : -1;
  }
  // In a fresh scene the first backup gets the number .001, so looking for that one name is
  // enough.
  bool BackedUp() { return DefaultFileSystem()->IsOrdinaryFile(sample.target_path + ".001"); }
  // Import.Aud in the source database's folder, named as the command line names that database (the sample
  // joins its paths with the host's separator).
  std::string AuditPath() { return FolderOf(sample.source_path) + run::kAuditFileName; }

  static constexpr char kNewAccount[] = "O'Brien's New Bakery";
  cimport::testing::TempDir dir;
  sample::SampleResult sample;
  cimport::testing::FixedFormat format;
  FakeTerminal terminal;
  CliEnvironment env;
  std::ostringstream out, err;
};

// Each test gets databases and a folder of its own, so the rows and backups of one test do not
// show up in another. Tests that need fresh databases for every case build a CliScene inside their
// loop instead.
class CliTest : public ::testing::Test, public CliScene {};

TEST_F(CliTest, YesImportsTheAccountAfterBackingTheTargetUp) {
  EXPECT_EQ(Cli(ImportArgs({"--yes"})), kExitCompleted) << err.str();
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{kFirstQuestion, kLastChance, "Import Completed"}));
  // No progress without a terminal or --verbose: standard error holds only what the run did.
  const std::vector<std::string> said = Lines(err.str());
  // Only the first two lines and the last are fixed, since the steps in between can report rows of
  // their own. The check stops the test before the indexing below could read past the end.
  ASSERT_GE(said.size(), 3u) << err.str();
  EXPECT_EQ(said[0], "NewAccount: 1 row added");
  EXPECT_EQ(said[1], "ComplaintRecord: 5 rows added");
  EXPECT_EQ(said.back(), "Audit file: " + AuditPath());
  EXPECT_EQ(err.str().find("Transfering"), std::string::npos);
  EXPECT_TRUE(BackedUp());
  EXPECT_EQ(Imported(), 5);
  const std::string audit = cimport::testing::ReadFile(AuditPath());
  // rfind with position 0 can match only at the very start, so this asks whether the file begins
  // with the text; the same idiom is used for prefixes throughout these tests.
  EXPECT_EQ(audit.rfind("Audit File Opened", 0), 0u);
  // The audit file ends its lines with CR LF, so a blank line before the closing message shows as
  // two such pairs.
  EXPECT_NE(audit.rfind("\r\n\r\nImport Completed"), std::string::npos);
}

TEST_F(CliTest, CheckSaysWhatTheImportWouldDoAndExitsAsItWould) {
  struct Case {
    std::string from;
    int exit;
    std::string ending;  // the line that says how the import would end
  };
  // The source has no account of the second name. The check has to find the failure that the
  // import itself would run into, and give the same exit status.
  const std::vector<Case> cases = {
      {sample.main_account, kExitCompleted, "The import would end: Import Completed"},
      {"Nobody's Ltd", kExitCancelled, "The import would end: Error during NewAccount - Import Cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> args = ImportArgs({"--check"});
    args[5] = c.from;
    EXPECT_EQ(Cli(args), c.exit) << err.str();
    const std::string text = out.str();
    // The line end before the name and the blank after it tie the match to a line that starts with
    // exactly this step's name.
    EXPECT_NE(text.find("\nNewAccount "), std::string::npos) << text;
    EXPECT_NE(text.find(c.ending + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(kFirstQuestion), std::string::npos) << "a check asks nothing";
    EXPECT_EQ(err.str(), "");
    // With --json the same findings go to standard error, the document alone to standard output.
    args.push_back("--json");
    EXPECT_EQ(Cli(args), c.exit) << err.str();
    // The text was copied before the second run emptied the stream. Comparing it whole shows that
    // --json moves the findings without changing them.
    EXPECT_EQ(err.str(), text);
    nlohmann::json doc = nlohmann::json::parse(out.str());
    EXPECT_EQ(doc["check"], true);
    EXPECT_EQ(doc["outcome"], c.exit == kExitCompleted ? "completed" : "cancelled");
    EXPECT_FALSE(doc["steps"].empty());
    // Nothing was written: no backup, no audit file, no rows.
    EXPECT_FALSE(BackedUp());
    EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(AuditPath()));
    EXPECT_EQ(Imported(), 0);
  }
}

TEST_F(CliTest, UndoPutsTheTargetBackAndListBackupsShowsWhatFollowedEach) {
  // The bytes themselves are the yardstick: the undo has to give back the same file, not merely
  // one without the new rows.
  const std::string before = cimport::testing::ReadFile(sample.target_path);
  ASSERT_EQ(Cli(ImportArgs({"--yes"})), kExitCompleted) << err.str();
  ASSERT_EQ(Imported(), 5);

  EXPECT_EQ(Cli({"--list-backups", sample.target_path}), kExitCompleted) << err.str();
  std::vector<std::string> listed = Lines(out.str());
  // One backup makes two lines: the first names the file, the second tells which import followed
  // it and under which user.
  ASSERT_EQ(listed.size(), 2u) << out.str();
  EXPECT_EQ(listed[0].rfind(sample.target_path + ".001  ", 0), 0u) << listed[0];
  EXPECT_NE(listed[0].find("  manifest"), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find(sample.main_account + " -> " + kNewAccount + "  as ADMIN"), std::string::npos)
      << listed[1];

  EXPECT_EQ(Cli({"--undo", sample.target_path + ".001"}), kExitCompleted) << err.str();
  // The imported state is not thrown away: the undo keeps it under the next number, .002, and says
  // so on its first line.
  EXPECT_EQ(Lines(out.str()).front(), "Kept the target as it stood as " + sample.target_path + ".002");
  EXPECT_EQ(Imported(), 0);
  EXPECT_EQ(cimport::testing::ReadFile(sample.target_path), before);

  // Undone once, the first backup is refused a second undo, which names the undo that did it.
  const std::string after_undo = cimport::testing::ReadFile(sample.target_path);
  EXPECT_EQ(Cli({"--undo", sample.target_path + ".001"}), kExitCancelled);
  EXPECT_NE(err.str().find("it was already undone, by the undo that kept the target as " +
                           sample.target_path + ".002"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(err.str().find("something else"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("Nothing was changed."), std::string::npos) << err.str();
  EXPECT_EQ(cimport::testing::ReadFile(sample.target_path), after_undo);
  // A refused undo has to stop before it keeps a copy, or each refusal would leave one more
  // numbered file behind.
  EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(sample.target_path + ".003"));
  // The target's own path ends in no backup number, so it is refused for its name.
  EXPECT_EQ(Cli({"--undo", sample.target_path}), kExitCancelled);
  EXPECT_NE(err.str().find("is not the name of a backup"), std::string::npos) << err.str();
}

TEST_F(CliTest, ListBackupsOfATargetWithoutBackupsSaysSo) {
  EXPECT_EQ(Cli({"--list-backups", sample.target_path}), kExitCompleted) << err.str();
  // Having no backups is an answer and not an error: the line goes to standard output and the exit
  // status is that of a completed command.
  EXPECT_EQ(out.str(), "no backups of " + sample.target_path + "\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, AnUndoLeavesAFileAtTheNameOfItsCopyAlone) {
  ASSERT_EQ(Cli(ImportArgs({"--yes"})), kExitCompleted) << err.str();
  const std::string imported = cimport::testing::ReadFile(sample.target_path);
  // The undo wants this name, the backup's plus .restoring, for its own copy. With another file
  // already there it must refuse and overwrite nothing.
  const std::string planted = sample.target_path + ".001.restoring";
  // The length has to be given because the text holds a zero byte, where the plain constructor
  // would stop: 14 characters, then NUL, CR and LF, make 17.
  const std::string bytes = std::string("someone's file\0\r\n", 17);
  cimport::testing::WriteFile(planted, bytes);

  EXPECT_EQ(Cli({"--undo", sample.target_path + ".001"}), kExitCancelled);
  EXPECT_NE(err.str().find("the file " + planted + " is in the way"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("Nothing was changed."), std::string::npos) << err.str();
  EXPECT_EQ(cimport::testing::ReadFile(planted), bytes);
  EXPECT_EQ(cimport::testing::ReadFile(sample.target_path), imported);
  EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(sample.target_path + ".002"));
}

TEST(CliConfirmTest, TheConfirmationsAreAskedOnTheTerminalAndNoWithoutOne) {
  struct Case {
    const char* what;
    bool input_is_terminal;
    std::deque<std::string> answers;
    int exit;
    // How many of the two questions reach standard output; the expected lines are cut to this
    // number.
    std::size_t questions;
  };
  // Without a terminal the first question is still printed, though the two answers lie ready. The
  // unclear answer costs a third read but no third question line, which is why the last case still
  // counts two.
  const std::vector<Case> cases = {
      {"no terminal", false, {"y", "y"}, kExitDeclined, 1},
      {"no to the first", true, {"n"}, kExitDeclined, 1},
      {"yes then no", true, {"y", "n"}, kExitDeclined, 2},
      {"yes then end of input", true, {"y"}, kExitDeclined, 2},
      {"yes twice", true, {"y", "y"}, kExitCompleted, 2},
      {"an unclear answer is asked again", true, {"perhaps", "y", "yes"}, kExitCompleted, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliScene s;  // each case on databases of its own
    s.terminal.input_is_terminal = c.input_is_terminal;
    s.terminal.answers = c.answers;

    EXPECT_EQ(s.Cli(s.ImportArgs()), c.exit) << s.err.str();
    std::vector<std::string> expected = {kFirstQuestion, kLastChance};
    // With one question only kFirstQuestion is left. A completed run keeps both and gets the
    // closing message as its third line.
    expected.resize(c.questions);
    if (c.exit == kExitCompleted) expected.push_back("Import Completed");
    EXPECT_EQ(Lines(s.out.str()), expected);
    EXPECT_EQ(s.Imported(), c.exit == kExitCompleted ? 5 : 0);
    EXPECT_EQ(DefaultFileSystem()->IsOrdinaryFile(s.AuditPath()), c.exit == kExitCompleted);
    // A run answered No leaves no backup (one without a manifest would be no use to an undo).
    EXPECT_EQ(s.BackedUp(), c.exit == kExitCompleted);
    // An answer that merely lies ready on an input that is no terminal must not count as consent,
    // so not even one read is allowed.
    if (!c.input_is_terminal) {
      EXPECT_EQ(s.terminal.reads, 0);
    }
  }
}

TEST_F(CliTest, ProgressGoesToStandardErrorOnlyOnATerminalOrWhenVerbose) {
  struct Case {
    bool error_is_terminal;
    bool verbose;
  };
  // Both cases use the same databases, so the second run meets a target that already holds the
  // first import and must complete all the same.
  for (const Case& c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.verbose ? "verbose" : "terminal");
    // The terminal keeps its settings from run to run, so the verbose case has to switch this one
    // off again to show that --verbose is enough by itself.
    terminal.error_is_terminal = c.error_is_terminal;
    std::vector<std::string> extra = {"--yes"};
    if (c.verbose) extra.push_back("--verbose");
    ASSERT_EQ(Cli(ImportArgs(extra)), kExitCompleted) << err.str();
    EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{kFirstQuestion, kLastChance, "Import Completed"}));
    if (c.verbose) {
      const std::vector<std::string> lines = Lines(err.str());
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Starting on Complaints"), lines.end()) << err.str();
      // The blank at the end is part of the expected text, because find compares whole lines.
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Starting on Paragraphs "), lines.end()) << err.str();
    } else {
      // One live line, then what the run did.
      const std::string live = err.str().substr(0, err.str().find("NewAccount: 1 row added"));
      EXPECT_NE(live.find('\r'), std::string::npos);
      EXPECT_EQ(live.find('\n'), std::string::npos) << "one live line";
    }
  }
}

TEST_F(CliTest, BadUsageIsRefusedBeforeAnythingIsTouched) {
  const std::string src = sample.source_path, tgt = sample.target_path;
  // In order: an unknown option; no --source; no --target; no --from; no --user; an empty --to; a
  // value given to --yes, which takes none; and --user at the end without its value.
  const std::vector<std::vector<std::string>> cases = {
      {"--source", src, "--target", tgt, "--bogus"},
      {"--target", tgt, "--from", "A", "--to", "B", "--user", "U", "--yes"},
      {"--source", src, "--from", "A", "--to", "B", "--user", "U", "--yes"},
      {"--source", src, "--target", tgt, "--to", "B", "--user", "U", "--yes"},
      {"--source", src, "--target", tgt, "--from", "A", "--to", "B", "--yes"},
      {"--source", src, "--target", tgt, "--from", "A", "--to", "", "--user", "U", "--yes"},
      {"--source", src, "--target", tgt, "--from", "A", "--to", "B", "--user", "U", "--yes=1"},
      {"--source", src, "--target", tgt, "--from", "A", "--to", "B", "--user"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Cli(args), kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind("complaint-import: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find("Usage:"), std::string::npos);
    EXPECT_FALSE(BackedUp());
  }
}

TEST_F(CliTest, DatabasesThatCannotBeOpenedAreNamedWithoutThePassword) {
  const std::string garbage = dir.File("garbage.mdb");
  // This file exists and can be read but holds no database, whereas missing.mdb is not there at
  // all; the message has to name the path in both situations.
  cimport::testing::WriteFile(garbage, std::string(4096, 'G'));
  struct Case {
    std::string source, target, named;
  };
  const std::vector<Case> cases = {
      {sample.source_path, dir.File("missing.mdb"), dir.File("missing.mdb")},
      {sample.source_path, garbage, garbage},
      {garbage, sample.target_path, garbage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    EXPECT_EQ(Cli({"--source", c.source, "--target", c.target, "--from", sample.main_account, "--to", "X",
                   "--user", "ADMIN", "--yes"}),
              kExitUsage);
    EXPECT_NE(err.str().find(c.named), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ((out.str() + err.str()).find(kPassword), std::string::npos);
    EXPECT_FALSE(BackedUp());
    // BackedUp looks beside the sample target, but this case may name another file as its target,
    // so that file's .001 is checked too.
    EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(c.target + ".001"));
  }
}

// A Jet driver that echoes its connect string when it refuses it (the stand-in driver) puts no password on
// the terminal, whatever the password holds and whichever command opens the file.
TEST_F(CliTest, APasswordADriverEchoesIsShownNowhere) {
  if (std::string(CIMPORT_ECHO_DRIVER).empty()) GTEST_SKIP() << "no echoing stand-in driver on this host";
  // What the file's head must say for it to be taken for a Jet 4 file.
  std::string head(64, '\0');
  // The 15 characters fill the offsets 4 to 18 and leave the zero at 19 to end them. As many bytes
  // go in as come out, so the head keeps its length of 64.
  head.replace(4, 15, "Standard Jet DB");
  head[20] = 1;
  const std::string jet = dir.File("echo.mdb");
  cimport::testing::WriteFile(jet, head + std::string(4096, '\0'));
  std::vector<std::string> import = ImportArgs({"--yes", "--json", "--jet-driver", CIMPORT_ECHO_DRIVER});
  import[1] = jet;  // --source
  // Copied after the source path was replaced, so the check opens the echoing file just as the
  // import does.
  std::vector<std::string> check = import;
  check.push_back("--check");
  const std::vector<std::vector<std::string>> commands = {
      import, check, {"--list-accounts", jet, "--jet-driver", CIMPORT_ECHO_DRIVER}};
  // After a plain password come characters with a meaning in a connect string: a closing brace, a
  // braced text that looks like a further DBQ entry, and a leading blank.
  for (const std::string password : {"s3cret", "a}b", "{x;DBQ=y}", " lead"}) {
    env.connect = ";PWD=" + password;
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE("password '" + password + "', " + args.back());
      EXPECT_EQ(Cli(args), kExitUsage) << err.str();
      const std::string said = out.str() + err.str();
      // Shows that the driver was really reached and that its own message came through; without
      // this the searches below could succeed merely because nothing was echoed.
      EXPECT_NE(said.find("[echo] cannot connect with"), std::string::npos) << said;
      EXPECT_NE(said.find(jet), std::string::npos) << said;
      // A closing brace is doubled inside a braced connect string value, so "a}b" can come back as
      // "a}}b", and hiding only the plain form would miss it. "DBQ=y" is the piece of the third
      // password that could survive if the text were cut at its semicolon.
      for (const std::string& part : {password, std::string("a}}b"), std::string("DBQ=y")})
        EXPECT_EQ(said.find(part), std::string::npos) << part << " in: " << said;
    }
  }
  EXPECT_FALSE(BackedUp());
}

TEST_F(CliTest, AFailedStepExitsWithOne) {
  std::vector<std::string> args = ImportArgs({"--yes"});
  args[5] = "Nobody's Ltd";  // --from
  EXPECT_EQ(Cli(args), kExitCancelled);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error during NewAccount - Import Cancelled");
  EXPECT_EQ(Imported(), 0);
  // Standard error says why, as the audit file does, and where the audit file is.
  const std::vector<std::string> said = Lines(err.str());
  // The three closing lines are counted from the end because earlier steps may have printed lines
  // before them. With fewer than three, size() - 3 would wrap round to a huge index.
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said[said.size() - 3],
            "Error Occured: the account Nobody's Ltd has no row in table ccaccnts of " + sample.source_path);
  EXPECT_EQ(said[said.size() - 2], "Nothing was written.");
  EXPECT_EQ(said.back(), "Audit file: " + AuditPath());
}

// An account whose name holds a line end cannot put a line of its own on either output or in the audit file:
// the cause names it with its control characters written visibly.
TEST_F(CliTest, AControlCharacterInTheCauseIsPrintedVisiblyOnItsOneLine) {
  // The CR, LF and ESC in the account's name are expected as the visible characters \r, \n and
  // \x1B, which keeps the whole cause on one line.
  const std::string cause =
      "Error Occured: the account Nobody\\r\\nImport Completed\\x1B has no row in table "
      "ccaccnts of " +
      sample.source_path;
  // Tells whether a line starts with the message of a successful run, as one would if the line end
  // in the account's name were printed unchanged.
  auto forged = [](const std::string& text) {
    for (const std::string& line : Lines(text))
      if (line.rfind("Import Completed", 0) == 0) return true;
    return false;
  };
  std::vector<std::string> args = ImportArgs({"--yes"});
  // The ESC stands last in the literal because \x takes in every hex digit that follows it.
  args[5] = "Nobody\r\nImport Completed\x1b";  // --from
  EXPECT_EQ(Cli(args), kExitCancelled) << err.str();
  const std::vector<std::string> said = Lines(err.str());
  ASSERT_GE(said.size(), 3u) << err.str();
  EXPECT_EQ(said[said.size() - 3], cause);
  EXPECT_FALSE(forged(out.str()) || forged(err.str())) << out.str() << err.str();
  const std::string audit = cimport::testing::ReadFile(AuditPath());
  EXPECT_NE(audit.find("\r\n\r\n" + cause), std::string::npos) << audit;
  // Looking for the LF alone is enough: a line made by the account's name would start right after
  // it, with or without a CR before. The account's own "Import Completed" may appear, but only in
  // the middle of a line.
  EXPECT_EQ(audit.find("\nImport Completed"), std::string::npos) << audit;

  // The last argument was --yes; putting --check in its place turns the same import into a check,
  // which reports the cause on standard output.
  args.back() = "--check";
  EXPECT_EQ(Cli(args), kExitCancelled) << err.str();
  EXPECT_NE(out.str().find("\nCause: " + cause + "\n"), std::string::npos) << out.str();
  EXPECT_FALSE(forged(out.str())) << out.str();
}

TEST_F(CliTest, JsonTellsHowTheRunEndedAndWhatItDid) {
  // The document is the whole of standard output.
  auto document = [&]() { return nlohmann::json::parse(out.str()); };
  ASSERT_EQ(Cli(ImportArgs({"--yes", "--json"})), kExitCompleted) << err.str();
  // parse throws when anything follows the document, so this also proves that no message line got
  // onto standard output.
  nlohmann::json done = document();
  EXPECT_EQ(done["outcome"], "completed");
  EXPECT_EQ(done["message"], "Import Completed");
  EXPECT_TRUE(done["cause"].is_null());
  EXPECT_EQ(done["audit_file"], AuditPath());
  // A completed run lists every step in running order, so a step added to the import changes this
  // count and perhaps the index used below. The check has to come first: indexing a non-const JSON
  // array past its end fills it up with nulls instead of failing.
  ASSERT_EQ(done["steps"].size(), 25u);
  EXPECT_EQ(done["steps"][3]["step"], "ComplaintRecord");
  EXPECT_EQ(done["steps"][3]["rows_added"], 5);
  EXPECT_EQ(done["steps"][3]["rows_updated"], 0);

  std::vector<std::string> args = ImportArgs({"--yes", "--json"});
  args[5] = "Nobody's Ltd";  // --from
  out.str("");
  ASSERT_EQ(Cli(args), kExitCancelled);
  nlohmann::json failed = document();
  EXPECT_EQ(failed["outcome"], "cancelled");
  EXPECT_EQ(failed["message"], "Error during NewAccount - Import Cancelled");
  EXPECT_EQ(failed["cause"].get<std::string>().rfind("Error Occured: the account Nobody's Ltd", 0), 0u);
  EXPECT_EQ(failed["failed_step"], "NewAccount");
  // The step failed as a whole and not on a particular row, so the row is null and not 0.
  EXPECT_TRUE(failed["row"].is_null());
  // The steps up to the failing one, which wrote nothing.
  ASSERT_EQ(failed["steps"].size(), 3u);
  // The list ends with the step that failed, the third, and leaves out those that did not start;
  // the failed step is still listed, with no rows to its name.
  EXPECT_EQ(failed["steps"][2]["step"], "NewAccount");
  EXPECT_EQ(failed["steps"][2]["rows_added"], 0);
}

// With --json standard output holds the document and nothing else, however the run or the check ends; the
// message lines go to standard error, first, as they would go to standard output without it.
TEST(CliJsonTest, StandardOutputIsTheDocumentAloneAndTheMessagesGoToStandardError) {
  constexpr char kCheckHead[] = "Check: nothing was written. What the import would do:";
  constexpr char kFailed[] = "Error during NewAccount - Import Cancelled";
  struct Case {
    const char* what;
    std::vector<std::string> extra;  // after the import's options
    bool bad_account;                // --from names an account the source does not hold
    int exit;
    const char* outcome;
    std::string message;             // the document's message; empty for none
    std::vector<std::string> first;  // standard error's first lines
  };
  // The declined case passes no --yes and its scene has no terminal, so the first question is
  // asked, gets no answer and is the only line expected.
  const std::vector<Case> cases = {
      {"an import",
       {"--yes"},
       false,
       kExitCompleted,
       "completed",
       "Import Completed",
       {kFirstQuestion, kLastChance, "Import Completed"}},
      {"an import declined", {}, false, kExitDeclined, "declined", "", {kFirstQuestion}},
      {"a failed import",
       {"--yes"},
       true,
       kExitCancelled,
       "cancelled",
       kFailed,
       {kFirstQuestion, kLastChance, kFailed}},
      {"a check", {"--check"}, false, kExitCompleted, "completed", "Import Completed", {kCheckHead}},
      {"a failed check", {"--check"}, true, kExitCancelled, "cancelled", kFailed, {kCheckHead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliScene s;  // each case on databases of its own
    std::vector<std::string> args = s.ImportArgs(c.extra);
    if (c.bad_account) args[5] = "Nobody's Ltd";  // --from
    args.push_back("--json");
    EXPECT_EQ(s.Cli(args), c.exit) << s.err.str();
    // accept checks the syntax without throwing, so a malformed document fails this case with its
    // text shown and does not end the test with an exception.
    ASSERT_TRUE(nlohmann::json::accept(s.out.str())) << s.out.str();
    const nlohmann::json doc = nlohmann::json::parse(s.out.str());
    EXPECT_EQ(doc["outcome"], c.outcome);
    // An empty message in the table stands for null in the document, not for an empty string. Both
    // branches are made JSON values because the conditional needs one common type.
    EXPECT_EQ(doc["message"], c.message.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.message));
    std::vector<std::string> said = Lines(s.err.str());
    // Only as many lines as the case lists are compared, since what follows them depends on the
    // run. min leaves a shorter output short; resize by itself would pad it with empty lines.
    said.resize(std::min(said.size(), c.first.size()));
    EXPECT_EQ(said, c.first) << s.err.str();
  }
}

// An audit file that cannot be opened ends the run with its message alone, as every ending; why goes where
// every ending's cause goes: standard error, and the document's cause.
TEST_F(CliTest, AnAuditFileThatCannotBeOpenedEndsWithItsMessageAndItsCauseApart) {
  // A folder cannot be opened for writing as a file, so the open fails without any change of
  // access rights.
  std::filesystem::create_directory(AuditPath());  // the audit file's name taken by a folder
  EXPECT_EQ(Cli(ImportArgs({"--yes"})), kExitCancelled) << err.str();
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{kFirstQuestion, kLastChance,
                                                        "unable to Open Audit Box. Import Cancelled"}));
  const std::vector<std::string> cause = Lines(err.str());
  ASSERT_FALSE(cause.empty());
  EXPECT_NE(cause[0].find(AuditPath()), std::string::npos) << err.str();
  EXPECT_EQ(Imported(), 0);

  // The folder is still there, so this run fails at the same point. The cause of the first run was
  // copied before Cli emptied the stream and must now turn up word for word in the document.
  EXPECT_EQ(Cli(ImportArgs({"--yes", "--json"})), kExitCancelled) << err.str();
  const nlohmann::json doc = nlohmann::json::parse(out.str());
  EXPECT_EQ(doc["message"], "unable to Open Audit Box. Import Cancelled");
  EXPECT_EQ(doc["cause"], cause[0]);
  EXPECT_EQ(doc["failed_step"], "OpenAuditFile");
  // No audit file was opened, so the document gives null and not the path it would have had.
  EXPECT_TRUE(doc["audit_file"].is_null());
}

TEST_F(CliTest, ListsPrintOneEntryPerLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // Accounts are expected in alphabetical order regardless of case: by byte value "Northern
  // Retail" would come before "acme foods". Users are not sorted by name, as IMPORTER comes before
  // ADMIN.
  const std::vector<Case> cases = {
      {{"--list-accounts", sample.source_path},
       {"ACME Foods", "Acme Gardens", "Harbour Fish Co", "O'Brien's Bakery", "Zeta Traders"}},
      {{"--list-accounts", sample.target_path}, {"acme foods", "Northern Retail"}},
      {{"--list-users", sample.target_path}, {"IMPORTER", "ADMIN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(Cli(c.args), kExitCompleted) << err.str();
    EXPECT_EQ(Lines(out.str()), c.lines);
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_FALSE(BackedUp());

  EXPECT_EQ(Cli({"--list-users", dir.File("missing.mdb")}), kExitUsage);
  EXPECT_NE(err.str().find(dir.File("missing.mdb")), std::string::npos) << err.str();
}

TEST_F(CliTest, HelpAndVersion) {
  EXPECT_EQ(Cli({"--help"}), kExitCompleted);
  EXPECT_EQ(out.str(), UsageText());
  EXPECT_EQ(Cli({"--version"}), kExitCompleted);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("complaint-import ", 0), 0u) << lines[0];
  // The version itself is left open, so a new one does not break the test; it only has to be
  // there.
  EXPECT_GT(lines[0].size(), std::string("complaint-import ").size());
}

// The texts of an audit file's lines, without the date and time of writing.
std::vector<std::string> AuditTexts(const std::string& path) {
  // Matches a date, with or without a time, at the end of a line only. Lines splits at LF, so the
  // CR is still there and goes with the stamp; a line without a stamp keeps its CR.
  static const std::regex stamp(R"(\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)?\r$)");
  std::vector<std::string> texts;
  for (const std::string& line : Lines(cimport::testing::ReadFile(path))) {
    // A blank line of the audit file arrives here as a lone CR and is left out.
    if (line != "\r") texts.push_back(std::regex_replace(line, stamp, ""));
  }
  return texts;
}

// The host's file system, raising Ctrl+C once a line holding `marker` has been appended to a file: Ctrl+C at
// a known point of a run.
class InterruptingFileSystem final : public cimport::testing::FaultyFileSystem {
 public:
  // Set this before the run; while it is empty no interrupt is raised.
  std::string marker;

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    Result<std::unique_ptr<WritableFile>> file = FaultyFileSystem::NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new File(std::move(*file), marker));
  }

 private:
  class File final : public WritableFileWrapper {
   public:
    File(std::unique_ptr<WritableFile> file, const std::string& marker)
        : WritableFileWrapper(std::move(file)), marker_(marker) {}
    Status Append(std::string_view data) override {
      // The line is written before the interrupt is raised, so the audit file holds it and the run
      // notices the stop only at its next look at the flag.
      Status s = WritableFileWrapper::Append(data);
      // The marker should turn up in one append of a run only: after the first signal the default
      // action is back, and a second would end the test program.
      if (!marker_.empty() && data.find(marker_) != std::string_view::npos) RaiseCtrlC();
      return s;
    }

   private:
    // A reference to the file system's own text and not a copy, so the file system must outlive
    // the files it has opened.
    const std::string& marker_;
  };
};

// The stop handlers as the program installs them, and taken away again after each test.
class CliStopTest : public ::testing::Test, public CliScene {
 protected:
  void SetUp() override {
    // Starts from a lowered flag, since one left raised would stop the run under test at its first
    // look.
    ResetStopSignalForTests();
    ASSERT_TRUE(InstallStopSignalHandlers().ok());
  }
  // Lowers the flag as well, or later tests in the same process would find their runs stopped.
  void TearDown() override { ResetStopSignalForTests(); }
};

TEST_F(CliStopTest, AnInterruptStopsTheRunAtTheNextRowAndExitsWithFour) {
  struct Case {
    const char* what;
    std::string marker;             // the audit line the interrupt comes after
    std::vector<std::string> tail;  // the audit file's last lines
    long imported;
  };
  // A stop keeps what is already committed: the second case leaves five complaints in the target,
  // the first none. In both, the interrupted step still writes its closing line before the run
  // reports the stop.
  const std::vector<Case> cases = {
      {"before the first complaint",
       "ComplaintRecord Function entered",
       {"ComplaintRecord Function entered", "ComplaintRecord Function Complete and Exit",
        "Import Stopped by the Operator"},
       0},
      {"once the complaints are committed: the next step does not start",
       "Transfered",
       {"ComplaintRecord Function Complete and Exit", "Import Stopped by the Operator"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for every case, because the interrupt of the case before has used the handlers up and
    // left the flag raised; SetUp covers only the first.
    ResetStopSignalForTests();
    ASSERT_TRUE(InstallStopSignalHandlers().ok());
    CliScene s;  // each case on databases of its own
    InterruptingFileSystem fs;
    fs.marker = c.marker;
    // Put in after the scene has generated its databases, so only what the run itself writes can
    // set off the interrupt.
    s.env.services.fs = &fs;

    EXPECT_EQ(s.Cli(s.ImportArgs({"--yes"})), kExitStopped) << s.err.str();
    EXPECT_EQ(Lines(s.out.str()),
              (std::vector<std::string>{kFirstQuestion, kLastChance, "Import Stopped by the Operator"}));
    EXPECT_EQ(s.Imported(), c.imported);

    std::vector<std::string> lines = AuditTexts(s.AuditPath());
    // Keeps the subtraction below from stepping in front of the first line when the audit file is
    // shorter than expected.
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
    // The step was entered once and not started over, and no line may name MasterFileRecord, which
    // would show that the run went on.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ComplaintRecord Function entered"), 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find("MasterFileRecord"), std::string::npos) << line;
  }
}

TEST_F(CliStopTest, AnInterruptAtTheQuestionStopsBeforeAnythingIsWritten) {
  terminal.input_is_terminal = true;
  // The read fails just as at the end of input, which alone would end the run as declined. The
  // raised flag is what makes it a stop with a message of its own, and the second question is not
  // asked.
  terminal.interrupt_read = true;
  EXPECT_EQ(Cli(ImportArgs()), kExitStopped) << err.str();
  EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{kFirstQuestion, "Import Stopped by the Operator"}));
  EXPECT_EQ(terminal.reads, 1);
  EXPECT_EQ(Imported(), 0);
  EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(AuditPath()));
  EXPECT_FALSE(BackedUp());
}

// An interrupt during an undo ends it once the file under way is moved, with exit status 4 and a message that
// says how to finish it; --force then finishes it.
TEST_F(CliStopTest, AnInterruptStopsTheUndoBetweenTwoFilesAndForceFinishesIt) {
  // The host's file system, raising Ctrl+C once the first file has been moved.
  class InterruptingMoves final : public FileSystemWrapper {
   public:
    InterruptingMoves() : FileSystemWrapper(*DefaultFileSystem()) {}
    Status MoveBeneath(const Beneath& from, const Beneath& to) override {
      Status s = FileSystemWrapper::MoveBeneath(from, to);
      // The file is moved before the signal is raised, so the stop falls between two files. Only
      // the first move raises it, because a second signal would end the program.
      if (++moves == 1) RaiseCtrlC();
      return s;
    }
    int moves = 0;
  };
  const std::string name = BaseName(sample.target_path) + ".";
  // Taken before the import, so the comparison at the end asks for the state before the import and
  // not merely for an undo that says it is finished.
  const auto before = cimport::testing::Snapshot(FolderOf(sample.target_path), name);
  ASSERT_EQ(Cli(ImportArgs({"--yes"})), kExitCompleted) << err.str();
  const std::string backup = sample.target_path + ".001";

  InterruptingMoves fs;
  // Put in only after the import, so that the one interrupt is kept for the undo.
  env.services.fs = &fs;
  EXPECT_EQ(Cli({"--undo", backup}), kExitStopped) << err.str();
  // One move exactly: the undo finished the file under way, then saw the flag and did not start on
  // the next.
  EXPECT_EQ(fs.moves, 1);
  EXPECT_NE(
      err.str().find("The undo was stopped by the operator. The undo stopped part way: complaint-import "
                     "--undo " +
                     backup + " --force finishes the undo"),
      std::string::npos)
      << err.str();

  // The flag is still raised from the interrupted undo and would stop the next one too. The plain
  // file system comes back as well, so that the forced undo runs through undisturbed.
  ResetStopSignalForTests();
  ASSERT_TRUE(InstallStopSignalHandlers().ok());
  env.services.fs = DefaultFileSystem();
  EXPECT_EQ(Cli({"--undo", backup, "--force"}), kExitCompleted) << err.str();
  EXPECT_EQ(cimport::testing::Snapshot(FolderOf(sample.target_path), name), before);
}

}  // namespace
}  // namespace cimport::app

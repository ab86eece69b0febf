#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/audit_log.h"
#include "context/operator.h"
#include "context/run_context.h"
#include "db/database.h"
#include "run/driver.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/temp_dir.h"
#include "util/clock.h"

namespace cimport::testing {

// An operator whose choices are set by the test and whose answers are scripted; it records everything said.
class ScriptedOperator : public context::Operator {
 public:
  std::string source_account, target_account, import_user;
  bool check_for_updates = false;
  std::deque<bool> answers;  // answers to Confirm, in order; No once they run out

  struct Shown {
    std::string text;
    context::MessageStyle style;
  };
  std::vector<Shown> messages;              // Confirm and Message, in order
  std::vector<context::RunReport> reports;  // what each closing message added, in order
  std::vector<std::string> progress;        // every progress text
  std::vector<std::string> repainted;       // the progress texts shown with a repaint

  bool Confirm(const std::string& text) override;
  void Message(const std::string& text, context::MessageStyle style) override;
  void Closing(const std::string& text, context::MessageStyle style,
               const context::RunReport& report) override;
  void Progress(const std::string& text, bool repaint) override;
  std::string SourceAccount() override { return source_account; }
  std::string TargetAccount() override { return target_account; }
  std::string ImportUser() override { return import_user; }
  bool CheckForUpdates() override { return check_for_updates; }
};

class FixedClock : public Clock {
 public:
  LocalDateTime now{2026, 3, 7, 14, 5, 9};
  LocalDateTime Now() override { return now; }
};

// "dd/mm/yyyy hh:mm:ss", or the date alone at midnight: a stand-in for the host's regional formats.
class FixedFormat : public context::DateTimeFormat {
 public:
  std::string General(const LocalDateTime& when) override;
};

// Options for a small pair of sample databases in `out_folder`: a handful of rows of every kind, so that a
// whole import runs in well under a second.
sample::SampleOptions SmallSampleOptions(const std::string& out_folder);

using Row = std::vector<std::pair<std::string, db::Value>>;

// A source and a target complaint database of the documented form, each in its own folder with its ScanDocs,
// Photos and Notes folders, and a run context on them with a scripted operator, a fixed clock and an audit
// file beside the source. The folders go with the fixture.
class RunFixture {
 public:
  // `nocase_columns`: the form of the text columns (sample::SampleOptions::nocase_columns).
  explicit RunFixture(bool nocase_columns = true);
  ~RunFixture();

  TempDir dir;
  std::string source_folder, target_folder;  // without a trailing separator
  std::unique_ptr<db::Database> source, target;
  ScriptedOperator op;
  FixedClock clock;
  FixedFormat format;
  std::unique_ptr<context::AuditLog> audit;
  context::RunContext ctx;

  // The databases as a run is handed them: with `backup` as the opening's backup (none on PostgreSQL, see
  // BackupOn) and the fixture's folders, where the audit file and the documents' folders are.
  run::OpenedPair Opened(const std::string& backup = "") const;
  // Opens the audit file as a run does (first line "Audit File Opened").
  void OpenAudit();
  // Adds a row, naming only some columns; the others keep their defaults.
  static void Insert(db::Database& db, const std::string& table, const Row& row);
  // The values of `column` of the rows `sql` selects, taken as text ("<null>" for Null).
  static std::vector<std::string> Column(db::Database& db, const std::string& sql,
                                         const std::vector<db::Value>& params = {});
  // The texts of the audit file's lines, with the date and time and the line ends taken off; fails the test
  // when a line does not carry the fixed clock's date and time at its end.
  std::vector<std::string> AuditLines() const;
  std::string AuditPath() const { return source_folder + "/" + run::kAuditFileName; }
};

// A small pair of sample databases (SmallSampleOptions) with their folders, in a folder of their own, and
// what a whole run on them needs: a scripted operator, a fixed clock and format.
class SampleScene {
 public:
  static constexpr char kConnect[] = ";PWD=zurdel4";

  SampleScene();

  // An import as the command line makes it: opened (the target backed up), run with both questions answered
  // Yes, closed, into the sample's target or, when given, another database `target`. `backup`, when given,
  // gets the name of the backup the opening made.
  run::RunOutcome Import(std::string* backup = nullptr, const std::string& target = "");
  // Runs `sql` on the database file `path`; fails the test when it cannot.
  void Execute(const std::string& path, const std::string& sql);

  FileSystem& fs = *DefaultFileSystem();
  TempDir dir;
  sample::SampleResult sample;
  ScriptedOperator op;
  FixedClock clock;
  FixedFormat format;
};

}  // namespace cimport::testing

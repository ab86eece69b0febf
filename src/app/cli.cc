#include "app/cli.h"

#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "db/engine.h"
#include "db/open_db.h"
#include "db/pick_lists.h"
#include "run/check.h"
#include "run/self_test.h"
#include "run/undo.h"
#include "util/path.h"
#include "util/stop_signal.h"

#ifndef CIMPORT_VERSION
#define CIMPORT_VERSION "0.0.0"
#endif

namespace cimport::app {
namespace {

struct Options {
  std::string source, target, from, to, user;
  bool update = false, yes = false, verbose = false, json = false, help = false, version = false;
  bool check = false, force = false, self_test = false;
  std::string list_accounts, list_users, undo, list_backups;
  std::string odbc_driver, jet_driver, odbc_connect;
};

// The options that take a value, and where it goes.
std::optional<std::string Options::*> ValueOption(const std::string& name) {
  static const std::map<std::string, std::string Options::*> kOptions = {
      {"--source", &Options::source},
      {"--target", &Options::target},
      {"--from", &Options::from},
      {"--to", &Options::to},
      {"--user", &Options::user},
      {"--list-accounts", &Options::list_accounts},
      {"--list-users", &Options::list_users},
      {"--undo", &Options::undo},
      {"--list-backups", &Options::list_backups},
      {"--odbc-driver", &Options::odbc_driver},
      {"--jet-driver", &Options::jet_driver},
      {"--odbc-connect", &Options::odbc_connect}};
  auto it = kOptions.find(name);
  if (it == kOptions.end()) return std::nullopt;
  return it->second;
}

std::optional<bool Options::*> FlagOption(const std::string& name) {
  static const std::map<std::string, bool Options::*> kFlags = {
      {"--update", &Options::update},      {"--yes", &Options::yes},     {"--verbose", &Options::verbose},
      {"--json", &Options::json},          {"--help", &Options::help},   {"-h", &Options::help},
      {"--version", &Options::version},    {"--check", &Options::check}, {"--force", &Options::force},
      {"--self-test", &Options::self_test}};
  auto it = kFlags.find(name);
  if (it == kFlags.end()) return std::nullopt;
  return it->second;
}

// Parses `args`; an error text when they are not usable.
std::string Parse(const std::vector<std::string>& args, Options* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inline_value = false;
    if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    if (auto flag = FlagOption(name)) {
      if (inline_value) return "option " + name + " takes no value";
      o->*(*flag) = true;
    } else if (auto opt = ValueOption(name)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) return "option " + name + " needs a value";
        value = args[++i];
      }
      o->*(*opt) = value;
    } else {
      return "unknown argument: " + args[i];
    }
  }
  return {};
}

// The operator of a run on the command line.
class CliOperator final : public context::Operator {
 public:
  CliOperator(const Options& o, std::ostream& out, std::ostream& err, Terminal& term)
      : o_(o), out_(out), err_(err), term_(term), live_(term.ErrorIsTerminal()) {}
  ~CliOperator() override { EndLiveLine(); }

  bool Confirm(const std::string& text) override {
    EndLiveLine();
    out_ << text << '\n' << std::flush;
    if (o_.yes) return true;
    if (!term_.InputIsTerminal() || StopSignalled()) return false;
    for (;;) {
      err_ << "(y/n) " << std::flush;
      std::string answer;
      bool read = term_.ReadLine(&answer);
      // A signal interrupts the read (the handlers do not restart it): the answer is then No, and what
      // follows starts on a line of its own.
      if (StopSignalled()) {
        err_ << '\n' << std::flush;
        return false;
      }
      if (!read) return false;
      if (answer == "y" || answer == "Y" || answer == "yes") return true;
      if (answer == "n" || answer == "N" || answer == "no") return false;
    }
  }

  void Message(const std::string& text, context::MessageStyle) override {
    EndLiveLine();
    out_ << text << '\n' << std::flush;
  }

  // The closing message, then on standard error why a run failed, what its steps wrote (what a completed
  // run did), and where its audit file is.
  void Closing(const std::string& text, context::MessageStyle style,
               const context::RunReport& report) override {
    closing_text_ = text;
    report_ = report;
    Message(text, style);
    if (!report.cause.empty()) err_ << report.cause << '\n';
    if (!report.row.empty()) err_ << "At row: " << report.row << '\n';
    if (!report.steps.empty()) err_ << context::SummaryText(report.steps);
    if (!report.audit_path.empty()) err_ << "Audit file: " << report.audit_path << '\n';
    err_ << std::flush;
  }

  void Progress(const std::string& text, bool) override {
    text_ = text;
    if (o_.verbose && !live_) {
      err_ << text << '\n';
      return;
    }
    Draw(false);
  }

  void StepStarted(int index, int count, const std::string& name) override {
    step_ = index;
    steps_ = count;
    step_name_ = name;
    done_ = total_ = 0;
    Draw(true);
  }

  void RowProgress(long done, long total) override {
    done_ = done;
    total_ = total;
    Draw(false);
  }

  // Ends the live progress line, so that what follows starts on a line of its own.
  void EndProgress() { EndLiveLine(); }

  // The closing message and its report, once the run has ended with one.
  const std::string& closing_text() const { return closing_text_; }
  const context::RunReport& report() const { return report_; }

  std::string SourceAccount() override { return o_.from; }
  std::string TargetAccount() override { return o_.to; }
  std::string ImportUser() override { return o_.user; }
  bool CheckForUpdates() override { return o_.update; }
  bool StopRequested() override { return StopSignalled(); }

 private:
  // One live line on a terminal: step, bar of rows done, and the progress text, at most a few times a second.
  void Draw(bool force) {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    constexpr int kBar = 20;
    int filled = total_ > 0 ? static_cast<int>(kBar * std::min(done_, total_) / total_) : 0;
    std::string line = "[" + std::to_string(step_) + "/" + std::to_string(steps_) + "] [" +
                       std::string(filled, '#') + std::string(kBar - filled, '.') + "] ";
    if (total_ > 0) line += std::to_string(done_) + "/" + std::to_string(total_) + " ";
    line += text_;
    std::size_t width = static_cast<std::size_t>(std::max(20, term_.Columns() - 1));
    if (line.size() > width) line.resize(width);
    err_ << '\r' << line << "\x1b[K" << std::flush;
    drawn_ = true;
  }

  void EndLiveLine() {
    if (!drawn_) return;
    err_ << '\r' << "\x1b[K" << std::flush;
    drawn_ = false;
  }

  const Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  Terminal& term_;
  bool live_;
  bool drawn_ = false;
  std::string text_, step_name_;
  int step_ = 0, steps_ = 0;
  long done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
  std::string closing_text_;
  context::RunReport report_;
};

const char* OutcomeName(run::RunOutcome outcome) {
  switch (outcome) {
    case run::RunOutcome::kCompleted:
      return "completed";
    case run::RunOutcome::kDeclined:
      return "declined";
    case run::RunOutcome::kNotStarted:
      return "not started";
    case run::RunOutcome::kStopped:
      return "stopped";
    case run::RunOutcome::kCancelled:
      break;
  }
  return "cancelled";
}

// The run's ending as one JSON document (its shape is in docs/command-line.md); a check's adds the other
// messages the run would show.
std::string RunJson(run::RunOutcome outcome, const std::string& message, const context::RunReport& r,
                    const std::vector<std::string>* check_messages = nullptr) {
  using Json = nlohmann::ordered_json;
  auto text_or_null = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  Json doc;
  if (check_messages != nullptr) doc["check"] = true;
  doc["outcome"] = OutcomeName(outcome);
  doc["message"] = text_or_null(message);
  doc["cause"] = text_or_null(r.cause);
  doc["audit_file"] = text_or_null(r.audit_path);
  doc["failed_step"] = text_or_null(r.failed_step);
  doc["row"] = text_or_null(r.row);
  doc["steps"] = Json::array();
  for (const context::StepCounts& c : r.steps) {
    doc["steps"].push_back({{"step", c.step},
                            {"rows_added", c.rows_added},
                            {"rows_updated", c.rows_updated},
                            {"files_copied", c.files_copied},
                            {"files_replaced", c.files_replaced},
                            {"files_identical", c.files_identical},
                            {"files_missing", c.files_missing}});
  }
  if (check_messages != nullptr) doc["messages"] = *check_messages;
  // Texts from the databases need not be UTF-8: a byte that is not is replaced rather than refused.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A check's findings: what each step would do, then how the run would end.
void PrintCheck(const run::CheckResult& r, std::ostream& out) {
  out << "Check: nothing was written. What the import would do:\n";
  const char* kHeads[] = {"Added", "Updated", "Copied", "Replaced", "Identical", "Missing"};
  std::size_t width = 4;
  for (const context::StepCounts& c : r.report.steps) width = std::max(width, c.step.size());
  auto cell = [&](const std::string& text, std::size_t w) {
    out << std::string(w > text.size() ? w - text.size() : 0, ' ') << text;
  };
  out << "Step" << std::string(width - 4, ' ');
  for (const char* head : kHeads) cell(std::string("  ") + head, 11);
  out << '\n';
  for (const context::StepCounts& c : r.report.steps) {
    out << c.step << std::string(width - c.step.size(), ' ');
    for (long n : {c.rows_added, c.rows_updated, c.files_copied, c.files_replaced, c.files_identical,
                   c.files_missing}) {
      cell(std::to_string(n), 11);
    }
    out << '\n';
  }
  for (const std::string& m : r.messages) out << "It would also show: " << m << '\n';
  out << "The import would end: " << r.message << '\n';
  if (!r.report.failed_step.empty()) out << "In step: " << r.report.failed_step << '\n';
  if (!r.report.row.empty()) out << "At row: " << r.report.row << '\n';
  if (!r.report.cause.empty()) out << "Cause: " << r.report.cause << '\n';
  out << std::flush;
}

// The exit status a run that ended so would give.
int ExitFor(run::RunOutcome outcome) {
  switch (outcome) {
    case run::RunOutcome::kCompleted:
      return kExitCompleted;
    case run::RunOutcome::kDeclined:
      return kExitDeclined;
    case run::RunOutcome::kNotStarted:
      return kExitUsage;
    case run::RunOutcome::kStopped:
      return kExitStopped;
    case run::RunOutcome::kCancelled:
      break;
  }
  return kExitCancelled;
}

// --check: the run as it would go, on working copies, with nothing written.
int CheckFromCommandLine(const Options& o, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
  db::OpenedDatabases opened;
  Status s = db::OpenDB(*env.services.fs, o.source, o.target, env.connect, &opened, db::OpenFor::kCheck);
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  CliOperator op(o, out, err, *env.terminal);
  Result<run::CheckResult> r = run::CheckImport(run::OpenedForRun(opened), op, env.services);
  op.EndProgress();
  (void)opened.Close();
  if (!r.ok()) {
    err << "complaint-import: the check could not be made: " << r.status().message() << '\n';
    return kExitUsage;
  }
  PrintCheck(*r, out);
  if (o.json) out << RunJson(r->outcome, r->message, r->report, &r->messages) << '\n' << std::flush;
  // A stop asked for during the check stops the check, not an import.
  if (StopSignalled()) return kExitStopped;
  return ExitFor(r->outcome);
}

// --undo BACKUP: the target put back as it was when the backup was made; the report on standard output.
int UndoFromCommandLine(const Options& o, std::ostream& out, std::ostream& err, const CliEnvironment& env) {
  run::UndoReport report;
  Status s = run::UndoImport(*env.services.fs, o.undo, {o.force}, env.connect, *env.services.clock,
                             *env.services.format, &report);
  for (const std::string& line : report.lines) out << line << '\n';
  out << std::flush;
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitCancelled;
  }
  return kExitCompleted;
}

// --list-backups TGT: each backup with its date, whether it has a manifest, and the runs that followed.
int ListBackupsFromCommandLine(const Options& o, std::ostream& out, std::ostream& err,
                               const CliEnvironment& env) {
  std::vector<run::BackupInfo> backups;
  Status s = run::ListBackups(*env.services.fs, o.list_backups, *env.services.format, &backups);
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  for (const run::BackupInfo& b : backups) {
    out << b.path << "  " << b.made << "  ";
    if (!b.has_manifest)
      out << "no manifest";
    else if (!b.manifest_readable)
      out << "manifest damaged";
    else
      out << "manifest" << (b.finished ? "" : " (last run did not finish)");
    out << '\n';
    for (const run::ManifestRun& r : b.runs) {
      out << "    " << r.when << "  " << r.from;
      if (!r.to.empty()) out << " -> " << r.to;
      if (!r.user.empty()) out << "  as " << r.user;
      out << '\n';
    }
  }
  out << std::flush;
  return kExitCompleted;
}

int ListFromDatabase(const std::string& path, bool users, std::ostream& out, std::ostream& err,
                     const CliEnvironment& env) {
  // With a connect string the database is no file: `path` only names it.
  auto db = env.connect.odbc_connect.empty()
                ? db::OpenDatabase(*env.services.fs, path, false, true, env.connect)
                : db::OpenConnectString(path, env.connect, true);
  if (!db.ok()) {
    err << "complaint-import: " << db.status().message() << '\n';
    return kExitUsage;
  }
  db::PickList list;
  Status s = users ? db::GetTargetUser(**db, &list) : db::GetSourceAccounts(**db, &list);
  (void)(*db)->Close();
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  for (const std::string& entry : list.entries) out << entry << '\n';
  return kExitCompleted;
}

// --self-test: the runs through a driver on scratch sample databases, compared with the built-in engine's; a
// table of the steps, then the verdict.
int SelfTestFromCommandLine(const Options& o, std::ostream& out, std::ostream& err,
                            const CliEnvironment& env) {
  const bool alone = o.source.empty() && o.target.empty() && o.from.empty() && o.to.empty() &&
                     o.user.empty() && o.list_accounts.empty() && o.list_users.empty() && o.undo.empty() &&
                     o.list_backups.empty() && !o.update && !o.yes && !o.json && !o.check && !o.force;
  if (!alone || (!o.odbc_driver.empty() && !o.odbc_connect.empty())) {
    err << "complaint-import: --self-test takes one of --jet-driver NAME, --odbc-driver NAME and "
           "--odbc-connect STRING, and nothing else\n\n"
        << UsageText();
    return kExitUsage;
  }
  run::SelfTestKind kind = run::SelfTestKind::kJet;
  db::ConnectOptions how = env.connect;
  if (!o.odbc_connect.empty()) {
    kind = run::SelfTestKind::kConnectString;
  } else if (!o.odbc_driver.empty()) {
    kind = run::SelfTestKind::kOdbcDriver;
  } else {
    how.odbc_driver.clear();  // the Jet files go through the Jet driver a run would find for them
  }
  run::SelfTestResult r = run::RunSelfTest(kind, how, env.services);
  out << "Self-test: the sample's account imported through "
      << (r.through.empty() ? std::string("the driver") : r.through)
      << " and through the built-in engine, and compared\n";
  std::size_t width = 4;
  for (const run::SelfTestStep& s : r.steps) width = std::max(width, s.name.size());
  out << "Step" << std::string(width - 4, ' ') << "  Result  Detail\n";
  for (const run::SelfTestStep& s : r.steps) {
    const std::string result = s.ok ? "ok" : "FAILED";
    out << s.name << std::string(width - s.name.size(), ' ') << "  " << result
        << std::string(8 - result.size(), ' ') << s.detail << '\n';
  }
  if (r.Passed()) {
    out << "Self-test passed: "
        << (kind == run::SelfTestKind::kConnectString ? "imports and update runs"
                                                      : "imports, update runs, checks and undos")
        << " work through " << r.through << '\n'
        << std::flush;
    return kExitCompleted;
  }
  std::string failed;
  for (const run::SelfTestStep& s : r.steps)
    if (!s.ok) failed += (failed.empty() ? "" : ", ") + s.name;
  out << "Self-test FAILED: " << failed << '\n' << std::flush;
  return kExitCancelled;
}

}  // namespace

bool WantsCommandLine(const std::vector<std::string>& args) {
  // The window's one option, alone, still opens the window.
  if (args.size() == 2 && args[0] == "--start-folder") return false;
  if (args.size() == 1 && args[0].rfind("--start-folder=", 0) == 0) return false;
  return !args.empty();
}

db::ConnectOptions ConnectFromSettings(FileSystem& fs, const config::Settings& settings,
                                       const std::string& program_folder) {
  db::ConnectOptions how(settings.ConnectString());
  how.jet_driver = settings.jetOdbcDriver();  // empty: the Jet driver installed is searched for
  how.odbc_driver = settings.odbcDriver();
  how.sqlite_module = db::CaseModuleIn(program_folder);
  if (!program_folder.empty() && !fs.IsOrdinaryFile(how.sqlite_module)) {
    const std::string installed = db::CaseModuleIn(JoinPath(program_folder, CIMPORT_INSTALLED_MODULE_DIR));
    if (fs.IsOrdinaryFile(installed)) how.sqlite_module = installed;
  }
  return how;
}

std::string UsageText() {
  return "Usage:\n"
         "  complaint-import --source SRC --target TGT --from ACCOUNT --to ACCOUNT --user USER [--update] "
         "[--yes]\n"
         "                   [--verbose] [--json]\n"
         "  complaint-import --check --source SRC --target TGT --from ACCOUNT --to ACCOUNT --user USER\n"
         "                   [--update] [--json]\n"
         "  complaint-import --undo TGT.NNN [--force]\n"
         "  complaint-import --list-backups TGT\n"
         "  complaint-import --list-accounts DB\n"
         "  complaint-import --list-users DB\n"
         "  complaint-import --self-test [--jet-driver NAME | --odbc-driver NAME | --odbc-connect STR]\n"
         "  complaint-import --help | --version\n"
         "  complaint-import                      (no arguments: the import window)\n"
         "\n"
         "Moves one account, with everything recorded against it, from the source complaint database into "
         "the\n"
         "target. The target is backed up first (TGT.001, TGT.002, ...); the audit file Import.Aud is "
         "written\n"
         "beside the source database.\n"
         "\n"
         "  --source SRC        the complaint database to import from\n"
         "  --target TGT        the complaint database to import into\n"
         "  --from ACCOUNT      the account to import from\n"
         "  --to ACCOUNT        the account to import to (an existing target account, or a new name)\n"
         "  --user USER         the user stamped on everything written\n"
         "  --update            Check For Updates: overwrite rows the target account already holds\n"
         "  --yes               answer Yes to both confirmations (without it they are asked on the "
         "terminal;\n"
         "                      with no terminal they are answered No)\n"
         "  --verbose           print every progress text when standard error is not a terminal\n"
         "  --json              after the messages, print how the run ended and what it did as one JSON\n"
         "                      document on standard output\n"
         "  --check             run the import on working copies and say what it would do, step by step,\n"
         "                      and how it would end; nothing is written and no backup is made\n"
         "  --undo TGT.NNN      put the target back as it was when the backup TGT.NNN was made, its files\n"
         "                      included; the target as it stands is kept as the next backup first\n"
         "  --force             with --undo: undo although the last run recorded no ending (it was killed)\n"
         "  --list-backups TGT  list the backups of TGT, their dates and the imports that followed them\n"
         "  --list-accounts DB  print the active accounts of DB, one per line\n"
         "  --list-users DB     print the active users of DB, one per line\n"
         "  --self-test         prove that imports work through this machine's ODBC driver: the Jet\n"
         "                      driver a run would use (or --jet-driver's), --odbc-driver's on SQLite\n"
         "                      files, or the data source of --odbc-connect; works on scratch sample\n"
         "                      databases only, compares with the built-in engine, leaves nothing behind\n"
         "  --odbc-driver NAME  open both databases through ODBC with the driver NAME (a name the driver\n"
         "                      manager knows, or the driver library's path), SQLite files included\n"
         "  --jet-driver NAME   the ODBC driver Jet (.mdb) files open through (a name the driver manager\n"
         "                      knows, which must be installed, or the driver library's path); by default\n"
         "                      the setting jetOdbcDriver, else the first installed of \"Microsoft Access\n"
         "                      Driver (*.mdb, *.accdb)\" and \"Microsoft Access Driver (*.mdb)\", for this\n"
         "                      program's bitness\n"
         "  --odbc-connect STR  with --list-accounts, --list-users or --self-test: reach the database "
         "through\n"
         "                      ODBC with the whole connect string STR (a DSN, a server database; no "
         "password\n"
         "                      in it), DB only naming it\n"
         "\n"
         "An interrupt (Ctrl+C) or terminate signal stops the run at the next row: every row committed and\n"
         "its audit line stay, and Import.Aud ends with \"Import Stopped by the Operator\". A second signal\n"
         "ends the program at once.\n"
         "\n"
         "Exit status: 0 import completed; 1 a step failed and the run was cancelled; 2 bad usage, or the\n"
         "databases could not be backed up or opened; 3 a confirmation was answered No; 4 the run was\n"
         "stopped by a signal. --self-test: 0 every step passed, 1 one failed, 2 bad usage.\n";
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const CliEnvironment& given) {
  Options o;
  if (std::string why = Parse(args, &o); !why.empty()) {
    err << "complaint-import: " << why << "\n\n" << UsageText();
    return kExitUsage;
  }
  // The drivers named on the command line stand over the settings'.
  CliEnvironment env = given;
  if (!o.odbc_driver.empty()) env.connect.odbc_driver = o.odbc_driver;
  if (!o.jet_driver.empty()) env.connect.jet_driver = o.jet_driver;
  env.connect.odbc_connect = o.odbc_connect;
  if (o.self_test) return SelfTestFromCommandLine(o, out, err, env);
  if (!o.odbc_connect.empty() && o.list_accounts.empty() && o.list_users.empty()) {
    err << "complaint-import: --odbc-connect reaches a database that is not a file, which only "
           "--list-accounts "
           "and --list-users can use: an import, a check and an undo need the database files, beside which "
           "the "
           "backup, the audit file and the documents' folders are kept\n";
    return kExitUsage;
  }
  if (o.help) {
    out << UsageText();
    return kExitCompleted;
  }
  if (o.version) {
    out << "complaint-import " << CIMPORT_VERSION << '\n';
    return kExitCompleted;
  }
  if (!o.list_accounts.empty()) return ListFromDatabase(o.list_accounts, false, out, err, env);
  if (!o.list_users.empty()) return ListFromDatabase(o.list_users, true, out, err, env);
  if (!o.undo.empty()) return UndoFromCommandLine(o, out, err, env);
  if (!o.list_backups.empty()) return ListBackupsFromCommandLine(o, out, err, env);

  // A run needs all five before the target is backed up and anything is opened.
  for (auto [value, name] :
       {std::pair{&o.source, "--source"}, std::pair{&o.target, "--target"}, std::pair{&o.from, "--from"},
        std::pair{&o.to, "--to"}, std::pair{&o.user, "--user"}}) {
    if (value->empty()) {
      err << "complaint-import: " << name << " is required\n\n" << UsageText();
      return kExitUsage;
    }
  }

  if (o.check) return CheckFromCommandLine(o, out, err, env);

  db::OpenedDatabases opened;
  Status s = db::OpenDB(*env.services.fs, o.source, o.target, env.connect, &opened);
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }

  CliOperator op(o, out, err, *env.terminal);
  run::OpenDatabases open = run::OpenedForRun(opened);
  run::RunOutcome outcome = run::cmdImport(open, op, env.services);
  Status closed = opened.Close();
  if (!closed.ok()) err << "complaint-import: " << closed.message() << '\n';
  if (o.json) out << RunJson(outcome, op.closing_text(), op.report()) << '\n' << std::flush;

  // A run whose databases could not be closed cleanly did not complete (or stop) as it said.
  if (!closed.ok() && (outcome == run::RunOutcome::kCompleted || outcome == run::RunOutcome::kStopped))
    return kExitCancelled;
  return ExitFor(outcome);
}

}  // namespace cimport::app

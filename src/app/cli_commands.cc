/*
 * Carries out each command on parsed options: opens what it needs, calls the run or database
 * layer, prints the findings and turns the ending into an exit status. Import and check share
 * `ExitFor` and the choice of stream under --json, where messages move to `err` so that `out`
 * holds only the document. The other commands map a Status or a verdict to an exit status
 * themselves.
 */
#include "app/cli_commands.h"

#include <algorithm>
#include <ostream>

#include "app/run_reports.h"
#include "app/terminal_operator.h"
#include "db/engine.h"
#include "db/pick_lists.h"
#include "run/check.h"
#include "run/opening.h"
#include "run/self_test.h"
#include "run/undo.h"
#include "util/stop_signal.h"

namespace cimport::app {
namespace {

// The exit status a run that ended so would give.
int ExitFor(run::RunOutcome outcome) {
  // Without a default label a compiler can warn when an outcome is added and not handled here.
  // kCancelled leaves the switch for the shared return, which a value outside the enumerators
  // would reach too.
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

}  // namespace

int ImportFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                          const CliEnvironment& env) {
  // With --json standard output is the document alone, so that a script reads it whole.
  TerminalOperator op(o, o.json ? err : out, err, *env.terminal);
  // The two questions are asked once both databases are open and checked, before the backup: a run answered
  // No (or with no terminal to ask) leaves no backup behind.
  run::OpenedPair opened;
  // Starts as kCompleted so that a failure before the question is put leaves it unchanged, and the
  // status `s` then decides. The callback overwrites it with the answer, and its return value
  // tells OpenDB whether to go on.
  run::RunOutcome asked = run::RunOutcome::kCompleted;
  Status s = run::OpenDB(*env.services.fs, o.source, o.target, env.connect, &opened, run::OpenFor::kRun, [&] {
    asked = run::AskToProceed(op);
    return asked == run::RunOutcome::kCompleted;
  });
  // Tested before `s`, so that a run answered No ends with the outcome of the question, such as
  // exit status 3, and not with an opening error's message and status 2.
  if (asked != run::RunOutcome::kCompleted) {
    if (o.json) out << RunJson(asked, op.closing_text(), op.report()) << '\n' << std::flush;
    return ExitFor(asked);
  }
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }

  // The questions were already put in the callback above, hence kAnswered.
  run::RunOutcome outcome = run::cmdImport(opened, op, env.services, run::Confirmations::kAnswered);
  // Closed before the exit status is settled, since a failure here can still change it.
  Status closed = opened.Close();
  if (!closed.ok()) err << "complaint-import: " << closed.message() << '\n';
  if (o.json) out << RunJson(outcome, op.closing_text(), op.report()) << '\n' << std::flush;

  // A run whose databases could not be closed cleanly did not complete (or stop) as it said.
  if (!closed.ok() && (outcome == run::RunOutcome::kCompleted || outcome == run::RunOutcome::kStopped))
    return kExitCancelled;
  // The outcomes that get here after a failed close already have a failing status of their own, so
  // it stands: a declined run still gives 3.
  return ExitFor(outcome);
}

int CheckFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                         const CliEnvironment& env) {
  run::OpenedPair opened;
  // No callback is passed, unlike in an import: a check writes nothing, so there is nothing to
  // confirm.
  Status s = run::OpenDB(*env.services.fs, o.source, o.target, env.connect, &opened, run::OpenFor::kCheck);
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  std::ostream& said = o.json ? err : out;  // as an import's messages
  TerminalOperator op(o, said, err, *env.terminal);
  Result<run::CheckResult> r = run::CheckImport(opened, op, env.services);
  // Called before the result is looked at, so progress is ended both ahead of the error message
  // and ahead of the findings.
  op.EndProgress();
  (void)opened.Close();
  // This is a check that could not be carried out. A check that ran and found that the import
  // would fail is a good result, whose `outcome` says so.
  if (!r.ok()) {
    err << "complaint-import: the check could not be made: " << r.status().message() << '\n';
    return kExitUsage;
  }
  PrintCheck(*r, said);
  // Unlike an import's document, this one is also given the messages the run would show.
  if (o.json) out << RunJson(r->outcome, r->message, r->report, &r->messages) << '\n' << std::flush;
  // A stop asked for during the check stops the check, not an import.
  if (StopSignalled()) return kExitStopped;
  // The status is the one the import itself would give, so a script can test it: a check that
  // foresees a failing step returns 1 although the check itself worked.
  return ExitFor(r->outcome);
}

int UndoFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                        const CliEnvironment& env) {
  run::UndoReport report;
  // A first interrupt or terminate signal ends the undo between two of its steps, as it ends a run.
  run::UndoOptions options{o.force, [] { return StopSignalled(); }};
  Status s = run::UndoImport(*env.services.fs, o.undo, options, env.connect, *env.services.clock,
                             *env.services.format, &report);
  // Printed before the status is tested, so that an undo that failed or stopped part way still
  // shows the lines it had reported.
  for (const std::string& line : report.lines) out << line << '\n';
  out << std::flush;
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    // A stop has its own status, 4, which tells a script that the undo was interrupted; other
    // failures give 1.
    return s.code() == Status::Code::kStopped ? kExitStopped : kExitCancelled;
  }
  return kExitCompleted;
}

int ListBackupsFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                               const CliEnvironment& env) {
  std::vector<run::BackupInfo> backups;
  Status s = run::ListBackups(*env.services.fs, o.list_backups, *env.services.format, &backups);
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  // Having no backups is an answer and not an error: the line goes to `out` and the status is 0.
  if (backups.empty()) out << "no backups of " << o.list_backups << '\n';
  for (const run::BackupInfo& b : backups) {
    out << b.path << "  " << b.made << "  ";
    // The order matters: whether the manifest can be read is asked only where there is one, and
    // whether the last run finished only where it can be read.
    if (!b.has_manifest)
      out << "no manifest";
    else if (!b.manifest_readable)
      out << "manifest damaged";
    else
      out << "manifest" << (b.finished ? "" : " (last run did not finish)");
    out << '\n';
    for (const run::ManifestRun& r : b.runs) {
      out << "    " << r.when << "  " << r.from;
      // The target account and the user are left out when empty, each with its own separator, so a
      // run with neither shows just its time and source account.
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
  // The entries are gathered into `list` first, so the database can be closed before they are
  // printed, and it is closed whether or not the query succeeded.
  Status s = users ? db::GetTargetUser(**db, &list) : db::GetSourceAccounts(**db, &list);
  (void)(*db)->Close();
  if (!s.ok()) {
    err << "complaint-import: " << s.message() << '\n';
    return kExitUsage;
  }
  for (const std::string& entry : list.entries) out << entry << '\n';
  return kExitCompleted;
}

int SelfTestFromCommandLine(const CliOptions& o, std::ostream& out, std::ostream& err,
                            const CliEnvironment& env) {
  const bool alone = o.source.empty() && o.target.empty() && o.from.empty() && o.to.empty() &&
                     o.user.empty() && o.list_accounts.empty() && o.list_users.empty() && o.undo.empty() &&
                     o.list_backups.empty() && !o.update && !o.yes && !o.json && !o.check && !o.force;
  // Tested on `o` and not on `env`, because `env` may also hold drivers from the settings, which
  // are no conflict on the command line.
  if (!alone || (!o.odbc_driver.empty() && !o.odbc_connect.empty())) {
    err << "complaint-import: --self-test takes one of --jet-driver NAME, --odbc-driver NAME and "
           "--odbc-connect STRING, and nothing else\n\n"
        << UsageText();
    return kExitUsage;
  }
  run::SelfTestKind kind = run::SelfTestKind::kJet;
  // A copy, because `env` is const and the Jet case below has to clear a field.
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
  // Starts at the length of "Step", so the unsigned `width - 4` below cannot wrap round, even with
  // no steps. With a longest name of 10 characters the heading gets 6 spaces of padding.
  std::size_t width = 4;
  for (const run::SelfTestStep& s : r.steps) width = std::max(width, s.name.size());
  out << "Step" << std::string(width - 4, ' ') << "  Result  Detail\n";
  for (const run::SelfTestStep& s : r.steps) {
    const std::string result = s.ok ? "ok" : "FAILED";
    // 8 is the length of "Result" and the two spaces after it: "ok" is followed by 6 spaces and
    // "FAILED" by 2, so the details line up. A longer result word would make the subtraction wrap.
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
  // The verdict is the command's finding, so it goes to `out` like the table, and the status alone
  // marks the failure.
  out << "Self-test FAILED: " << failed << '\n' << std::flush;
  return kExitCancelled;
}

}  // namespace cimport::app

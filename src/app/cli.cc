/*
 * Turns the argument list into one command and its exit status. The options are parsed and the
 * drivers they name merged into a copy of the environment; then the commands are tried in a fixed
 * order, the first whose option is set taking the call. An import is what remains when none of
 * them is.
 */
#include "app/cli.h"

#include <ostream>

#include "app/cli_commands.h"
#include "app/cli_options.h"

#ifndef CIMPORT_VERSION
#define CIMPORT_VERSION "0.0.0"
#endif

namespace cimport::app {

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const CliEnvironment& given) {
  CliOptions o;
  if (std::string why = ParseOptions(args, &o); !why.empty()) {
    err << "complaint-import: " << why << "\n\n" << UsageText();
    return kExitUsage;
  }
  // The drivers named on the command line stand over the settings'.
  CliEnvironment env = given;
  if (!o.odbc_driver.empty()) env.connect.odbc_driver = o.odbc_driver;
  if (!o.jet_driver.empty()) env.connect.jet_driver = o.jet_driver;
  // Copied even when empty, so a connect string held in `given` is always replaced by the command
  // line's.
  env.connect.odbc_connect = o.odbc_connect;
  // Ahead of the test below, because a self-test may take --odbc-connect without a list option.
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
    // The first empty one in the order above is named: with only --source given, the message is
    // "--target is required".
    if (value->empty()) {
      err << "complaint-import: " << name << " is required\n\n" << UsageText();
      return kExitUsage;
    }
  }

  if (o.check) return CheckFromCommandLine(o, out, err, env);
  return ImportFromCommandLine(o, out, err, env);
}

}  // namespace cimport::app

/*
 * Reads the command line's words into a CliOptions, decides whether the arguments call for the
 * command line or the window, and holds the usage text. Two tables map each option name to the
 * field it sets, one for options with a value and one for flags, and the parser only looks names
 * up in them. It checks the form of the arguments; which options go together is left to the code
 * that uses the result.
 */
#include "app/cli_options.h"

#include <map>
#include <optional>

namespace cimport::app {
namespace {

// The options that take a value, and where it goes.
std::optional<std::string CliOptions::*> ValueOption(const std::string& name) {
  // Pointers to members let one assignment in ParseOptions serve all these options. The table is
  // built on the first call and kept. A new option with a value needs its field, an entry here and
  // its lines in UsageText.
  static const std::map<std::string, std::string CliOptions::*> kOptions = {
      {"--source", &CliOptions::source},
      {"--target", &CliOptions::target},
      {"--from", &CliOptions::from},
      {"--to", &CliOptions::to},
      {"--user", &CliOptions::user},
      {"--list-accounts", &CliOptions::list_accounts},
      {"--list-users", &CliOptions::list_users},
      {"--undo", &CliOptions::undo},
      {"--list-backups", &CliOptions::list_backups},
      {"--odbc-driver", &CliOptions::odbc_driver},
      {"--jet-driver", &CliOptions::jet_driver},
      {"--odbc-connect", &CliOptions::odbc_connect}};
  auto it = kOptions.find(name);
  // An unknown name is no error here: ParseOptions decides what to report.
  if (it == kOptions.end()) return std::nullopt;
  return it->second;
}

std::optional<bool CliOptions::*> FlagOption(const std::string& name) {
  // Two names may share a field, as --help and -h do. No name stands in both tables, so the order
  // in which ParseOptions asks them does not matter.
  static const std::map<std::string, bool CliOptions::*> kFlags = {
      {"--update", &CliOptions::update},   {"--yes", &CliOptions::yes},
      {"--verbose", &CliOptions::verbose}, {"--json", &CliOptions::json},
      {"--help", &CliOptions::help},       {"-h", &CliOptions::help},
      {"--version", &CliOptions::version}, {"--check", &CliOptions::check},
      {"--force", &CliOptions::force},     {"--self-test", &CliOptions::self_test}};
  auto it = kFlags.find(name);
  if (it == kFlags.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Returns an empty string on success, otherwise the reason for the first argument it cannot take.
// It stops there, so `o` then keeps whatever the earlier arguments set.
std::string ParseOptions(const std::vector<std::string>& args, CliOptions* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inline_value = false;
    // Only a word that begins with "--" is split, and at its first '=', so the value may hold more
    // of them: "--odbc-connect=DSN=x" gives the name "--odbc-connect" and the value "DSN=x".
    if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    if (auto flag = FlagOption(name)) {
      // Without this, "--yes=no" would be taken as a plain --yes.
      if (inline_value) return "option " + name + " takes no value";
      o->*(*flag) = true;
    } else if (auto opt = ValueOption(name)) {
      if (!inline_value) {
        // An option at the end of the list has no next word to take; testing first keeps the read
        // below within `args`.
        if (i + 1 >= args.size()) return "option " + name + " needs a value";
        // Moves `i` on, so that the loop does not read the value as an argument of its own. The
        // word is taken as it is, even when it begins with dashes.
        value = args[++i];
      }
      // A repeated option keeps its last value. An empty value, as in "--source=", leaves the
      // field as if the option had not been given, and RunCommandLine then reports it as required.
      o->*(*opt) = value;
    } else {
      // Quotes the argument as typed, with any "=value" part that `name` has lost by now.
      return "unknown argument: " + args[i];
    }
  }
  return {};
}

// `args` does not include the program's name: an empty list means a start without arguments, which
// opens the window.
bool WantsCommandLine(const std::vector<std::string>& args) {
  // The window's one option, alone, still opens the window.
  if (args.size() == 2 && args[0] == "--start-folder") return false;
  // The same option in its one-word form, with the value after the '='. Together with any other
  // argument it goes to the command line, whose tables do not know it.
  if (args.size() == 1 && args[0].rfind("--start-folder=", 0) == 0) return false;
  return !args.empty();
}

std::string UsageText() {
  // The adjacent literals join into one string, so only a "\n" ends a line of the output; a
  // literal without one runs on into the next. The text ends with a newline, so callers add none.
  // The exit statuses at the end repeat the values of ExitCode in app/cli.h, and the two have to
  // be changed together.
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
         "  --json              print how the run ended and what it did as one JSON document, alone on\n"
         "                      standard output; the messages go to standard error\n"
         "  --check             run the import on working copies and say what it would do, step by step,\n"
         "                      and how it would end; nothing is written and no backup is made\n"
         "  --undo TGT.NNN      put the target back as it was when the backup TGT.NNN was made, its files\n"
         "                      included; the target as it stands is kept as the next backup first\n"
         "  --force             with --undo: undo although the last run recorded no ending (it was killed),\n"
         "                      or finish an undo of TGT.NNN that stopped part way\n"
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
         "ends the program at once. An undo stops between two of its steps (exit status 4); --undo\n"
         "TGT.NNN --force then finishes it.\n"
         "\n"
         "Exit status: 0 import completed; 1 a step failed and the run was cancelled; 2 bad usage, or the\n"
         "databases could not be backed up or opened; 3 a confirmation was answered No; 4 the run was\n"
         "stopped by a signal. --self-test: 0 every step passed, 1 one failed, 2 bad usage.\n";
}

}  // namespace cimport::app

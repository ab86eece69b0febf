// A whole import from the command line through ODBC (the SQLite ODBC driver) gives what the built-in engine
// gives: the same target rows, files and audit lines, for a new account and for an update run after it.
#include <gtest/gtest.h>

#include <filesystem>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/connect_from_settings.h"
#include "config/settings.h"
#include "db/engine.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/path.h"

namespace cimport::app {
namespace {

class NoTerminal final : public Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }
  int Columns() override { return 80; }
};

// Every row of every table of `path`, in the order the file holds them, each value with its type; read
// through the built-in engine whichever engine wrote it.
std::map<std::string, std::vector<std::string>> Rows(const std::string& path) {
  std::map<std::string, std::vector<std::string>> out;
  auto db = db::OpenDatabase(*DefaultFileSystem(), path, false, true, "");
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return out;
  db::TableDefs& defs = (*db)->tableDefs();
  EXPECT_TRUE(defs.Refresh().ok());
  for (int t = 0; t < defs.Count(); ++t) {
    const std::string table = defs.Name(t);
    auto rs = (*db)->OpenRecordset("Select * from [" + table + "] order by _rowid_");
    EXPECT_TRUE(rs.ok()) << table << ": " << rs.status().message();
    if (!rs.ok()) continue;
    auto& rows = out[table];
    for (; !(*rs)->Eof(); (void)(*rs)->MoveNext()) {
      std::string row;
      for (int c = 0; c < (*rs)->FieldCount(); ++c) {
        db::Value v;
        EXPECT_TRUE((*rs)->GetValue(c, &v).ok());
        std::string text = v.IsNull() ? "<null>" : v.type() == db::Value::Type::kInteger ? "i" : "t";
        std::string value;
        if (!v.IsNull() && v.ToText(&value).ok()) text += value;
        row += text + "|";
      }
      rows.push_back(row);
    }
  }
  return out;
}

struct Outcome {
  int exit = -1;
  std::string out, err;
};

Outcome RunWith(const std::vector<std::string>& args, const CliEnvironment& env) {
  std::ostringstream out, err;
  Outcome o;
  o.exit = RunCommandLine(args, out, err, env);
  o.out = out.str();
  o.err = err.str();
  return o;
}

Outcome Import(const sample::SampleResult& s, bool odbc, bool update, testing::FixedClock& clock,
               testing::FixedFormat& format, const std::string& driver = CIMPORT_SQLITE_ODBC_DRIVER) {
  NoTerminal terminal;
  CliEnvironment env;
  env.services = {DefaultFileSystem(), &clock, &format};
  env.terminal = &terminal;
  env.connect = ";PWD=zurdel4";
  env.connect.sqlite_module = CIMPORT_CASE_MODULE;
  std::vector<std::string> args = {"--source", s.source_path,  "--target", s.target_path,
                                   "--from",   s.main_account, "--to",     "Northern Retail",
                                   "--user",   "ADMIN",        "--yes"};
  if (update) args.push_back("--update");
  if (odbc) {
    args.push_back("--odbc-driver");
    args.push_back(driver);
  }
  return RunWith(args, env);
}

TEST(OdbcImport, GivesTheSameRowsFilesAndAuditLinesAsTheBuiltInEngine) {
  testing::TempDir dir;
  testing::FixedClock clock;
  testing::FixedFormat format;
  std::map<bool, sample::SampleResult> samples;
  for (bool odbc : {false, true}) {
    sample::SampleOptions options = testing::SmallSampleOptions(dir.File(odbc ? "odbc" : "capi"));
    options.complaints = 12;
    ASSERT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &samples[odbc]).ok());
  }
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "an update run into the account the first run filled" : "a run into an account");
    std::map<bool, Outcome> outcomes;
    for (bool odbc : {false, true}) outcomes[odbc] = Import(samples[odbc], odbc, update, clock, format);
    EXPECT_EQ(outcomes[false].exit, 0) << outcomes[false].err;
    EXPECT_EQ(outcomes[true].exit, 0) << outcomes[true].err;
    EXPECT_EQ(outcomes[true].out, outcomes[false].out);

    const std::string audit = std::string("/") + run::kAuditFileName;
    EXPECT_EQ(testing::ReadFile(samples[true].source_folder + audit),
              testing::ReadFile(samples[false].source_folder + audit));
    EXPECT_EQ(Rows(samples[true].target_path), Rows(samples[false].target_path));
    EXPECT_EQ(Rows(samples[true].source_path), Rows(samples[false].source_path));
    // The target's folders, files and backups by name and content; the databases themselves were compared
    // row by row above.
    auto files = [](const sample::SampleResult& s) {
      auto all = testing::Snapshot(s.target_folder);
      for (auto it = all.begin(); it != all.end();)
        it = it->first.rfind("complain.mdb", 0) == 0 && it->first.find('/') == std::string::npos
                 ? all.erase(it)
                 : std::next(it);
      return all;
    };
    EXPECT_EQ(files(samples[true]), files(samples[false]));
  }
  // The driver named is the one used: one that is not there refuses the opening, naming it.
  Outcome missing = Import(samples[true], true, true, clock, format, "/nonexistent/libnodriver.so");
  EXPECT_EQ(missing.exit, kExitUsage);
  EXPECT_NE(missing.err.find("/nonexistent/libnodriver.so is not installed"), std::string::npos)
      << missing.err;
}

// The window and the command line reach the databases as the settings say: the password, the drivers, and
// the letter-case module in the program's folder.
TEST(OdbcImport, TheSettingsChooseTheDrivers) {
  testing::TempDir dir;
  const std::string file = dir.File("complaint-import.conf");
  {
    auto store = config::OpenIniFile(*DefaultFileSystem(), file, 1 << 20);
    ASSERT_TRUE(store.ok());
    config::Settings unset(store->get());
    db::ConnectOptions how = ConnectFromSettings(*DefaultFileSystem(), unset, "/opt/ci");
    EXPECT_EQ(how.jet_driver, "");  // none named: the Jet driver installed is searched for
    EXPECT_EQ(how.odbc_driver, "");
    EXPECT_EQ(how.Password(), "zurdel4");
    EXPECT_EQ(how.sqlite_module, std::string("/opt/ci/cimport_case") + CIMPORT_MODULE_SUFFIX);
  }
  testing::WriteFile(file,
                     "[General]\njetOdbcDriver=\"Microsoft Access Driver (*.mdb)\"\nodbcDriver=SQLite3\n"
                     "databasePassword=\"a;b}c\"\n");
  auto store = config::OpenIniFile(*DefaultFileSystem(), file, 1 << 20);
  ASSERT_TRUE(store.ok());
  config::Settings set(store->get());
  db::ConnectOptions how = ConnectFromSettings(*DefaultFileSystem(), set, "/opt/ci/");
  EXPECT_EQ(how.jet_driver, "Microsoft Access Driver (*.mdb)");
  EXPECT_EQ(how.odbc_driver, "SQLite3");
  EXPECT_EQ(how.Password(), "a;b}c");
  EXPECT_EQ(how.sqlite_module, std::string("/opt/ci/cimport_case") + CIMPORT_MODULE_SUFFIX);
}

// A build folder (or the Windows zip) has the module beside the program; an installed program has it in its
// library folder. The one beside the program wins; with neither, the name beside it is what an opening
// reports.
TEST(OdbcImport, TheLetterCaseModuleIsBesideTheProgramOrInItsLibraryFolder) {
  testing::TempDir dir;
  const std::string bin = dir.File("bin/");
  const std::string installed = db::CaseModuleIn(JoinPath(bin, CIMPORT_INSTALLED_MODULE_DIR));
  const std::string beside = bin + "cimport_case" + CIMPORT_MODULE_SUFFIX;
  std::filesystem::create_directories(bin);
  auto store = config::OpenIniFile(*DefaultFileSystem(), dir.File("none.conf"), 1 << 20);
  ASSERT_TRUE(store.ok());
  config::Settings settings(store->get());
  auto module_for = [&]() { return ConnectFromSettings(*DefaultFileSystem(), settings, bin).sqlite_module; };

  EXPECT_EQ(module_for(), beside);
  std::filesystem::create_directories(FolderOf(installed));
  testing::WriteFile(installed, "module");
  EXPECT_EQ(module_for(), installed);
  testing::WriteFile(beside, "module");
  EXPECT_EQ(module_for(), beside);
}

// A database that is not a file, reached by a whole connect string: it can be listed, never imported from or
// into, and the password only comes from the settings.
TEST(OdbcImport, AConnectStringServesTheListsAndNoRun) {
  testing::TempDir dir;
  sample::SampleResult s;
  ASSERT_TRUE(
      sample::GenerateSampleDatabases(*DefaultFileSystem(), testing::SmallSampleOptions(dir.File("out")), &s)
          .ok());
  NoTerminal terminal;
  testing::FixedClock clock;
  testing::FixedFormat format;
  CliEnvironment env;
  env.services = {DefaultFileSystem(), &clock, &format};
  env.terminal = &terminal;
  env.connect = ";PWD=s3cret";
  auto run = [&](const std::vector<std::string>& args) { return RunWith(args, env); };
  const std::string connect = std::string("DRIVER=") + CIMPORT_SQLITE_ODBC_DRIVER +
                              ";Database=" + cimport::testing::HostPath(s.source_path) +
                              ";NoCreat=1;LoadExt=" + CIMPORT_CASE_MODULE;

  Outcome by_file = run({"--list-accounts", s.source_path});
  Outcome by_string = run({"--list-accounts", "complaints", "--odbc-connect", connect});
  EXPECT_EQ(by_string.exit, 0) << by_string.err;
  EXPECT_FALSE(by_file.out.empty());
  EXPECT_EQ(by_string.out, by_file.out);

  Outcome own_password = run({"--list-users", "complaints", "--odbc-connect", connect + ";PWD=other"});
  EXPECT_EQ(own_password.exit, kExitUsage);
  EXPECT_NE(own_password.err.find("holds a password"), std::string::npos) << own_password.err;

  Outcome nowhere =
      run({"--list-users", "complaints", "--odbc-connect", "DRIVER=/nonexistent/libnodriver.so"});
  EXPECT_EQ(nowhere.exit, kExitUsage);
  EXPECT_NE(nowhere.err.find("complaints"), std::string::npos) << nowhere.err;
  EXPECT_EQ(nowhere.err.find("s3cret"), std::string::npos) << nowhere.err;

  const auto before = testing::Snapshot(s.target_folder);
  Outcome import = run({"--source", s.source_path, "--target", s.target_path, "--from", s.main_account,
                        "--to", "X", "--user", "ADMIN", "--yes", "--odbc-connect", connect});
  EXPECT_EQ(import.exit, kExitUsage);
  EXPECT_NE(import.err.find("need the database files"), std::string::npos) << import.err;
  EXPECT_EQ(testing::Snapshot(s.target_folder), before) << "no backup, nothing written";
}

}  // namespace
}  // namespace cimport::app

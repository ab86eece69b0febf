#pragma once

#include <string>
#include <vector>

#include "db/engine.h"
#include "run/driver.h"

namespace cimport::run {

// What the self-test runs through.
enum class SelfTestKind {
  // Jet files it makes through the Jet driver a run would use: `how.jet_driver`, else the one found
  // installed (db::odbc::FindJetDriver).
  kJet,
  // The sample generator's SQLite files through the ODBC driver `how.odbc_driver`.
  kOdbcDriver,
  // The data source `how.odbc_connect` reaches, in complaint tables it makes there and drops afterwards.
  kConnectString,
};

// One line of the self-test's table.
struct SelfTestStep {
  std::string name;  // "driver", "import", "update run", "check", "undo", "comparison", "clean-up"
  bool ok = false;
  std::string detail;  // what was done, or why it failed
};

struct SelfTestResult {
  std::string through;  // the driver or data source tried, as it is named in the verdict
  std::vector<SelfTestStep> steps;
  // Every step tried is ok.
  bool Passed() const;
};

// Proves that imports work on this machine through a driver, without touching a real database: the sample
// generator's account is imported through `how` as `kind` says, and the same is done through the built-in
// engine on SQLite copies; then what the two left is compared: every row of every complaint table (in the
// engine's order where both are SQLite files, else order-free), the target's ScanDocs, Photos and Notes
// files, the audit lines without their time stamps, and what each run said.
//
// With a file (kJet, kOdbcDriver) four things run through the driver: an import into an account that holds
// rows already, an update run (Check For Updates) of it, a check of a further update run, and an undo of the
// update run, which must put the target back as the import left it. With a data source (kConnectString)
// only what needs no file beside the database: the import and the update run, once into complaint tables
// made in the data source and once out of them, each time with a scratch folder for the audit file and the
// documents' folders and no backup. Between the two runs out of the data source its AccountTransfer table is
// dropped: a data source that folds names to lower case (PostgreSQL) is not found holding it by its exact
// name, so the second run could not make it again.
//
// Everything is made in a scratch folder of the system's temporary folder, which is removed before this
// returns, failed or not; the tables made in a data source are dropped. A table of the complaint form that
// the data source holds already is never written nor dropped: the test stops there. Steps run in order and
// the first that fails ends the test; the last line says whether the clean-up left nothing behind. Every run
// takes one reading of `services.clock`, so the two engines' rows carry the same dates.
SelfTestResult RunSelfTest(SelfTestKind kind, const db::ConnectOptions& how, const RunServices& services);

}  // namespace cimport::run

#pragma once

#include <string>
#include <vector>

#include "context/operator.h"
#include "context/run_report.h"
#include "run/driver.h"
#include "util/result.h"

namespace cimport::run {

// What a pre-flight check found: how the import would end, and what each step would do up to that ending.
struct CheckResult {
  RunOutcome outcome = RunOutcome::kNotStarted;
  // The closing message the run would show ("Import Completed", or the failing step's message).
  std::string message;
  // The steps' counts (rows that would be added and updated, files that would be copied, replaced, left as
  // identical, or are missing), the cause (the audit's "Error Occured: " line), the failing step and its row.
  // `report.audit_path` is the audit file a real run would write; the check writes none there.
  context::RunReport report;
  // Other messages the run would show on the way (a warning, a second failure), in order.
  std::vector<std::string> messages;
};

// Runs the import the operator's current choices describe, exactly as cmdImport would, against working copies
// of both databases in a scratch folder of the system's temporary folder, with no file copied: each file the
// run would copy is only looked at (FileSystem::ProbeBeneath), and the audit file is written to the scratch
// folder once its real place has been found writable. Neither confirmation is asked. The operator's progress
// calls and its stop request are those of the run; its Closing and Message are not called.
//
// `open` holds the real databases, open (as the opening leaves them, or opened for a check, see OpenDB);
// `open.backupFile` names the backup beside which a real run would keep replaced files. Nothing outside the
// scratch folder is written, and the scratch folder is removed before this returns. An error only when the
// check itself could not be made (no room for the copies, a database that cannot be copied).
Result<CheckResult> CheckImport(const OpenedPair& open, context::Operator& op, const RunServices& services);

}  // namespace cimport::run

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "context/run_report.h"
#include "run/check.h"
#include "run/driver.h"

namespace cimport::app {

// The run's ending as one JSON document (its shape is in docs/command-line.md); a check's, given the other
// messages the run would show, says it is a check and lists them.
std::string RunJson(run::RunOutcome outcome, const std::string& message, const context::RunReport& report,
                    const std::vector<std::string>* check_messages = nullptr);

// A check's findings as text: what each step would do, a table, then how the run would end.
void PrintCheck(const run::CheckResult& result, std::ostream& out);

}  // namespace cimport::app

#pragma once

#include <string>
#include <vector>

namespace cimport::context {

// What one step of a run did to the target: rows added and changed, and the files of its rows: copied new,
// copied over a target file (which was kept aside), left alone because the target held the same bytes, or
// missing from the source.
struct StepCounts {
  std::string step;  // the step's own name (as Operator::StepStarted gives it)
  long rows_added = 0;
  long rows_updated = 0;
  long files_copied = 0;
  long files_replaced = 0;
  long files_identical = 0;
  long files_missing = 0;

  bool operator==(const StepCounts&) const = default;
};

// What a run's closing message adds to its text.
struct RunReport {
  // A failure's cause: the audit file's error line ("Error Occured: ..."), or why the audit file could not be
  // opened; empty when there is none.
  std::string cause;
  // The audit file, once the run has opened it; empty before.
  std::string audit_path;
  // What each step begun did, in the driver's order: a completed run's every step, or a failed or stopped
  // run's steps up to the one under way at its end (what they wrote before it stays). Empty when no step
  // began.
  std::vector<StepCounts> steps;
  // The step a failure ended the run in (its own name), and the row it was at: the key, reference or name
  // its progress showed last, or empty when it failed before its first row. Empty for other endings.
  std::string failed_step;
  std::string row;
};

// The counts as a few lines of text, one a step that did something: "NewAccount: 1 row added", "Docindx: 30
// rows added, 27 files copied, 3 missing". "Nothing was written." when no step did anything.
std::string SummaryText(const std::vector<StepCounts>& steps);

}  // namespace cimport::context

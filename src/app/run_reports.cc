/*
 * Turns the end of a run, or of a check, into output: one JSON document for programs, or a plain
 * text table for a reader. Both forms take the counts from the report's steps in the order the
 * report holds them, and neither keeps state between calls. The JSON relies on the library to
 * escape its texts, while the table passes the row and the cause through VisibleControls.
 */
#include "app/run_reports.h"

#include <algorithm>
#include <ostream>

#include <nlohmann/json.hpp>

#include "util/visible_text.h"

namespace cimport::app {
namespace {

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
      // Leaves the switch for the return below it, which also gives a result for a value outside
      // the enumeration.
      break;
  }
  return "cancelled";
}

}  // namespace

std::string RunJson(run::RunOutcome outcome, const std::string& message, const context::RunReport& r,
                    const std::vector<std::string>* check_messages) {
  using Json = nlohmann::ordered_json;
  auto text_or_null = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  Json doc;
  // The key is there for a check only, not false for a run. An ordered_json keeps the order of
  // insertion, so the order of these assignments is that of the output.
  if (check_messages != nullptr) doc["check"] = true;
  doc["outcome"] = OutcomeName(outcome);
  doc["message"] = text_or_null(message);
  doc["cause"] = text_or_null(r.cause);
  doc["audit_file"] = text_or_null(r.audit_path);
  doc["failed_step"] = text_or_null(r.failed_step);
  doc["row"] = text_or_null(r.row);
  // Set before the loop, so that a run without steps gives an empty array and not a missing key.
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

void PrintCheck(const run::CheckResult& r, std::ostream& out) {
  out << "Check: nothing was written. What the import would do:\n";
  const char* kHeads[] = {"Added", "Updated", "Copied", "Replaced", "Identical", "Missing"};
  // The length of "Step": the heading's padding, width - 4, is unsigned and must not go below
  // zero.
  std::size_t width = 4;
  for (const context::StepCounts& c : r.report.steps) width = std::max(width, c.step.size());
  // Right-aligns: "42" in 11 columns gets nine spaces before it. A longer text is written whole,
  // as the subtraction would wrap.
  auto cell = [&](const std::string& text, std::size_t w) {
    out << std::string(w > text.size() ? w - text.size() : 0, ' ') << text;
  };
  out << "Step" << std::string(width - 4, ' ');
  // "Identical" with its two spaces fills the 11 columns exactly.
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
  // A row's key and a cause carry texts from the databases: a line each, whatever they hold.
  if (!r.report.row.empty()) out << "At row: " << VisibleControls(r.report.row) << '\n';
  if (!r.report.cause.empty()) out << "Cause: " << VisibleControls(r.report.cause) << '\n';
  out << std::flush;
}

}  // namespace cimport::app

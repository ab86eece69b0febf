/*
 * Turns per-step counts into text for the operator: nonzero counts become phrases, and the phrases
 * of one step share a line.
 */
#include "context/run_report.h"

namespace cimport::context {
namespace {

// Only n == 1 takes the singular; an empty `what` also drops the space before it, so no trailing
// blank is left.
std::string Count(long n, const char* one, const char* many, const char* what) {
  return std::to_string(n) + " " + (n == 1 ? one : many) + (what[0] ? " " : "") + what;
}

}  // namespace

std::string SummaryText(const std::vector<StepCounts>& steps) {
  std::string out;
  for (const StepCounts& s : steps) {
    std::vector<std::string> parts;
    if (s.rows_added) parts.push_back(Count(s.rows_added, "row", "rows", "added"));
    if (s.rows_updated) parts.push_back(Count(s.rows_updated, "row", "rows", "updated"));
    if (s.files_copied) parts.push_back(Count(s.files_copied, "file", "files", "copied"));
    if (s.files_replaced) parts.push_back(Count(s.files_replaced, "file", "files", "replaced"));
    if (s.files_identical) parts.push_back(Count(s.files_identical, "file", "files", "already identical"));
    if (s.files_missing) parts.push_back(Count(s.files_missing, "file", "files", "missing"));
    // A step whose counts are all zero gets no line, so `out` is still empty at the end when no
    // step did anything.
    if (parts.empty()) continue;
    out += s.step + ":";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? " " : ", ") + parts[i];
    out += "\n";
  }
  return out.empty() ? "Nothing was written.\n" : out;
}

}  // namespace cimport::context

/*
 * Carries a run's messages, questions and progress to a command line. Step and row events update
 * the stored counters and go through Draw, which repaints a single line on the error stream if
 * that is a terminal. Confirm and Message erase that line before they write, and the destructor
 * erases what is left of it.
 */
#include "app/terminal_operator.h"

#include <algorithm>
#include <ostream>

#include "util/stop_signal.h"
#include "util/visible_text.h"

namespace cimport::app {

// Options, streams and terminal are kept by reference and must outlive this object, whose
// destructor may still write to err.
TerminalOperator::TerminalOperator(const CliOptions& o, std::ostream& messages, std::ostream& err,
                                   Terminal& term)
    : o_(o), messages_(messages), err_(err), term_(term), live_(term.ErrorIsTerminal()) {}

TerminalOperator::~TerminalOperator() { EndLiveLine(); }

bool TerminalOperator::Confirm(const std::string& text) {
  EndLiveLine();
  messages_ << text << '\n' << std::flush;
  // Tested after the question is printed, so that the output shows what --yes agreed to.
  if (o_.yes) return true;
  // With input from a pipe or file nobody is there to ask, so the answer is No.
  if (!term_.InputIsTerminal() || StopSignalled()) return false;
  for (;;) {
    err_ << "(y/n) " << std::flush;
    std::string answer;
    bool read = term_.ReadLine(&answer);
    // A signal interrupts the read (the handlers do not restart it): the answer is then No, and what
    // follows starts on a line of its own.
    if (StopSignalled()) {
      err_ << '\n' << std::flush;
      return false;
    }
    if (!read) return false;
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
  }
}

void TerminalOperator::Message(const std::string& text, context::MessageStyle) {
  EndLiveLine();
  messages_ << text << '\n' << std::flush;
}

void TerminalOperator::Closing(const std::string& text, context::MessageStyle style,
                               const context::RunReport& report) {
  closing_text_ = text;
  report_ = report;
  // Erases the live line first, so the lines below start on a clean one.
  Message(text, style);
  // The cause, the row and the path carry texts from the databases and file names: a line each, whatever they
  // hold.
  if (!report.cause.empty()) err_ << VisibleControls(report.cause) << '\n';
  if (!report.row.empty()) err_ << "At row: " << VisibleControls(report.row) << '\n';
  if (!report.steps.empty()) err_ << context::SummaryText(report.steps);
  if (!report.audit_path.empty()) err_ << "Audit file: " << VisibleControls(report.audit_path) << '\n';
  err_ << std::flush;
}

void TerminalOperator::Progress(const std::string& text, bool) {
  text_ = text;
  if (o_.verbose && !live_) {
    err_ << text << '\n';
    return;
  }
  Draw(false);
}

void TerminalOperator::StepStarted(int index, int count, const std::string& name) {
  step_ = index;
  steps_ = count;
  step_name_ = name;
  // The new step must not show the last one's rows; the forced draw passes the time limit in Draw.
  done_ = total_ = 0;
  Draw(true);
}

void TerminalOperator::RowProgress(long done, long total) {
  done_ = done;
  total_ = total;
  Draw(false);
}

bool TerminalOperator::StopRequested() { return StopSignalled(); }

void TerminalOperator::Draw(bool force) {
  if (!live_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  constexpr int kBar = 20;
  // Capped at the total, so that kBar - filled stays at zero or more: 30 of 120 rows give 20 * 30
  // / 120 = 5 marks.
  int filled = total_ > 0 ? static_cast<int>(kBar * std::min(done_, total_) / total_) : 0;
  std::string line = "[" + std::to_string(step_) + "/" + std::to_string(steps_) + "] [" +
                     std::string(filled, '#') + std::string(kBar - filled, '.') + "] ";
  if (total_ > 0) line += std::to_string(done_) + "/" + std::to_string(total_) + " ";
  line += text_;
  // One column stays free, 79 of 80: a line that wrapped could not be overwritten, as '\r' returns
  // only to the start of its last row.
  std::size_t width = static_cast<std::size_t>(std::max(20, term_.Columns() - 1));
  if (line.size() > width) line.resize(width);
  err_ << '\r' << line << "\x1b[K" << std::flush;
  drawn_ = true;
}

void TerminalOperator::EndLiveLine() {
  if (!drawn_) return;
  err_ << '\r' << "\x1b[K" << std::flush;
  drawn_ = false;
}

}  // namespace cimport::app

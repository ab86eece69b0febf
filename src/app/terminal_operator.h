#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include "app/cli_options.h"
#include "app/terminal.h"
#include "context/operator.h"
#include "context/run_report.h"

namespace cimport::app {

// The operator of a run on the command line: the messages on `messages`, one per line; the answers to the
// confirmations from the terminal (or --yes); progress, prompts and what the closing message adds on `err`.
class TerminalOperator final : public context::Operator {
 public:
  TerminalOperator(const CliOptions& o, std::ostream& messages, std::ostream& err, Terminal& term);
  ~TerminalOperator() override;

  bool Confirm(const std::string& text) override;
  void Message(const std::string& text, context::MessageStyle) override;
  // The closing message, then on standard error why a run failed, what its steps wrote (what a completed
  // run did), and where its audit file is.
  void Closing(const std::string& text, context::MessageStyle style,
               const context::RunReport& report) override;
  void Progress(const std::string& text, bool) override;
  void StepStarted(int index, int count, const std::string& name) override;
  void RowProgress(long done, long total) override;

  // Ends the live progress line, so that what follows starts on a line of its own.
  void EndProgress() { EndLiveLine(); }

  // The closing message and its report, once the run has ended with one.
  const std::string& closing_text() const { return closing_text_; }
  const context::RunReport& report() const { return report_; }

  std::string SourceAccount() override { return o_.from; }
  std::string TargetAccount() override { return o_.to; }
  std::string ImportUser() override { return o_.user; }
  bool CheckForUpdates() override { return o_.update; }
  bool StopRequested() override;

 private:
  // One live line on a terminal: step, bar of rows done, and the progress text, at most a few times a second.
  void Draw(bool force);
  void EndLiveLine();

  const CliOptions& o_;
  std::ostream& messages_;
  std::ostream& err_;
  Terminal& term_;
  bool live_;
  bool drawn_ = false;
  std::string text_, step_name_;
  int step_ = 0, steps_ = 0;
  long done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
  std::string closing_text_;
  context::RunReport report_;
};

}  // namespace cimport::app

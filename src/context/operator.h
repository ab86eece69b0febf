#pragma once

#include <string>

#include "context/run_report.h"

namespace cimport::context {

// Message box styles of the run.
enum class MessageStyle : int {
  kYesNo = 4,         // Yes and No, no icon: the confirmations
  kStop = 16,         // OK with the stop icon: failures, and "Import Completed"
  kExclamation = 48,  // OK with the exclamation icon: warnings
};

// Everything a run says to or asks of the operator goes through this interface; the window, the command line
// and the tests each implement it. Calls come from the thread that runs the import, one at a time.
class Operator {
 public:
  virtual ~Operator() = default;

  // Asks a Yes/No question (style 4) and waits for the answer; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // Shows a message with its style and waits until it is dismissed.
  virtual void Message(const std::string& text, MessageStyle style) = 0;
  // The run's closing message: the text and style as Message shows them, and what the report adds (a
  // failure's cause and the audit file, or a completed run's counts), for a front end that can show more than
  // the text. Shows the text alone unless overridden.
  virtual void Closing(const std::string& text, MessageStyle style, const RunReport& report) {
    (void)report;
    Message(text, style);
  }
  // Puts a progress text into the progress line, replacing what it held. `repaint`: the screen should show it
  // now.
  virtual void Progress(const std::string& text, bool repaint) = 0;

  // Which of the run's steps is under way (from 1), for a progress display; `name` is the step's own name.
  virtual void StepStarted(int index, int count, const std::string& name) {
    (void)index, (void)count, (void)name;
  }
  // Rows done of the step under way; `total` is 0 when the step has no rows to count.
  virtual void RowProgress(long done, long total) { (void)done, (void)total; }

  // The operator's current choices, read at the moment a step needs them: the texts of the source account,
  // target account and import user boxes, picked or typed, and whether "Check For Updates" is ticked.
  virtual std::string SourceAccount() = 0;
  virtual std::string TargetAccount() = 0;
  virtual std::string ImportUser() = 0;
  virtual bool CheckForUpdates() = 0;

  // Whether the operator has asked the run to stop (an interrupt, a close of the window). Asked before every
  // row and every step; once true it should stay true for the rest of the run.
  virtual bool StopRequested() { return false; }
};

}  // namespace cimport::context

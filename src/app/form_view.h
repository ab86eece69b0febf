#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/operator.h"
#include "run/check.h"

namespace cimport::app {

// The import window's controls that the form reads, writes or enables, by the names the window gives them.
enum class Control {
  cmboAccountSource,
  Mess1,  // the progress line
  impDBFileName,
  cmdFindSourceDBFile,
  cmboAccountTarget,
  cmboImportUser,
  cmdImport,
  cmdCheck,
  cmdFindTargetFile,
  targetDBFileName,
  chkTargetUpdate,
  runProgress,  // the progress bar under the progress line
};

// What a "Find DB File" button asks of the file-open dialog.
struct OpenFileRequest {
  std::string title;
  // The folder the dialog opens in; a folder that does not exist leaves the choice to the dialog.
  std::string start_folder;
  // Name filters in the form "Name (*.ext1 *.ext2)", the first one selected. Patterns match in any letter
  // case where the platform's dialog allows it.
  std::vector<std::string> filters;
};

// The button a question's box presses on Return.
enum class DefaultAnswer { kYes, kNo };

// The import window as a toolkit shows it, as the form (ImportForm) sees it: the form says what the controls
// hold and which take input, and asks its questions through it; the view only shows and reports. Every call
// is made on the thread that shows the window and returns when done; the modal ones wait for the operator.
class FormView {
 public:
  virtual ~FormView() = default;

  // A text box's text, or a list's current text, picked or typed.
  virtual std::string Text(Control control) = 0;
  // Replaces a text box's text, or a list's current text, or the progress line's.
  virtual void SetText(Control control, const std::string& text) = 0;
  // Replaces a list's entries and picks the entry at `selected` (-1: none). Its text is set apart, with
  // SetText.
  virtual void SetList(Control control, const std::vector<std::string>& entries, int selected) = 0;
  // Whether a check box is ticked.
  virtual bool Checked(Control control) = 0;
  // Lets a control take input, or stops it doing so.
  virtual void Enable(Control control, bool enabled) = 0;

  // Fills `value` of `maximum` of the progress bar and writes `text` on it.
  virtual void SetProgressBar(int value, int maximum, const std::string& text) = 0;
  // Empties the progress bar: nothing filled, no text.
  virtual void ClearProgressBar() = 0;

  // Called as a run begins, before the form disables the inputs: the progress line then only shows the run
  // (no typing, no focus), and the control that had the focus gives it up. LeaveRun, called once the inputs
  // take input again, puts both back as they were.
  virtual void EnterRun() = 0;
  virtual void LeaveRun() = 0;
  // Paints `control` now, without waiting for the events to be handled.
  virtual void Repaint(Control control) = 0;
  // Handles the events waiting (repaints, a move, a close or Esc, which come back to the form) and returns.
  virtual void LetEventsThrough() = 0;
  // Shows that the program is busy (the wait cursor), or no longer.
  virtual void ShowBusy(bool busy) = 0;

  // Modal message boxes, with the buttons and icon of `style` and no caption of their own; they wait until
  // dismissed. MessageWithDetails adds an informative text under `text` and details the operator may open;
  // either may be empty.
  virtual void Message(const std::string& text, context::MessageStyle style) = 0;
  virtual void MessageWithDetails(const std::string& text, context::MessageStyle style,
                                  const std::string& informative, const std::string& details) = 0;
  // A Yes/No question without icon; true for Yes, false for No or a box dismissed without an answer.
  virtual bool Ask(const std::string& question, DefaultAnswer default_answer) = 0;
  // The file-open dialog; the full path of the chosen file, or nullopt after a cancel. An empty start folder
  // opens the platform's usual one, the user's documents folder.
  virtual std::optional<std::string> ChooseFile(const OpenFileRequest& request) = 0;
  // Shows what a pre-flight check found, modally.
  virtual void ShowCheck(const run::CheckResult& result) = 0;

  // Closes the window, as the operator's close does: the form is asked (ImportForm::CloseRequested).
  virtual void Close() = 0;
};

}  // namespace cimport::app

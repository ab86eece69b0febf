#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/form_view.h"
#include "app/import_form.h"

namespace cimport::app::win32 {

// The boxes and dialogs the window shows the form's messages, questions, file picks and check results with;
// tests substitute one that records and answers. Each is modal over `owner` and waits for the operator.
class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;

  // A message box with the buttons and icon of `style`; informative and details may be empty. The details
  // are shown expandable where the system has the task dialog.
  virtual void Message(HWND owner, const std::string& text, context::MessageStyle style,
                       const std::string& informative, const std::string& details) = 0;
  // A Yes/No question without icon; true for Yes.
  virtual bool Ask(HWND owner, const std::string& question, DefaultAnswer default_answer) = 0;
  // The file-open dialog: the chosen file's full path, or nullopt after a cancel.
  virtual std::optional<std::string> ChooseFile(HWND owner, const OpenFileRequest& request) = 0;
  // What a pre-flight check found, in the "Import Check" dialog, laid out at `dpi` as the window is.
  virtual void ShowCheck(HWND owner, const run::CheckResult& result, int dpi) = 0;
};

// The system's own: MessageBoxW or TaskDialogIndirect, IFileOpenDialog, a dialog with a list view. Stateless;
// lives for the whole program.
WindowDialogs* PlatformDialogs();

// The "Import Check" dialog for `result`, modal over `owner`: how the import would end, a failure's cause,
// step and row, the other messages on the way, and each step's counts in a list view. Laid out at `dpi`, and
// no larger than the work area of the owner's screen, on which it stays: the table scrolls. Returns once
// closed.
void ShowCheckDialog(HWND owner, const run::CheckResult& result, int dpi);

// What the window uses from outside: the form's services and the dialogs. Nothing here is owned.
struct WindowServices : FormServices {
  WindowDialogs* dialogs = nullptr;
  // Closing the window ends the message loop (PostQuitMessage); tests that make several windows turn it off.
  bool quit_on_close = true;
};

// The control ID of the control at `index` of FormControls().
inline constexpr int kFirstControlId = 1000;

// Twips to pixels at `dpi` dots per inch, as the layout converts them.
int Pixels(int twips, int dpi);

// The import window, "Complaint Account Data Import Utility", in native controls: the view of an ImportForm.
// A dialog-class window (DefDlgProc) so that Tab, Shift+Tab, Enter and Esc work as in a dialog box, laid out
// from FormControls() at the monitor's DPI and laid out again when that changes. Everything runs on the
// thread that created it.
class FormWindow final : private FormView {
 public:
  // Creates the window hidden; null hwnd() when it could not be made (no display).
  explicit FormWindow(const WindowServices& services);
  ~FormWindow() override;

  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  ImportForm& form() { return form_; }
  // Runs the form's load (complain.INI, the warning), then shows the window centred and gives the first
  // control the focus.
  void LoadAndShow();
  // The window's controls by the form's names.
  HWND Handle(Control control) const { return controls_[static_cast<std::size_t>(control)]; }
  // True once the window has been destroyed (closed).
  bool closed() const { return hwnd_ == nullptr; }

  // Dispatches messages as the window's loop does, through IsDialogMessage; returns at WM_QUIT with its code.
  static int MessageLoop();
  // Handles the messages waiting, as the loop does; false when WM_QUIT came (it is posted again).
  static bool PumpWaitingMessages();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void BuildControls();
  // Places the window and its controls for `dpi`; `suggested`, when given, is the system's rectangle.
  void Layout(int dpi, const RECT* suggested);
  int Dpi() const;
  // Offers in `list`'s drop-down the entries that hold what was typed into it (OfferedEntries), shown under
  // the typed text, which stays as typed with its caret.
  void OfferEntries(Control list);
  // Puts `entries` into `list`'s drop-down, its text and caret kept.
  void ShowEntries(Control list, const std::vector<std::string>& entries);

  // FormView
  std::string Text(Control control) override;
  void SetText(Control control, const std::string& text) override;
  void SetList(Control control, const std::vector<std::string>& entries, int selected) override;
  bool Checked(Control control) override;
  void Enable(Control control, bool enabled) override;
  void SetProgressBar(int value, int maximum, const std::string& text) override;
  void ClearProgressBar() override;
  void EnterRun() override;
  void LeaveRun() override;
  void Repaint(Control control) override;
  void LetEventsThrough() override;
  void ShowBusy(bool busy) override;
  void Message(const std::string& text, context::MessageStyle style) override;
  void MessageWithDetails(const std::string& text, context::MessageStyle style,
                          const std::string& informative, const std::string& details) override;
  bool Ask(const std::string& question, DefaultAnswer default_answer) override;
  std::optional<std::string> ChooseFile(const OpenFileRequest& request) override;
  void ShowCheck(const run::CheckResult& result) override;
  void Close() override;

  WindowDialogs* dialogs_;
  bool quit_on_close_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;  // hidden: an owned window has no button in the task bar
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  // Every control, in the order of FormControls(), and by the form's names.
  std::vector<HWND> all_;
  std::array<HWND, static_cast<std::size_t>(Control::runProgress) + 1> controls_{};
  // Each list's entries as the form set them; its drop-down may show only those offered for the typed text.
  std::array<std::vector<std::string>, static_cast<std::size_t>(Control::runProgress) + 1> entries_;
  bool offering_ = false;  // the window itself is changing a list's drop-down
  HWND focus_before_run_ = nullptr;
  bool busy_ = false;
  int dpi_ = 96;  // the DPI the window is laid out at
  ImportForm form_;
};

// The UTF-8 text `text` in UTF-16, and back.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace cimport::app::win32

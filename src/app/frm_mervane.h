#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/check_dialog.h"
#include "app/file_dialog.h"
#include "app/form_view.h"
#include "app/import_form.h"
#include "app/message_service.h"

class QCloseEvent;
class QKeyEvent;

namespace cimport::app {

// What the window uses from outside: the form's services, and the Qt dialogs it shows the form's boxes with.
// Nothing here is owned; every pointer must be set and outlive the window.
struct WindowServices : FormServices {
  MessageService* messages = nullptr;
  FileDialog* dialog = nullptr;
  // Shows what a pre-flight check found.
  CheckPresenter* check_results = PlatformCheckDialog();
};

// The import window, "Complaint Account Data Import Utility", in Qt Widgets: the view of an ImportForm. It
// builds and lays out the controls, hands clicks, a close and Esc to the form, and does what the form tells
// it; what the window does lives in the form.
//
// Everything runs on the thread that created it, which must be the GUI thread. Construction loads the window:
// complain.INI is read and the warning about other users is shown before it returns.
class FrmMervane final : public QWidget, private FormView {
 public:
  explicit FrmMervane(const WindowServices& services, QWidget* parent = nullptr);
  ~FrmMervane() override;

  FrmMervane(const FrmMervane&) = delete;
  FrmMervane& operator=(const FrmMervane&) = delete;

  ImportForm& form() { return form_; }

  // The form's state and its operator calls, as ImportForm gives them.
  bool gDBOpen() const { return form_.gDBOpen(); }
  const std::string& impFilePath() const { return form_.impFilePath(); }
  const std::string& targetFilePath() const { return form_.targetFilePath(); }
  const KeptIniValues& keptIniValues() const { return form_.keptIniValues(); }
  bool running() const { return form_.running(); }
  void Progress(const std::string& text, bool repaint) { form_.Progress(text, repaint); }
  void StepStarted(int index, int count, const std::string& name) { form_.StepStarted(index, count, name); }
  void RowProgress(long done, long total) { form_.RowProgress(done, total); }
  std::string SourceAccount() { return form_.SourceAccount(); }
  std::string TargetAccount() { return form_.TargetAccount(); }
  std::string ImportUser() { return form_.ImportUser(); }
  bool CheckForUpdates() { return form_.CheckForUpdates(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  QWidget* Widget(Control control) const { return controls_[static_cast<std::size_t>(control)]; }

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

  MessageService* messages_;
  FileDialog* dialog_;
  CheckPresenter* check_results_;
  // The controls by the form's names, owned by the window through Qt's parent chain.
  std::array<QWidget*, static_cast<std::size_t>(Control::runProgress) + 1> controls_{};
  // What a run changes and puts back (EnterRun, LeaveRun): the control that had the focus, and the progress
  // line's own settings.
  QPointer<QWidget> focus_before_run_;
  bool progress_read_only_ = false;
  Qt::FocusPolicy progress_focus_ = Qt::StrongFocus;
  ImportForm form_;
};

}  // namespace cimport::app

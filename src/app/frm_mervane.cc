#include "app/frm_mervane.h"

#include "app/connect_from_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>
#include <utility>
#include <vector>

#include "config/ini_reader.h"
#include "context/run_context.h"
#include "util/path.h"

namespace cimport::app {
namespace {

constexpr char kCaption[] = "Complaint Account Data Import Utility";
constexpr char kLoadWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";
constexpr char kDialogTitle[] = "Find Database";
constexpr char kInitialComboText[] = "Combo1";
constexpr char kStopQuestion[] = "Stop the import?";
constexpr char kStopCheckQuestion[] = "Stop the check?";

// The client area in twips (1/1440 inch).
constexpr int kClientWidth = 7050;
constexpr int kClientHeight = 5040;

// How often a run lets the window handle its events: about twenty times a second.
constexpr qint64 kEventIntervalMs = 50;

// The progress bar's steps over the whole run.
constexpr int kRunProgressSteps = 1000;

const std::vector<std::string>& DatabaseFilters() {
  static const std::vector<std::string> filters = {"DB Files (*.MDB)",
                                                   "SQLite Files (*.db *.sqlite *.sqlite3)", "All Files (*)"};
  return filters;
}

// Twips to pixels at `dpi` logical dots per inch.
int Pixels(int twips, qreal dpi) { return qRound(twips * dpi / 1440.0); }

// Draws a button-like control without its caption, then the caption wrapped within the control's contents
// area; returns that area.
QRect DrawWithWrappedCaption(QStylePainter& painter, QStyleOptionButton option, const QWidget* control,
                             QStyle::ControlElement element, QStyle::SubElement contents_area, int flags,
                             QPalette::ColorRole role) {
  const QString caption = option.text;
  option.text.clear();
  painter.drawControl(element, option);
  const QRect contents = control->style()->subElementRect(contents_area, &option, control);
  painter.drawItemText(contents, flags, control->palette(), control->isEnabled(), caption, role);
  return contents;
}

// A push button whose caption wraps onto further lines when it is wider than the button, as the fixed layout
// needs for "Go Ahead and Import", and which Return and the keypad's Enter press as Space does. Enter presses
// it without making it a default button, which some styles would draw with a frame of its own.
class WrappingPushButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
      QPushButton::keyPressEvent(event);
      return;
    }
    // A held key presses it once.
    if (!event->isAutoRepeat()) click();
    event->accept();
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    DrawWithWrappedCaption(painter, option, this, QStyle::CE_PushButton, QStyle::SE_PushButtonContents,
                           Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, QPalette::ButtonText);
  }
};

// A check box whose caption wraps beside the box when it is wider than the space left, and which toggles on a
// click anywhere on it.
class WrappingCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    const QRect contents = DrawWithWrappedCaption(painter, option, this, QStyle::CE_CheckBox,
                                                  QStyle::SE_CheckBoxContents, flags, QPalette::WindowText);
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = painter.boundingRect(contents, flags, option.text).adjusted(-1, 0, 1, 0) & rect();
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Restores the cursor on every way out of a wait.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

std::string Text(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

FrmMervane::FrmMervane(const WindowServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  source_start_folder_ =
      services_.start_folder.empty() ? services_.settings->sourceStartFolder() : services_.start_folder;
  target_start_folder_ =
      services_.start_folder.empty() ? services_.settings->targetStartFolder() : services_.start_folder;
  BuildControls();
  Load();
}

FrmMervane::~FrmMervane() = default;

void FrmMervane::BuildControls() {
  setObjectName("frmMervane");
  setWindowTitle(kCaption);
  // A fixed dialog border with only a close button; a tool window stays out of the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setAttribute(Qt::WA_MacAlwaysShowToolWindow);
  // Qt leaves tool windows out when it decides whether the last window has closed. This one is the program's
  // only window: closing it ends the program.
  setAttribute(Qt::WA_QuitOnClose);

  // The layout is in twips at fixed places, so it follows the screen's logical resolution, and the text size
  // the places were made for.
  QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const qreal dpi_x = on != nullptr ? on->logicalDotsPerInchX() : 96.0;
  const qreal dpi_y = on != nullptr ? on->logicalDotsPerInchY() : 96.0;
  QFont small = font();
  small.setPointSize(8);
  setFont(small);

  auto place = [&](QWidget* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(name);
    control->setGeometry(Pixels(left, dpi_x), Pixels(top, dpi_y), Pixels(width, dpi_x),
                         Pixels(height, dpi_y));
  };
  auto label = [&](const char* name, const char* caption, int left, int top, int width, int height) {
    auto* l = new QLabel(caption, this);
    place(l, name, left, top, width, height);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setAutoFillBackground(false);
    return l;
  };
  auto combo = [&](const char* name, int left, int top, int width, int height) {
    auto* box = new QComboBox(this);
    place(box, name, left, top, width, height);
    box->setEditable(true);
    // What the operator types stays what was typed: no completion from the entries, and Enter adds no entry.
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setEditText(kInitialComboText);
    return box;
  };
  auto text_box = [&](const char* name, int left, int top, int width, int height) {
    auto* edit = new QLineEdit(this);
    place(edit, name, left, top, width, height);
    return edit;
  };
  auto button = [&](const char* name, const char* caption, int left, int top, int width, int height) {
    auto* b = new WrappingPushButton(caption, this);
    place(b, name, left, top, width, height);
    b->setAutoDefault(false);
    return b;
  };

  // In tab order; the labels take no focus.
  cmboAccountSource_ = combo("cmboAccountSource", 480, 1560, 5055, 315);
  QLabel* label1 = label("Label1", "Account to Import From", 480, 1320, 5055, 255);
  Mess1_ = text_box("Mess1", 480, 4080, 4935, 285);
  Mess1_->setAlignment(Qt::AlignCenter);
  QLabel* label2 = label("Label2", "Progress Information", 480, 3840, 5055, 375);
  impDBFileName_ = text_box("impDBFileName", 480, 360, 4935, 285);
  QLabel* label3 = label("Label3", "Database File to Import From", 480, 120, 5055, 255);
  cmdFindSourceDBFile_ = button("cmdFindSourceDBFile", "Find DB File", 5400, 360, 1095, 255);
  cmboAccountTarget_ = combo("cmboAccountTarget", 480, 2160, 5055, 315);
  QLabel* label4 = label("Label4", "Account to Import To", 480, 1920, 5055, 255);
  cmboImportUser_ = combo("cmboImportUser", 480, 2760, 5055, 315);
  QLabel* label5 = label("Label5", "Import As User", 480, 2520, 5055, 255);
  cmdImport_ = button("cmdImport", "Go Ahead and Import", 2520, 3120, 1215, 615);
  // Beside "Go Ahead and Import", in the free space between the user list and the progress line.
  cmdCheck_ = button("cmdCheck", "Check First", 3855, 3120, 1215, 615);
  cmdCheck_->setToolTip("See what the import would do, without writing anything");
  cmdFindTargetFile_ = button("cmdFindTargetFile", "Find DB File", 5400, 960, 1095, 255);
  targetDBFileName_ = text_box("targetDBFileName", 480, 960, 4935, 285);
  QLabel* label6 = label("Label6", "Database File to Import To", 480, 720, 5055, 255);
  chkTargetUpdate_ = new WrappingCheckBox("Check For Updates", this);
  place(chkTargetUpdate_, "chkTargetUpdate", 5640, 2160, 1215, 375);
  chkTargetUpdate_->setChecked(false);
  chkTargetUpdate_->setToolTip("Set if Transfering into an account already set up");

  // Under the progress line: how far the whole run has gone, and in its text which step is under way and how
  // far that step has gone.
  progress_bar_ = new QProgressBar(this);
  place(progress_bar_, "runProgress", 480, 4440, 4935, 240);
  progress_bar_->setRange(0, 1);
  progress_bar_->reset();
  progress_bar_->setTextVisible(true);

  // Labels lie beneath the controls they overlap, as "Progress Information" does the progress line.
  for (QLabel* l : {label1, label2, label3, label4, label5, label6}) l->lower();

  const std::vector<QWidget*> tab_order = {
      cmboAccountSource_, Mess1_,     impDBFileName_, cmdFindSourceDBFile_, cmboAccountTarget_,
      cmboImportUser_,    cmdImport_, cmdCheck_,      cmdFindTargetFile_,   targetDBFileName_,
      chkTargetUpdate_};
  for (std::size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
  cmboAccountSource_->setFocus();

  setFixedSize(Pixels(kClientWidth, dpi_x), Pixels(kClientHeight, dpi_y));
  if (on != nullptr)
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), on->availableGeometry()));

  connect(cmdFindSourceDBFile_, &QPushButton::clicked, this, [this] { FindSourceDBFile(); });
  connect(cmdFindTargetFile_, &QPushButton::clicked, this, [this] { FindTargetFile(); });
  connect(cmdImport_, &QPushButton::clicked, this, [this] { GoAheadAndImport(); });
  connect(cmdCheck_, &QPushButton::clicked, this, [this] { CheckFirst(); });
}

void FrmMervane::Load() {
  std::optional<std::string> folder = services_.program_folder;
  if (!folder) {
    // Without the program's folder there is no complain.INI to read; none of its values is needed to import.
    Result<std::string> program = config::ProgramFolder();
    if (program.ok()) folder = *program;
  }
  if (folder) {
    program_folder_ = *folder;
    config::IniSettings ini = config::ReadINI(
        *services_.run.fs, config::IniFolder(*services_.run.fs, *folder, services_.system_ini_folder));
    kept_ = {ini.workingPath, ini.privatePath, ini.importPath, ini.exportPath, ini.parametersPath};
  }
  ShowMessage(kLoadWarning, context::MessageStyle::kExclamation);
}

void FrmMervane::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run works on the open databases and shows its progress here: the window stays until it ends, and
    // closes then if the operator chose to stop.
    event->ignore();
    if (AskToStop()) close_after_run_ = true;
    return;
  }
  if (opened_.gDBOpen) {
    Status closed = opened_.Close();  // source first, then target
    if (!closed.ok()) ShowMessage(closed.message(), context::MessageStyle::kStop);
  }
  event->accept();
}

void FrmMervane::keyPressEvent(QKeyEvent* event) {
  if (running_ && event->key() == Qt::Key_Escape) {
    (void)AskToStop();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool FrmMervane::AskToStop() {
  // Asked from the run's own event handling (a progress call), so the run waits for the answer.
  if (stop_requested_ || asking_to_stop_) return stop_requested_;
  asking_to_stop_ = true;
  stop_requested_ = services_.messages->Show(this, checking_ ? kStopCheckQuestion : kStopQuestion,
                                             context::MessageStyle::kYesNo);
  asking_to_stop_ = false;
  return stop_requested_;
}

std::optional<std::string> FrmMervane::ChooseDatabaseFile(const std::string& start_folder) {
  OpenFileRequest request{kDialogTitle, DialogFolder(start_folder), DatabaseFilters()};
  return services_.dialog->ChooseFile(this, request);
}

void FrmMervane::FindSourceDBFile() {
  std::optional<std::string> path = ChooseDatabaseFile(source_start_folder_);
  if (!path) return;  // a cancel leaves the earlier choice as it was
  impDBFileName_->setText(QString::fromStdString(*path));
  impFilePath_ = FolderOf(*path);
  source_start_folder_ = impFilePath_;
  services_.settings->setSourceStartFolder(impFilePath_);
  // The folder is only a convenience for the next pick: a settings file that cannot be written costs no more.
  (void)services_.settings->Sync();
}

void FrmMervane::FindTargetFile() {
  std::optional<std::string> path = ChooseDatabaseFile(target_start_folder_);
  if (!path) return;  // a cancel leaves the earlier choice and the open databases as they were
  targetDBFileName_->setText(QString::fromStdString(*path));
  targetFilePath_ = FolderOf(*path);
  target_start_folder_ = targetFilePath_;
  services_.settings->setTargetStartFolder(targetFilePath_);
  (void)services_.settings->Sync();
  OpenDatabasesAndFillLists();
}

void FrmMervane::OpenDatabasesAndFillLists() {
  // Both files as their text boxes name them now, typed or picked.
  const std::string source = impDBFileName_->text().toStdString();
  const std::string target = targetDBFileName_->text().toStdString();
  Status opened;
  {
    WaitCursor wait;
    opened = services_.open_databases(
        *services_.run.fs, source, target,
        ConnectFromSettings(*services_.run.fs, *services_.settings, program_folder_), &opened_);
  }
  if (!opened.ok()) {
    // Nothing is open any more, so the lists offer nothing either, and the progress of an earlier run is
    // over.
    for (QComboBox* box : {cmboAccountSource_, cmboAccountTarget_, cmboImportUser_}) box->clear();
    ClearProgress();
    ShowMessage(opened.message(), context::MessageStyle::kStop);
    return;
  }
  impFilePath_ = FolderOf(source);
  targetFilePath_ = FolderOf(target);

  db::PickList list;
  Status filled = db::GetSourceAccounts(*opened_.dbSource, &list);
  FillList(cmboAccountSource_, filled, list);
  filled = db::GetTargetAccounts(*opened_.dbTarget, &list);
  FillList(cmboAccountTarget_, filled, list);
  filled = db::GetTargetUser(*opened_.dbTarget, &list);
  FillList(cmboImportUser_, filled, list);
}

void FrmMervane::FillList(QComboBox* box, Status filled, const db::PickList& list) {
  box->clear();
  for (const std::string& entry : list.entries) box->addItem(QString::fromStdString(entry));
  box->setCurrentIndex(list.selected);
  box->setEditText(QString::fromStdString(list.text));
  if (!filled.ok()) ShowMessage(filled.message(), context::MessageStyle::kStop);
}

void FrmMervane::GoAheadAndImport() {
  // The run tells the operator its outcome in its own messages.
  (void)AsTheRun([this] { (void)run::cmdImport(opened_, *this, services_.run); });
}

void FrmMervane::CheckFirst() {
  std::optional<Result<run::CheckResult>> checked;
  checking_ = true;
  const bool ended = AsTheRun([&] { checked = run::CheckImport(opened_, *this, services_.run); });
  checking_ = false;
  if (!ended) return;
  // Nothing was done: the window no longer shows the check's progress as if a run had gone through.
  ClearProgress();
  if (!checked->ok()) {
    ShowMessage(checked->status().message(), context::MessageStyle::kStop);
    return;
  }
  services_.check_results->Show(this, **checked);
}

bool FrmMervane::AsTheRun(const std::function<void()>& work) {
  if (running_) return false;
  running_ = true;
  stop_requested_ = false;
  close_after_run_ = false;
  step_index_ = 1;
  step_count_ = 1;
  QWidget* had_focus = focusWidget();
  // The progress line only shows the run: it takes no typing, and not the focus the disabled controls give
  // up, which would select its text.
  const bool progress_read_only = Mess1_->isReadOnly();
  const Qt::FocusPolicy progress_focus = Mess1_->focusPolicy();
  Mess1_->setReadOnly(true);
  Mess1_->setFocusPolicy(Qt::NoFocus);
  if (had_focus != nullptr) had_focus->clearFocus();
  SetInputEnabled(false);
  events_clock_.invalidate();

  work();

  SetInputEnabled(true);
  Mess1_->setFocusPolicy(progress_focus);
  Mess1_->setReadOnly(progress_read_only);
  running_ = false;
  if (had_focus != nullptr && had_focus->isEnabled()) had_focus->setFocus();
  // The run has ended and its databases are idle: the close the operator confirmed goes ahead.
  if (close_after_run_) {
    close();
    return false;
  }
  return true;
}

void FrmMervane::SetInputEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           cmboAccountSource_, impDBFileName_, cmdFindSourceDBFile_, cmboAccountTarget_, cmboImportUser_,
           cmdImport_, cmdCheck_, cmdFindTargetFile_, targetDBFileName_, chkTargetUpdate_}) {
    control->setEnabled(enabled);
  }
}

void FrmMervane::ClearProgress() {
  Mess1_->clear();
  step_index_ = step_count_ = 1;
  step_caption_.clear();
  progress_bar_->setRange(0, 1);
  progress_bar_->reset();  // no text while the value is below the range
}

void FrmMervane::ShowRunProgress(double step_fraction, const QString& text) {
  const double overall = (step_index_ - 1 + step_fraction) / step_count_;
  progress_bar_->setRange(0, kRunProgressSteps);
  progress_bar_->setValue(qRound(overall * kRunProgressSteps));
  progress_bar_->setFormat(text);
}

void FrmMervane::ShowMessage(const std::string& text, context::MessageStyle style) {
  (void)services_.messages->Show(this, text, style);
}

bool FrmMervane::KeepResponsive() {
  if (events_clock_.isValid() && !events_clock_.hasExpired(kEventIntervalMs)) return false;
  events_clock_.start();
  QCoreApplication::processEvents();
  return true;
}

bool FrmMervane::Confirm(const std::string& text) {
  return services_.messages->Show(this, text, context::MessageStyle::kYesNo);
}

void FrmMervane::Message(const std::string& text, context::MessageStyle style) { ShowMessage(text, style); }

void FrmMervane::Closing(const std::string& text, context::MessageStyle style,
                         const context::RunReport& report) {
  std::string informative = report.cause;
  if (!report.audit_path.empty())
    informative += (informative.empty() ? "" : "\n\n") + std::string("Audit file: ") + report.audit_path;
  const std::string details = report.steps.empty() ? std::string() : context::SummaryText(report.steps);
  (void)services_.messages->ShowWithDetails(this, text, style, informative, details);
}

void FrmMervane::Progress(const std::string& text, bool repaint) {
  Mess1_->setText(QString::fromStdString(text));
  // A repaint per row would cost more than the row: the line is painted at the pace events are handled.
  if (KeepResponsive() && repaint) Mess1_->repaint();
}

void FrmMervane::StepStarted(int index, int count, const std::string&) {
  // The steps before this one are done; this one has done nothing yet.
  step_count_ = std::max(count, 1);
  step_index_ = std::clamp(index, 1, step_count_);
  step_caption_ = QStringLiteral("Step %1 of %2").arg(index).arg(count);
  ShowRunProgress(0.0, step_caption_);
  KeepResponsive();
}

void FrmMervane::RowProgress(long done, long total) {
  if (total > 0) {
    const long rows = std::clamp(done, 0L, total);
    const int percent = static_cast<int>(static_cast<qint64>(rows) * 100 / total);
    ShowRunProgress(static_cast<double>(rows) / static_cast<double>(total),
                    step_caption_ + QStringLiteral(": %1 %").arg(percent));
  } else {
    // A step without rows to count is done when the next one starts.
    ShowRunProgress(0.0, step_caption_);
  }
  KeepResponsive();
}

std::string FrmMervane::SourceAccount() { return Text(cmboAccountSource_); }
std::string FrmMervane::TargetAccount() { return Text(cmboAccountTarget_); }
std::string FrmMervane::ImportUser() { return Text(cmboImportUser_); }
bool FrmMervane::CheckForUpdates() { return chkTargetUpdate_->isChecked(); }
bool FrmMervane::StopRequested() { return stop_requested_; }

}  // namespace cimport::app

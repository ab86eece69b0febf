#include "app/import_form.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app/connect_from_settings.h"
#include "config/ini_reader.h"
#include "context/run_context.h"
#include "util/path.h"

namespace cimport::app {
namespace {

constexpr char kLoadWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";
constexpr char kDialogTitle[] = "Find Database";
constexpr char kStopQuestion[] = "Stop the import?";
constexpr char kStopCheckQuestion[] = "Stop the check?";
// How a run the operator stopped ends; its box then says what became of the target.
constexpr char kStoppedEnding[] = "Import Stopped by the Operator";

// How often a run lets the window handle its events: about twenty times a second.
constexpr std::chrono::milliseconds kEventInterval{50};

// The progress bar's steps over the whole run.
constexpr int kRunProgressSteps = 1000;

// The controls that take the operator's input; none does during a run.
constexpr Control kInputs[] = {
    Control::cmboAccountSource, Control::impDBFileName,     Control::cmdFindSourceDBFile,
    Control::cmboAccountTarget, Control::cmboImportUser,    Control::cmdImport,
    Control::cmdCheck,          Control::cmdFindTargetFile, Control::targetDBFileName,
    Control::chkTargetUpdate};

const std::vector<std::string>& DatabaseFilters() {
  static const std::vector<std::string> filters = {"DB Files (*.MDB)",
                                                   "SQLite Files (*.db *.sqlite *.sqlite3)", "All Files (*)"};
  return filters;
}

// Shows that the program is busy on every way out of a wait.
class BusyWhile {
 public:
  explicit BusyWhile(FormView& view) : view_(view) { view_.ShowBusy(true); }
  ~BusyWhile() { view_.ShowBusy(false); }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;

 private:
  FormView& view_;
};

// A run's progress text as a check shows it: the check only looks at what each row would do.
std::string CheckingText(const std::string& text) {
  constexpr std::string_view kTransfering = "Transfering ";
  if (text.rfind(kTransfering, 0) == 0) return "Checking " + text.substr(kTransfering.size());
  if (text.rfind("Checking", 0) == 0) return text;
  return "Checking: " + text;
}

// A path as one argument of a command typed at a prompt.
std::string Argument(const std::string& path) {
  return path.find_first_of(" \t'&()") == std::string::npos ? path : "\"" + path + "\"";
}

// What a stopped run leaves: the rows it wrote stay, and the backup made before it undoes them.
std::string StoppedNote(const context::RunReport& report, const std::string& backup) {
  if (report.steps.empty() && report.audit_path.empty()) return "The import stopped before writing anything.";
  std::string note = "The rows written so far stay in the target database.";
  if (!backup.empty()) {
    note += "\n\nBackup of the target made before the import: " + backup +
            "\nTo undo the import: complaint-import --undo " + Argument(backup);
  }
  return note;
}

}  // namespace

bool ListOffers(const std::string& entry, const std::string& typed) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&](char a, char b) {
    return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
  };
  return std::search(entry.begin(), entry.end(), typed.begin(), typed.end(), same) != entry.end();
}

std::vector<std::string> OfferedEntries(const std::vector<std::string>& entries, const std::string& typed) {
  std::vector<std::string> offered;
  for (const std::string& entry : entries) {
    if (ListOffers(entry, typed)) offered.push_back(entry);
  }
  return offered;
}

ImportForm::ImportForm(FormView& view, const FormServices& services) : view_(view), services_(services) {
  source_start_folder_ =
      services_.start_folder.empty() ? services_.settings->sourceStartFolder() : services_.start_folder;
  target_start_folder_ =
      services_.start_folder.empty() ? services_.settings->targetStartFolder() : services_.start_folder;
}

ImportForm::~ImportForm() = default;

void ImportForm::Load() {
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
  view_.Message(kLoadWarning, context::MessageStyle::kExclamation);
}

void ImportForm::Clicked(Control control) {
  switch (control) {
    case Control::cmdFindSourceDBFile:
      FindSourceDBFile();
      break;
    case Control::cmdFindTargetFile:
      FindTargetFile();
      break;
    case Control::cmdImport:
      GoAheadAndImport();
      break;
    case Control::cmdCheck:
      CheckFirst();
      break;
    default:
      break;  // the check box and the lists are read when a step needs them
  }
}

bool ImportForm::CloseRequested() {
  if (running_) {
    // The run works on the open databases and shows its progress here: the window stays until it ends, and
    // closes then if the operator chose to stop.
    if (AskToStop()) close_after_run_ = true;
    return false;
  }
  if (opened_.gDBOpen) {
    Status closed = opened_.Close();  // source first, then target
    if (!closed.ok()) view_.Message(closed.message(), context::MessageStyle::kStop);
  }
  return true;
}

bool ImportForm::EscapePressed() {
  if (!running_) return false;
  (void)AskToStop();
  return true;
}

bool ImportForm::AskToStop() {
  // Asked from the run's own event handling (a progress call), so the run waits for the answer.
  if (stop_requested_ || asking_to_stop_) return stop_requested_;
  asking_to_stop_ = true;
  // No on Return: a stray Return after Esc or a close must not stop a run half way.
  stop_requested_ = view_.Ask(checking_ ? kStopCheckQuestion : kStopQuestion, DefaultAnswer::kNo);
  asking_to_stop_ = false;
  return stop_requested_;
}

std::optional<std::string> ImportForm::ChooseDatabaseFile(const std::string& start_folder) {
  return view_.ChooseFile(OpenFileRequest{kDialogTitle, start_folder, DatabaseFilters()});
}

void ImportForm::FindSourceDBFile() {
  std::optional<std::string> path = ChooseDatabaseFile(source_start_folder_);
  if (!path) return;  // a cancel leaves the earlier choice as it was
  // A new pick starts afresh: what an earlier run or check showed is over.
  ClearProgress();
  view_.SetText(Control::impDBFileName, *path);
  impFilePath_ = FolderOf(*path);
  source_start_folder_ = impFilePath_;
  services_.settings->setSourceStartFolder(impFilePath_);
  // The folder is only a convenience for the next pick: a settings file that cannot be written costs no more.
  (void)services_.settings->Sync();
}

void ImportForm::FindTargetFile() {
  std::optional<std::string> path = ChooseDatabaseFile(target_start_folder_);
  if (!path) return;  // a cancel leaves the earlier choice and the open databases as they were
  ClearProgress();
  view_.SetText(Control::targetDBFileName, *path);
  targetFilePath_ = FolderOf(*path);
  target_start_folder_ = targetFilePath_;
  services_.settings->setTargetStartFolder(targetFilePath_);
  (void)services_.settings->Sync();
  OpenDatabasesAndFillLists();
}

void ImportForm::OpenDatabasesAndFillLists() {
  // Both files as their text boxes name them now, typed or picked.
  const std::string source = view_.Text(Control::impDBFileName);
  const std::string target = view_.Text(Control::targetDBFileName);
  Status opened;
  {
    BusyWhile busy(view_);
    opened = services_.open_databases(
        *services_.run.fs, source, target,
        ConnectFromSettings(*services_.run.fs, *services_.settings, program_folder_), &opened_);
  }
  if (!opened.ok()) {
    // Nothing is open any more, so the lists offer nothing either, and the progress of an earlier run is
    // over.
    for (Control list : {Control::cmboAccountSource, Control::cmboAccountTarget, Control::cmboImportUser})
      view_.SetList(list, {}, -1);
    ClearProgress();
    view_.Message(opened.message(), context::MessageStyle::kStop);
    return;
  }
  impFilePath_ = FolderOf(source);
  targetFilePath_ = FolderOf(target);

  db::PickList list;
  Status filled = db::GetSourceAccounts(*opened_.dbSource, &list);
  FillList(Control::cmboAccountSource, filled, list);
  filled = db::GetTargetAccounts(*opened_.dbTarget, &list);
  FillList(Control::cmboAccountTarget, filled, list);
  filled = db::GetTargetUser(*opened_.dbTarget, &list);
  FillList(Control::cmboImportUser, filled, list);
}

void ImportForm::FillList(Control list, Status filled, const db::PickList& entries) {
  view_.SetList(list, entries.entries, entries.selected);
  view_.SetText(list, entries.text);
  if (!filled.ok()) view_.Message(filled.message(), context::MessageStyle::kStop);
}

void ImportForm::GoAheadAndImport() {
  // The run tells the operator its outcome in its own messages.
  (void)AsTheRun([this] { (void)run::cmdImport(opened_, *this, services_.run); });
}

void ImportForm::CheckFirst() {
  std::optional<Result<run::CheckResult>> checked;
  checking_ = true;
  const bool ended = AsTheRun([&] { checked = run::CheckImport(opened_, *this, services_.run); });
  checking_ = false;
  if (!ended) return;
  // Nothing was done: the window no longer shows the check's progress as if a run had gone through.
  ClearProgress();
  if (!checked->ok()) {
    view_.Message(checked->status().message(), context::MessageStyle::kStop);
    return;
  }
  view_.ShowCheck(**checked);
}

bool ImportForm::AsTheRun(const std::function<void()>& work) {
  if (running_) return false;
  running_ = true;
  stop_requested_ = false;
  close_after_run_ = false;
  step_index_ = 1;
  step_count_ = 1;
  view_.EnterRun();
  SetInputEnabled(false);
  events_handled_.reset();

  work();

  SetInputEnabled(true);
  running_ = false;
  view_.LeaveRun();
  // The run has ended and its databases are idle: the close the operator confirmed goes ahead.
  if (close_after_run_) {
    view_.Close();
    return false;
  }
  return true;
}

void ImportForm::SetInputEnabled(bool enabled) {
  for (Control control : kInputs) view_.Enable(control, enabled);
}

void ImportForm::ClearProgress() {
  view_.SetText(Control::Mess1, "");
  step_index_ = step_count_ = 1;
  step_caption_.clear();
  view_.ClearProgressBar();
}

void ImportForm::ShowRunProgress(double step_fraction) {
  const double overall = std::clamp((step_index_ - 1 + step_fraction) / step_count_, 0.0, 1.0);
  // The fill rounded to the nearest step, halves up; the percentage whole only once the run is.
  const int percent = static_cast<int>(overall * 100 + 1e-9);
  view_.SetProgressBar(static_cast<int>(overall * kRunProgressSteps + 0.5), kRunProgressSteps,
                       std::to_string(percent) + " % (" + step_caption_ + ")");
}

bool ImportForm::KeepResponsive() {
  const std::chrono::steady_clock::time_point now = services_.now();
  if (events_handled_ && now - *events_handled_ <= kEventInterval) return false;
  events_handled_ = now;
  view_.LetEventsThrough();
  return true;
}

bool ImportForm::Confirm(const std::string& text) { return view_.Ask(text, DefaultAnswer::kYes); }

void ImportForm::Message(const std::string& text, context::MessageStyle style) { view_.Message(text, style); }

void ImportForm::Closing(const std::string& text, context::MessageStyle style,
                         const context::RunReport& report) {
  std::string informative = report.cause;
  if (text == kStoppedEnding && !checking_)
    informative += (informative.empty() ? "" : "\n\n") + StoppedNote(report, opened_.backupFile);
  if (!report.audit_path.empty())
    informative += (informative.empty() ? "" : "\n\n") + std::string("Audit file: ") + report.audit_path;
  const std::string details = report.steps.empty() ? std::string() : context::SummaryText(report.steps);
  view_.MessageWithDetails(text, style, informative, details);
}

void ImportForm::Progress(const std::string& text, bool repaint) {
  view_.SetText(Control::Mess1, checking_ ? CheckingText(text) : text);
  // A repaint per row would cost more than the row: the line is painted at the pace events are handled.
  if (KeepResponsive() && repaint) view_.Repaint(Control::Mess1);
}

void ImportForm::StepStarted(int index, int count, const std::string& name) {
  // The steps before this one are done; this one has done nothing yet.
  step_count_ = std::max(count, 1);
  step_index_ = std::clamp(index, 1, step_count_);
  step_caption_ = "Step " + std::to_string(index) + " of " + std::to_string(count);
  if (!name.empty()) step_caption_ += ": " + name;
  ShowRunProgress(0.0);
  KeepResponsive();
}

void ImportForm::RowProgress(long done, long total) {
  if (total > 0) {
    const long rows = std::clamp(done, 0L, total);
    ShowRunProgress(static_cast<double>(rows) / static_cast<double>(total));
  } else {
    // A step without rows to count is done when the next one starts.
    ShowRunProgress(0.0);
  }
  KeepResponsive();
}

std::string ImportForm::SourceAccount() { return view_.Text(Control::cmboAccountSource); }
std::string ImportForm::TargetAccount() { return view_.Text(Control::cmboAccountTarget); }
std::string ImportForm::ImportUser() { return view_.Text(Control::cmboImportUser); }
bool ImportForm::CheckForUpdates() { return view_.Checked(Control::chkTargetUpdate); }
bool ImportForm::StopRequested() { return stop_requested_; }

}  // namespace cimport::app

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/form_view.h"
#include "config/settings.h"
#include "context/operator.h"
#include "db/pick_lists.h"
#include "run/driver.h"
#include "run/opening.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::app {

// Backs the target up and opens both databases at a target pick, as run::OpenDB does; tests substitute an
// opening whose databases they can observe.
using DatabaseOpener = std::function<Status(FileSystem& fs, const std::string& impDBFileName,
                                            const std::string& targetDBFileName,
                                            const db::ConnectOptions& connect, run::OpenedPair* state)>;

// What the form uses from outside. Nothing here is owned; every pointer must be set and outlive the form.
struct FormServices {
  // The connect string, and the dialogs' start folders, which the form updates after every pick.
  config::Settings* settings = nullptr;
  // For runs; `run.fs` also reads complain.INI and is handed to the opening.
  run::RunServices run;
  DatabaseOpener open_databases = [](FileSystem& fs, const std::string& source, const std::string& target,
                                     const db::ConnectOptions& connect, run::OpenedPair* state) {
    return run::OpenDB(fs, source, target, connect, state);
  };
  // The program's folder, where complain.INI and the letter-case module are looked for first; unset means
  // the folder of the running program.
  std::optional<std::string> program_folder;
  // Where complain.INI is read from when the program's folder holds none (config::IniFolder); empty for none.
  std::string system_ini_folder;
  // When not empty, both dialogs start in this folder until a file is picked, whatever the settings hold.
  std::string start_folder;
  // A steady clock, by which a run paces how often it lets the window handle its events.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The values of complain.INI that the window keeps for as long as it lives.
struct KeptIniValues {
  std::string workingPath, privatePath, importPath, exportPath, parametersPath;
};

// Whether a pick list offers `entry` for what the operator has typed into it: the typed text anywhere in the
// entry, in any letter case, so that one of hundreds of accounts is found by any part of its name. Typing
// only narrows what the list offers; what was typed stays the list's text until an entry is picked.
bool ListOffers(const std::string& entry, const std::string& typed);
// The entries of a pick list that it offers for `typed` (ListOffers), in the list's order: what a view that
// filters the list itself shows under the typed text.
std::vector<std::string> OfferedEntries(const std::vector<std::string>& entries, const std::string& typed);

// The import window's behaviour, whichever toolkit shows it: the operator names the two database files,
// picks the accounts and the user, and starts runs and pre-flight checks. The form is the operator of every
// run and check it starts, and keeps the window's state: the open databases, the two folders, the values of
// complain.INI, whether a run is under way.
//
// A view (FormView) shows the controls, hands the operator's actions to the form (Load, Clicked,
// CloseRequested, EscapePressed) and does what the form tells it. The form only wires the controls to the
// opening, the pick lists and the driver; it holds no query and no transfer logic. Everything runs on the
// view's thread.
class ImportForm final : public context::Operator {
 public:
  // Neither calls the view nor reads anything until Load.
  ImportForm(FormView& view, const FormServices& services);
  ~ImportForm() override;

  ImportForm(const ImportForm&) = delete;
  ImportForm& operator=(const ImportForm&) = delete;

  // The window loads, once, before it is first shown: complain.INI is read, then the warning about other
  // users is shown.
  void Load();
  // A click on a button (or its key); a click on any other control does nothing.
  void Clicked(Control control);
  // The operator closes the window; true when it is to close now, its databases closed (source first, then
  // target). During a run it stays open: the form asks whether to stop the run, and after Yes closes the
  // window (FormView::Close) once the run has ended.
  bool CloseRequested();
  // Esc was pressed; true when the form took it: during a run it asks whether to stop the run.
  bool EscapePressed();

  // True once a target pick has opened both databases, until the window closes them.
  bool gDBOpen() const { return opened_.gDBOpen; }
  // The folders of the source and the target database files, ending in a separator: those of the files the
  // dialogs picked, and after a target pick those of the databases then opened.
  const std::string& impFilePath() const { return impFilePath_; }
  const std::string& targetFilePath() const { return targetFilePath_; }
  const KeptIniValues& keptIniValues() const { return kept_; }
  // True while a run or a check is under way; the inputs then take no input and the window stays open. After
  // a Yes to the stop question the run stops at the next row.
  bool running() const { return running_; }

  // context::Operator: message boxes through the view, progress into Mess1 and the progress bar, the
  // operator's choices read from the controls.
  bool Confirm(const std::string& text) override;
  void Message(const std::string& text, context::MessageStyle style) override;
  // The run's last box: its text, with the cause of a failure and the audit file under it, and a completed
  // run's counts as its details.
  void Closing(const std::string& text, context::MessageStyle style,
               const context::RunReport& report) override;
  // The progress line shows `text`; during a check it says "Checking" where the run says what it transfers.
  void Progress(const std::string& text, bool repaint) override;
  void StepStarted(int index, int count, const std::string& name) override;
  void RowProgress(long done, long total) override;
  std::string SourceAccount() override;
  std::string TargetAccount() override;
  std::string ImportUser() override;
  bool CheckForUpdates() override;
  // True once the operator has answered Yes to "Stop the import?" during the run under way.
  bool StopRequested() override;

 private:
  void FindSourceDBFile();
  void FindTargetFile();
  void OpenDatabasesAndFillLists();
  void GoAheadAndImport();
  // Runs the import on working copies with the current choices and shows what it found; writes nothing.
  void CheckFirst();
  // Runs `work` as the window's run: no input meanwhile, the progress line only shows, and a close confirmed
  // meanwhile is dealt with afterwards. False when a run was under way already, or when a close was confirmed
  // and the window has closed.
  bool AsTheRun(const std::function<void()>& work);

  // The path the operator chose in the dialog, or nullopt after a cancel.
  std::optional<std::string> ChooseDatabaseFile(const std::string& start_folder);
  void FillList(Control list, Status filled, const db::PickList& entries);
  void SetInputEnabled(bool enabled);
  // Empties the progress line and the progress bar.
  void ClearProgress();
  // Shows the whole run's progress in the bar, this step being `step_fraction` done: the fill and the
  // percentage on it the whole run's, the step under way named beside it.
  void ShowRunProgress(double step_fraction);
  // Asks whether to stop the run under way, unless a stop is already asked for; true when the run is to stop.
  bool AskToStop();
  // Lets the view handle its events (repaints, a move, a close or Esc) during a run, at most about twenty
  // times a second; true when it did.
  bool KeepResponsive();

  FormView& view_;
  FormServices services_;
  run::OpenedPair opened_;
  std::string impFilePath_, targetFilePath_;
  std::string source_start_folder_, target_start_folder_;
  KeptIniValues kept_;
  std::string program_folder_;  // where complain.INI and the letter-case module are; empty when unknown
  bool running_ = false;
  bool checking_ = false;         // the run under way is a check
  bool stop_requested_ = false;   // for the run under way
  bool close_after_run_ = false;  // a close was confirmed during the run
  bool asking_to_stop_ = false;   // the question is on the screen
  // When the run under way last let the view handle its events; none yet.
  std::optional<std::chrono::steady_clock::time_point> events_handled_;
  // The step under way (from 1) and the run's number of steps, from the last StepStarted.
  int step_index_ = 1, step_count_ = 1;
  std::string step_caption_;
};

}  // namespace cimport::app

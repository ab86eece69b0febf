// The import window's form without a toolkit: a view that records what the form asked of it and answers as
// scripted, the sample databases, and an opening whose databases record their closing.

#include "app/import_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/form_layout.h"
#include "config/settings.h"
#include "context/run_report.h"
#include "db/engine.h"
#include "db/pick_lists.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "sample/sample_generator.h"
#include "testing/forwarding_database.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/path.h"

namespace cimport::app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Load's message is compared with this text whole, after "message 48 " in the log, so a change of
// a single character on either side fails the test.
constexpr char kWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";

// The ten controls a run or a check has to disable and give back. Mess1 and runProgress are left
// out because they go on showing progress meanwhile. The test compares them as a set, so the order
// here does not matter.
constexpr Control kInputs[] = {
    Control::cmboAccountSource, Control::impDBFileName,     Control::cmdFindSourceDBFile,
    Control::cmboAccountTarget, Control::cmboImportUser,    Control::cmdImport,
    Control::cmdCheck,          Control::cmdFindTargetFile, Control::targetDBFileName,
    Control::chkTargetUpdate};

// Turns the name into a std::string so that it can be joined with + to the literals of the log
// entries.
std::string Name(Control c) { return ControlName(c); }

// Holds the controls' texts, entries, ticks and enabled states as a window would, and records every call the
// form makes, in order, into the shared log: "text Mess1=...", "list cmboImportUser 3 picked 0", "enable
// cmdImport off", "bar 250/1000 Step 2 of 4", "bar clear", "enter run", "leave run", "repaint Mess1",
// "events", "busy on", "message 48 ...", "details 16 text | informative | details", "ask (Yes) ...",
// "choose", "check ...", "close". Questions take the scripted answers, No once they run out; the dialog hands
// back the scripted files, a cancel once they run out.
class FakeView final : public FormView {
 public:
  // The log is kept by reference and has to outlive the view. The three lists start with "Combo1"
  // written straight into `texts`, not through SetText, so that building the view leaves the log
  // empty, which the load test checks.
  explicit FakeView(std::vector<std::string>* log) : log_(*log) {
    for (Control list : {Control::cmboAccountSource, Control::cmboAccountTarget, Control::cmboImportUser})
      texts[list] = "Combo1";
  }

  // Not owned. MakeForm points it at the newest form, and Close goes through it without a null
  // check, so it has to be set before anything can close the window.
  ImportForm* form = nullptr;  // what a close of the window asks, as the operator's close does
  // Tests write here directly to stand for the operator's typing, which leaves no log entry; what
  // the form itself writes comes through SetText and is logged.
  std::map<Control, std::string> texts;
  std::map<Control, std::vector<std::string>> entries;
  std::map<Control, int> picked;
  bool ticked = false;
  std::set<Control> disabled;
  // Taken from the front, one for each question. A test that expects an import to run has to put
  // two Yes answers first, for its two confirmations.
  std::deque<bool> answers;
  // An entry of nullopt is a scripted cancel, and an empty queue gives the same result, so a test
  // needs to script a cancel only where it wants to be explicit or to place one before a file.
  std::deque<std::optional<std::string>> files;
  std::vector<OpenFileRequest> requests;
  std::vector<run::CheckResult> checks;
  int progress_value = 0, progress_maximum = 1;
  std::string progress_text;
  // The operator's actions while the form lets the events through, and at each question.
  std::function<void()> on_events;
  std::function<void(const std::string&)> on_ask;
  std::optional<bool> close_accepted;  // what the form answered to the last Close

  // Reading a control that has no text yet adds an empty one to the map, so an unset box reads as
  // "" and not as an error.
  std::string Text(Control control) override { return texts[control]; }
  void SetText(Control control, const std::string& text) override {
    texts[control] = text;
    log_.push_back("text " + Name(control) + "=" + text);
  }
  // Leaves `texts` alone, so the form has to set a list's text with a SetText of its own. That is
  // why a filled list appears in the expected logs as a "list" entry followed by a "text" entry.
  void SetList(Control control, const std::vector<std::string>& list, int selected) override {
    entries[control] = list;
    picked[control] = selected;
    log_.push_back("list " + Name(control) + " " + std::to_string(list.size()) + " picked " +
                   std::to_string(selected));
  }
  bool Checked(Control control) override { return control == Control::chkTargetUpdate && ticked; }
  // Logs the call even when the state does not change, so counting the "enable" entries also
  // catches a control switched twice, which `disabled` alone would hide.
  void Enable(Control control, bool enabled) override {
    if (enabled) {
      disabled.erase(control);
    } else {
      disabled.insert(control);
    }
    log_.push_back("enable " + Name(control) + (enabled ? " on" : " off"));
  }
  void SetProgressBar(int value, int maximum, const std::string& text) override {
    progress_value = value;
    progress_maximum = maximum;
    progress_text = text;
    log_.push_back("bar " + std::to_string(value) + "/" + std::to_string(maximum) + " " + text);
  }
  // Leaves `progress_maximum` at its last value; an empty `progress_text` is what the tests take
  // as a cleared bar.
  void ClearProgressBar() override {
    progress_value = 0;
    progress_text.clear();
    log_.push_back("bar clear");
  }
  void EnterRun() override { log_.push_back("enter run"); }
  void LeaveRun() override { log_.push_back("leave run"); }
  void Repaint(Control control) override { log_.push_back("repaint " + Name(control)); }
  // Logs before running the operator's action, so whatever that action makes the form do stands
  // after "events" in the log.
  void LetEventsThrough() override {
    log_.push_back("events");
    if (on_events) on_events();
  }
  void ShowBusy(bool busy) override { log_.push_back(busy ? "busy on" : "busy off"); }
  void Message(const std::string& text, context::MessageStyle style) override {
    log_.push_back("message " + std::to_string(static_cast<int>(style)) + " " + text);
  }
  void MessageWithDetails(const std::string& text, context::MessageStyle style,
                          const std::string& informative, const std::string& details) override {
    log_.push_back("details " + std::to_string(static_cast<int>(style)) + " " + text + " | " + informative +
                   " | " + details);
  }
  // The question is logged first, then `on_ask` runs, and only then is an answer taken, so an
  // action in `on_ask` can still change the answer about to be given.
  bool Ask(const std::string& question, DefaultAnswer default_answer) override {
    log_.push_back(std::string("ask ") + (default_answer == DefaultAnswer::kYes ? "(Yes) " : "(No) ") +
                   question);
    if (on_ask) on_ask(question);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // The request is kept even when the dialog is cancelled, so a test can check the start folder of
  // a dialog that picked nothing.
  std::optional<std::string> ChooseFile(const OpenFileRequest& request) override {
    log_.push_back("choose");
    requests.push_back(request);
    if (files.empty()) return std::nullopt;
    std::optional<std::string> file = files.front();
    files.pop_front();
    return file;
  }
  void ShowCheck(const run::CheckResult& result) override {
    log_.push_back("check " + result.message);
    checks.push_back(result);
  }
  // Asks the form at once, inside the call, as a real window would on closing. "close" is logged
  // first, so the closing of the databases that CloseRequested brings about follows it in the log.
  void Close() override {
    log_.push_back("close");
    close_accepted = form->CloseRequested();
  }

 private:
  std::vector<std::string>& log_;
};

// The host's file system, recording which files are read whole into the shared log.
class RecordingFileSystem final : public FileSystemWrapper {
 public:
  // Passes what it does not override on to the host's file system, so the tests work on real files
  // below the fixture's temporary folder.
  explicit RecordingFileSystem(std::vector<std::string>* log)
      : FileSystemWrapper(*DefaultFileSystem()), log_(*log) {}
  bool refuse_scratch_folders = false;  // as on a full disk

  // The refusal is checked at each call, so a test can let one check go through and make the next
  // one on the same form fail.
  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    if (refuse_scratch_folders) return Status::IOError("No space left on device");
    return base().NewScratchFolder();
  }
  // Logged before the read, so an attempt that fails leaves an entry too.
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    log_.push_back("read " + path);
    return base().ReadFile(path, max_bytes, out);
  }

 private:
  std::vector<std::string>& log_;
};

// A database that records its closing into the shared log.
class ObservedDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  ObservedDatabase(std::unique_ptr<db::Database> inner, std::string role, std::vector<std::string>* log)
      : ForwardingDatabase(std::move(inner)), role_(std::move(role)), log_(*log) {}
  // Forwards each call but logs the first alone, so a second close of the same database adds no
  // entry and the expected logs can name each database once.
  Status Close() override {
    if (!closed_) log_.push_back("close " + role_);
    closed_ = true;
    return ForwardingDatabase::Close();
  }

 private:
  std::string role_;
  std::vector<std::string>& log_;
  bool closed_ = false;
};

// Gives each test a form wired to the fake view, the real settings and the real opening code. The
// view, the file system and the databases all write to one log, so a test can compare the order of
// events across them. The usual path is MakeSample, then Ready, or Loaded with PickBoth, then a
// click, then checks with Logged and Where. MakeSample has to come before anything that picks the
// sample files, and a form has to be destroyed before the fixture whose members it refers to.
class ImportFormTest : public ::testing::Test {
 protected:
  ImportFormTest()
      : store_(config::OpenIniFile(*DefaultFileSystem(), dir_.File("settings.ini"), 1 << 20).value()) {}

  // A form on the fake view, not yet loaded.
  std::unique_ptr<ImportForm> MakeForm(const std::string& start_folder = "") {
    FormServices services;
    services.settings = &settings_;
    services.run = {&fs_, &clock_, &format_};
    services.program_folder = dir_.path();
    services.start_folder = start_folder;
    // Moves the clock first and returns the new time, so two readings in a row differ by `tick_`.
    // With `tick_` at zero the clock stands still and a test sets `now_` itself.
    services.now = [this] { return now_ += tick_; };
    services.open_databases = [this](FileSystem& fs, const std::string& source, const std::string& target,
                                     const db::ConnectOptions& connect, run::OpenedPair* state) {
      // Logged before the attempt, so an opening that fails is in the log as well, between "busy
      // on" and "busy off".
      log_.push_back("open " + source + " | " + target);
      Status s = run::OpenDB(fs, source, target, connect, state);
      if (s.ok()) {
        // Done only after a successful opening, when there are databases to wrap. Both are
        // replaced by observed ones under the role the pair hands over, which gives the "close
        // source" and "close target" entries.
        state->WrapDatabases(
            [this](std::unique_ptr<db::Database> db, const char* role) -> std::unique_ptr<db::Database> {
              return std::make_unique<ObservedDatabase>(std::move(db), role, &log_);
            });
      }
      return s;
    };
    auto form = std::make_unique<ImportForm>(view_, services);
    // Has to follow every new form, or the view's Close would ask the form before it, which may be
    // gone.
    view_.form = form.get();
    return form;
  }

  // A loaded form, the log emptied.
  std::unique_ptr<ImportForm> Loaded(const std::string& start_folder = "") {
    auto form = MakeForm(start_folder);
    form->Load();
    // Drops the settings read and the warning that Load logs, so a test's expected log starts with
    // its own first action.
    log_.clear();
    return form;
  }

  void MakeSample() {
    sample::SampleOptions options;
    options.out_folder = dir_.File("sample");
    // The import test counts on this number when it looks for "ComplaintRecord: 6 rows added" in
    // the closing box.
    options.complaints = 6;
    Status made = sample::GenerateSampleDatabases(fs_, options, &sample_);
    // A failure here ends this function but not the test that called it, which goes on with
    // whatever `sample_` then holds.
    ASSERT_TRUE(made.ok()) << made.message();
  }

  // Picks the sample source and then the sample target through the dialog.
  void PickBoth(ImportForm& form) {
    // Replaces whatever was still scripted. The source comes first because the target pick is what
    // opens both databases, and it takes the source from its box.
    view_.files = {sample_.source_path, sample_.target_path};
    form.Clicked(Control::cmdFindSourceDBFile);
    form.Clicked(Control::cmdFindTargetFile);
    ASSERT_TRUE(form.gDBOpen()) << ::testing::PrintToString(log_);
  }

  // A loaded form with both sample databases open, the sample's main account to import into `target`; the
  // log emptied.
  std::unique_ptr<ImportForm> Ready(const std::string& target) {
    auto form = Loaded();
    PickBoth(*form);
    // Set after the picks, because the opening fills the lists and overwrites their texts; set any
    // earlier, these choices would be lost.
    view_.texts[Control::cmboAccountSource] = sample_.main_account;
    view_.texts[Control::cmboAccountTarget] = target;
    log_.clear();
    return form;
  }

  // The entries of the log that start with `prefix`, in order.
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> found;
    // rfind with position 0 can match only at the start, so "enable " finds the "enable" entries
    // but no message that merely contains the word.
    for (const std::string& e : log_)
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
  }
  // Where `entry` first stands in the log; the log's size when it is not there.
  std::size_t Where(const std::string& entry) const {
    // A missing entry counts as later than those present. EXPECT_LT(Where(a), Where(b)) therefore
    // fails when a was not logged, but holds when only b was not.
    return static_cast<std::size_t>(std::find(log_.begin(), log_.end(), entry) - log_.begin());
  }

  // The order of these members matters: the constructor opens the settings store in `dir_`,
  // `settings_` takes its pointer from `store_`, and `fs_` and `view_` keep references to `log_`.
  // Each has to be declared after what it uses, which also makes it go first at the end.
  testing::TempDir dir_;
  std::vector<std::string> log_;
  RecordingFileSystem fs_{&log_};
  testing::FixedClock clock_;
  testing::FixedFormat format_;
  std::unique_ptr<config::SettingsStore> store_;
  config::Settings settings_{store_.get()};
  FakeView view_{&log_};
  // The form's steady clock: each reading moves it on by `tick_`, a second unless a test says otherwise, so
  // that every progress call lets the events through.
  std::chrono::steady_clock::time_point now_{};
  // Well above the pause of 50 ms the form keeps between two passes of events, so by default no
  // pass is skipped and the tests that act through `on_events` get their turn.
  std::chrono::steady_clock::duration tick_ = std::chrono::seconds(1);
  sample::SampleResult sample_;
};

// The table every view lays the window out from: each of the form's controls once, under its own name, the
// focusable ones in tab order, all of them inside the client area.
TEST(FormLayoutTest, NamesEachControlOnceInTabOrderInsideTheClientArea) {
  const std::vector<ControlLayout>& controls = FormControls();
  std::map<Control, int> named;
  std::vector<std::string> tab_order;
  // Gathers two things on the way: how often each control is named, and the names of the focusable
  // ones in table order, which is taken as the tab order.
  for (const ControlLayout& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.left, 0);
    EXPECT_GE(c.top, 0);
    EXPECT_LE(c.left + c.width, kFormClientWidth);
    EXPECT_LE(c.top + c.height, kFormClientHeight);
    // Checked in both directions: a label that has a control fails, and so does any other kind
    // that lacks one.
    EXPECT_EQ(c.control.has_value(), c.kind != ControlKind::kLabel)
        << "the form names every control but the labels";
    if (!c.control) continue;
    ++named[*c.control];
    EXPECT_STREQ(ControlName(*c.control), c.name);
    // The progress bar takes no focus and is left out of the order. Mess1 stays in, although it
    // only shows the progress line.
    if (c.kind != ControlKind::kProgressBar) tab_order.push_back(c.name);
  }
  // Walks the enum by number, so it relies on the controls being numbered from 0 without gaps and
  // on runProgress being the last. A control added after runProgress would not be looked for here.
  for (int i = 0; i <= static_cast<int>(Control::runProgress); ++i)
    EXPECT_EQ(named[static_cast<Control>(i)], 1) << ControlName(static_cast<Control>(i));
  EXPECT_THAT(tab_order, ElementsAre("cmboAccountSource", "Mess1", "impDBFileName", "cmdFindSourceDBFile",
                                     "cmboAccountTarget", "cmboImportUser", "cmdImport", "cmdCheck",
                                     "cmdFindTargetFile", "targetDBFileName", "chkTargetUpdate"));
  EXPECT_STREQ(kFormCaption, "Complaint Account Data Import Utility");
}

TEST(ListOffersTest, AnEntryIsOfferedForAnyPartOfItInAnyLetterCase) {
  struct Case {
    const char* entry;
    const char* typed;
    bool offered;
  };
  // The typed text is matched as one piece, spaces and punctuation included: "0042 w" runs across
  // the space in "ACME-0042 Widgets", while "00420" breaks at its last digit. Typing nothing
  // offers the entry, and typing more than the entry holds does not. In the accented case only the
  // plain letter B differs in case.
  const Case kCases[] = {
      {"O'Brien's Bakery", "", true},
      {"O'Brien's Bakery", "O'Brien", true},
      {"O'Brien's Bakery", "bakery", true},
      {"O'Brien's Bakery", "BRIEN'S B", true},
      {"O'Brien's Bakery", "bakers", false},
      {"O'Brien's Bakery", "O'Brien's Bakery!", false},
      {"ACME-0042 Widgets", "0042 w", true},
      {"ACME-0042 Widgets", "00420", false},
      {"", "a", false},
      {"Crème Brûlée", "brûlée", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.typed);
    EXPECT_EQ(ListOffers(c.entry, c.typed), c.offered);
  }
}

// What a view that filters its list itself shows: the entries offered, in the list's order.
TEST(ListOffersTest, TheEntriesOfferedKeepTheListsOrder) {
  const std::vector<std::string> entries = {"Zeta Traders", "acme foods", "Harbour Fish Co", "ACME GARDENS"};
  struct Case {
    const char* typed;
    std::vector<std::string> offered;
  };
  // "a" stands somewhere in all four entries, so the whole list comes back unsorted. "h c" matches
  // across the gap in "Fish Co". "acme fish" finds nothing, since its two words stand in different
  // entries and are not looked for one by one.
  const Case kCases[] = {
      {"", entries},
      {"Acme", {"acme foods", "ACME GARDENS"}},
      {"a", {"Zeta Traders", "acme foods", "Harbour Fish Co", "ACME GARDENS"}},
      {"h c", {"Harbour Fish Co"}},
      {"acme fish", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(OfferedEntries(entries, c.typed), c.offered);
  }
}

TEST_F(ImportFormTest, LoadReadsTheSettingsFileThenShowsTheWarning) {
  // Written into the folder MakeForm gives as the program's, before Load runs. The spaces around
  // the equals sign and the CRLF line ends are there to show that the kept value is just the path.
  testing::WriteFile(dir_.File("complain.INI"), "[Paths]\r\nPRIVATE = p:\\private\\\r\n");
  auto form = MakeForm();
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // log. The same holds for the other checks of this form below.
  EXPECT_TRUE(log_.empty()) << "the form touches nothing before the window loads: " << log_.front();
  form->Load();
  // Compares the whole log, so it also shows that the file is read before the warning appears and
  // that loading does nothing else the view or the file system would record.
  EXPECT_EQ(log_, (std::vector<std::string>{"read " + dir_.File("complain.INI"),
                                            std::string("message 48 ") + kWarning}));
  EXPECT_EQ(form->keptIniValues().privatePath, "p:\\private\\");
  EXPECT_FALSE(form->gDBOpen());
  EXPECT_FALSE(form->running());
}

TEST_F(ImportFormTest, EachButtonDoesItsOwnThingAndTheOtherControlsNothing) {
  struct Case {
    Control control;
    // How the dialogs, the runs and the boxes the click led to begin, in order; without databases, the
    // dialogs cancelled.
    std::vector<std::string> starts;
  };
  // Without databases both run buttons still enter the run and then report the refusal, the import
  // in its closing box and the check in its result window, so neither click ends silently.
  const std::vector<Case> kCases = {
      {Control::cmdFindSourceDBFile, {"choose"}},
      {Control::cmdFindTargetFile, {"choose"}},
      {Control::cmdImport, {"enter run", "details 16 Cannot start the import: no databases are open"}},
      {Control::cmdCheck, {"enter run", "check Cannot start the import: no databases are open"}},
      {Control::cmboAccountSource, {}},
      {Control::Mess1, {}},
      {Control::impDBFileName, {}},
      {Control::cmboAccountTarget, {}},
      {Control::cmboImportUser, {}},
      {Control::targetDBFileName, {}},
      {Control::chkTargetUpdate, {}},
      {Control::runProgress, {}},
  };
  auto form = Loaded();
  for (const Case& c : kCases) {
    SCOPED_TRACE(Name(c.control));
    log_.clear();
    form->Clicked(c.control);
    std::vector<std::string> shown;
    for (const std::string& e : log_) {
      // No two of these beginnings fit the same entry, so an entry is kept at most once. Entries
      // such as "enable" or "text" are passed over, because the table lists only what opens a
      // dialog, a run or a box.
      for (const char* kind : {"choose", "enter run", "details ", "check ", "message ", "ask "}) {
        if (e.rfind(kind, 0) == 0) shown.push_back(e);
      }
    }
    ASSERT_EQ(shown.size(), c.starts.size()) << ::testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_THAT(shown[i], StartsWith(c.starts[i]));
    // For the controls that do nothing the filter is not enough: the log has to be empty, so even
    // a repaint or a changed text would fail.
    if (c.starts.empty()) {
      EXPECT_TRUE(log_.empty()) << log_.front();
    }
  }
  EXPECT_FALSE(form->gDBOpen());
}

TEST_F(ImportFormTest, NoControlIsDisabledBeforeOrAfterThePicksAndEveryInputIsDuringARunOrACheck) {
  MakeSample();
  auto form = Loaded();
  EXPECT_TRUE(view_.disabled.empty()) << "after the load";
  // The files are scripted one at a time here, not through PickBoth, so the controls can be
  // checked between the two picks.
  view_.files = {sample_.source_path};
  form->Clicked(Control::cmdFindSourceDBFile);
  EXPECT_TRUE(view_.disabled.empty()) << "after the source pick";
  view_.files = {sample_.target_path};
  form->Clicked(Control::cmdFindTargetFile);
  ASSERT_TRUE(form->gDBOpen());
  EXPECT_TRUE(view_.disabled.empty()) << "after the target pick";
  EXPECT_TRUE(Logged("enable ").empty()) << "the picks enable and disable nothing";

  const std::set<Control> kAllInputs(std::begin(kInputs), std::end(kInputs));
  int run = 0;
  for (Control button : {Control::cmdImport, Control::cmdCheck}) {
    SCOPED_TRACE(Name(button));
    view_.texts[Control::cmboAccountSource] = sample_.main_account;
    view_.texts[Control::cmboAccountTarget] = "Busy " + std::to_string(++run);
    // Filled at the first pass of events in the run and then left alone, so it holds the state
    // from the middle of the run. It stays empty if no events were let through, which the test
    // reports as a failure.
    std::optional<std::set<Control>> during;
    bool running = false;
    view_.on_events = [&] {
      if (during) return;
      during = view_.disabled;
      running = form->running();
    };
    // Both are used up by the import's confirmations. The check asks none, so in its round they
    // are left in the queue.
    view_.answers = {true, true};
    log_.clear();
    form->Clicked(button);
    // The function refers to locals of this round, so it has to be dropped before they go out of
    // scope.
    view_.on_events = nullptr;

    ASSERT_TRUE(during.has_value()) << "the run let no events through";
    EXPECT_TRUE(running);
    EXPECT_EQ(*during, kAllInputs) << "every input but none of the progress line and bar";
    EXPECT_TRUE(view_.disabled.empty()) << "afterwards";
    EXPECT_FALSE(form->running());
    // The view is told of the run before the inputs go and after they are back.
    const std::vector<std::string> off = Logged("enable cmboAccountSource off");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_LT(Where("enter run"), Where("enable cmboAccountSource off"));
    EXPECT_LT(Where("enable chkTargetUpdate on"), Where("leave run"));
    // Ten inputs, each switched off once and on once, make 20 entries. More would mean that a
    // control was switched twice, fewer that one was missed.
    EXPECT_EQ(Logged("enable ").size(), 2 * kAllInputs.size());
  }
}

TEST_F(ImportFormTest, PickingTheSourceSetsItsPathAndFolderAndRemembersTheFolder) {
  // In the last two paths the folder's name contains the file's name, so cutting at the first
  // "main.mdb" would leave "/" or "D:\". The folder has to end at the last separator, slash or
  // backslash, and it keeps that separator.
  const std::pair<std::string, std::string> kPaths[] = {
      {"/data/main.mdb", "/data/"},
      {"/main.mdb files/main.mdb", "/main.mdb files/"},
      {"D:\\main.mdb files\\main.mdb", "D:\\main.mdb files\\"},
  };
  auto form = Loaded();
  std::string expected_start = settings_.sourceStartFolder();  // the settings' own at first
  const std::string target_start = settings_.targetStartFolder();
  for (const auto& [path, folder] : kPaths) {
    SCOPED_TRACE(path);
    log_.clear();
    view_.files = {path};
    form->Clicked(Control::cmdFindSourceDBFile);
    const OpenFileRequest& asked = view_.requests.back();
    EXPECT_EQ(asked.title, "Find Database");
    EXPECT_EQ(asked.start_folder, expected_start);
    EXPECT_THAT(asked.filters,
                ElementsAre("DB Files (*.MDB)", "SQLite Files (*.db *.sqlite *.sqlite3)", "All Files (*)"));
    // The old progress goes before the new path is shown, and there is no "open" entry: picking a
    // source by itself opens nothing.
    EXPECT_EQ(log_,
              (std::vector<std::string>{"choose", "text Mess1=", "bar clear", "text impDBFileName=" + path}));
    EXPECT_EQ(form->impFilePath(), folder);
    EXPECT_EQ(settings_.sourceStartFolder(), folder);
    // The folder just picked has to be where the next round's dialog starts, so the rounds depend
    // on their order.
    expected_start = folder;
  }
  EXPECT_FALSE(form->gDBOpen());
  EXPECT_TRUE(form->targetFilePath().empty());
  EXPECT_EQ(settings_.targetStartFolder(), target_start);
}

TEST_F(ImportFormTest, TheDialogsStartInTheRememberedFoldersOrTheGivenOneUntilAFileIsPicked) {
  struct Case {
    const char* given;
    const char* source_start;
    const char* target_start;
  };
  const Case kCases[] = {
      {"", "/remembered/source/", "/remembered/target/"},
      {"/given", "/given", "/given"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.given);
    // Set anew in each round, because the pick at the end of the round before has stored
    // "/picked/here/" as the source's folder.
    settings_.setSourceStartFolder("/remembered/source/");
    settings_.setTargetStartFolder("/remembered/target/");
    view_.requests.clear();
    auto form = Loaded(c.given);
    form->Clicked(Control::cmdFindSourceDBFile);  // cancelled
    form->Clicked(Control::cmdFindTargetFile);    // cancelled
    // One file for two clicks: the third dialog picks it and the fourth is cancelled. The fourth
    // is needed only to show where a dialog starts after a pick, which is in the picked folder
    // even when a start folder was given.
    view_.files = {"/picked/here/complain.mdb"};
    form->Clicked(Control::cmdFindSourceDBFile);
    form->Clicked(Control::cmdFindSourceDBFile);
    ASSERT_EQ(view_.requests.size(), 4u);
    EXPECT_EQ(view_.requests[0].start_folder, c.source_start);
    EXPECT_EQ(view_.requests[1].start_folder, c.target_start);
    EXPECT_EQ(view_.requests[2].start_folder, c.source_start);
    EXPECT_EQ(view_.requests[3].start_folder, "/picked/here/");
  }
}

TEST_F(ImportFormTest, ACancelInEitherDialogChangesNothing) {
  MakeSample();
  auto form = Loaded();
  PickBoth(*form);
  view_.texts[Control::cmboAccountSource] = "typed account";
  for (Control button : {Control::cmdFindSourceDBFile, Control::cmdFindTargetFile}) {
    SCOPED_TRACE(Name(button));
    log_.clear();
    view_.files = {std::nullopt};
    form->Clicked(button);
    EXPECT_EQ(log_, std::vector<std::string>{"choose"});
    EXPECT_EQ(form->impFilePath(), FolderOf(sample_.source_path));
    EXPECT_EQ(form->targetFilePath(), FolderOf(sample_.target_path));
    EXPECT_TRUE(form->gDBOpen());
  }
  // Each opening of the target makes the next numbered backup, and PickBoth has made ".001". A
  // ".002" would show that a cancelled dialog had opened the databases again.
  EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.target_path + ".002"));
}

TEST_F(ImportFormTest, PickingTheTargetOpensBothAsTheirBoxesNameThemAndFillsTheThreeLists) {
  MakeSample();
  auto form = Loaded();
  const std::string source_start = settings_.sourceStartFolder();
  // The source as typed into its box, not picked: its folder comes with the opening.
  view_.texts[Control::impDBFileName] = sample_.source_path;
  view_.files = {sample_.target_path};
  form->Clicked(Control::cmdFindTargetFile);
  ASSERT_TRUE(form->gDBOpen()) << ::testing::PrintToString(log_);
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_path + ".001"));
  EXPECT_EQ(form->impFilePath(), FolderOf(sample_.source_path));
  EXPECT_EQ(form->targetFilePath(), FolderOf(sample_.target_path));
  EXPECT_EQ(settings_.targetStartFolder(), FolderOf(sample_.target_path));
  EXPECT_EQ(settings_.sourceStartFolder(), source_start) << "only a dialog's pick is remembered";

  // What the pick lists read from the same databases, opened apart from the form.
  auto expected = [&](const std::string& path, Status (*fill)(db::Database&, db::PickList*)) {
    // EXPECT is used instead of ASSERT because this function returns a list, and ASSERT can stand
    // only in one that returns nothing.
    auto db = db::OpenDatabase(fs_, path, false, true, settings_.ConnectString());
    EXPECT_TRUE(db.ok()) << db.status().message();
    db::PickList list;
    EXPECT_TRUE(fill(**db, &list).ok());
    (void)(*db)->Close();
    return list;
  };
  const db::PickList sources = expected(sample_.source_path, db::GetSourceAccounts);
  const db::PickList targets = expected(sample_.target_path, db::GetTargetAccounts);
  const db::PickList users = expected(sample_.target_path, db::GetTargetUser);
  // Guards against a comparison of two empty lists, which would pass without showing that anything
  // had been filled.
  ASSERT_FALSE(sources.entries.empty());
  ASSERT_FALSE(users.entries.empty());
  auto filled = [](Control c, const db::PickList& list) {
    return std::vector<std::string>{"list " + Name(c) + " " + std::to_string(list.entries.size()) +
                                        " picked " + std::to_string(list.selected),
                                    "text " + Name(c) + "=" + list.text};
  };
  // The order is part of what is tested: the old progress goes first, the box gets its path before
  // the opening reads it, the busy sign surrounds the opening alone, and the lists are filled
  // after it.
  std::vector<std::string> want = {"choose",    "text Mess1=",
                                   "bar clear", "text targetDBFileName=" + sample_.target_path,
                                   "busy on",   "open " + sample_.source_path + " | " + sample_.target_path,
                                   "busy off"};
  // The first element spells out its type so that the other two can be plain braces. The pairs
  // refer to the three lists above and copy none of them.
  for (const auto& [c, list] : {std::pair<Control, const db::PickList&>{Control::cmboAccountSource, sources},
                                {Control::cmboAccountTarget, targets},
                                {Control::cmboImportUser, users}}) {
    for (const std::string& e : filled(c, list)) want.push_back(e);
    EXPECT_EQ(view_.entries[c], list.entries) << Name(c);
  }
  std::vector<std::string> got = log_;
  // Which files the opening reads is not this test's concern, so those entries are taken out of a
  // copy; the log itself stays whole for the checks below.
  std::erase_if(got, [](const std::string& e) { return e.rfind("read ", 0) == 0; });
  EXPECT_EQ(got, want);
  EXPECT_EQ(view_.texts[Control::cmboAccountTarget], "!!New Account!!");

  // A second pick makes the next backup and fills the lists afresh, losing what was typed.
  view_.texts[Control::cmboAccountSource] = "typed";
  view_.files = {sample_.target_path};
  form->Clicked(Control::cmdFindTargetFile);
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_path + ".002"));
  EXPECT_EQ(view_.texts[Control::cmboAccountSource], sources.text);
  // The log has not been cleared since the load, so this covers both picks.
  EXPECT_TRUE(Logged("message ").empty()) << Logged("message ").front();
}

TEST_F(ImportFormTest, AFailedOpeningEmptiesTheListsAndTheProgressAndSaysWhy) {
  MakeSample();
  auto form = Loaded();
  // What an earlier run left in the progress line and the bar.
  form->Progress("Importing complaint 3", true);
  // With the row call after it this puts the bar at 600 of 1000: two steps of four done and 2/5 of
  // the third, (2 + 0.4) / 4. The point is that there is something to clear.
  form->StepStarted(3, 4, "Complaints");
  form->RowProgress(2, 5);
  ASSERT_FALSE(view_.progress_text.empty());
  log_.clear();
  // No source picked yet: the opening has no source to open.
  view_.files = {sample_.target_path};
  form->Clicked(Control::cmdFindTargetFile);
  EXPECT_FALSE(form->gDBOpen());
  std::vector<std::string> after(log_.begin() + static_cast<long>(Where("busy off")) + 1, log_.end());
  // Three emptied lists, the two parts of the progress and the message make six. The message is
  // last, so the window is already tidy while the operator reads it.
  ASSERT_EQ(after.size(), 6u) << ::testing::PrintToString(log_);
  EXPECT_THAT(std::vector<std::string>(after.begin(), after.begin() + 5),
              ElementsAre("list cmboAccountSource 0 picked -1", "list cmboAccountTarget 0 picked -1",
                          "list cmboImportUser 0 picked -1", "text Mess1=", "bar clear"));
  EXPECT_THAT(after.back(), StartsWith("message 16 "));
  EXPECT_THAT(after.back(), HasSubstr("source"));
  EXPECT_TRUE(view_.disabled.empty());

  // The next pick, with a source, goes through as if nothing had happened.
  PickBoth(*form);
  // The log still holds the failed opening, so the one message is the earlier one and the second
  // attempt added none.
  EXPECT_EQ(Logged("message ").size(), 1u);
}

TEST_F(ImportFormTest, ClosingClosesNothingBeforeATargetPickAndTheSourceThenTheTargetAfterOne) {
  {
    auto form = Loaded();
    EXPECT_TRUE(form->CloseRequested());
    EXPECT_TRUE(log_.empty()) << log_.front();
  }
  MakeSample();
  auto form = Loaded();
  PickBoth(*form);
  // PickBoth logs a good deal; without this the comparison with the two closings below would fail.
  log_.clear();
  EXPECT_TRUE(form->CloseRequested());
  EXPECT_EQ(log_, (std::vector<std::string>{"close source", "close target"}));
  EXPECT_FALSE(form->gDBOpen());
}

TEST_F(ImportFormTest, EscOutsideARunIsLeftToTheView) {
  auto form = Loaded();
  // False means that the form did not use the key, so the view is free to give it its own meaning.
  // During a run the answer is true, as the test of closes and Esc shows.
  EXPECT_FALSE(form->EscapePressed());
  EXPECT_TRUE(log_.empty()) << log_.front();
}

TEST_F(ImportFormTest, TheOperatorsChoicesAreReadFromTheControlsAsTheyStandNow) {
  auto form = Loaded();
  // Loading leaves the lists' texts alone, so the view's starting text is still there. The later
  // changes are seen without any call to the form, which shows that it keeps no copy.
  EXPECT_EQ(form->SourceAccount(), "Combo1");
  view_.texts[Control::cmboAccountSource] = "O'Brien's";
  view_.texts[Control::cmboAccountTarget] = "!!New Account!!";
  view_.texts[Control::cmboImportUser] = "ADMIN";
  EXPECT_EQ(form->SourceAccount(), "O'Brien's");
  EXPECT_EQ(form->TargetAccount(), "!!New Account!!");
  EXPECT_EQ(form->ImportUser(), "ADMIN");
  EXPECT_FALSE(form->CheckForUpdates());
  view_.ticked = true;
  EXPECT_TRUE(form->CheckForUpdates());
}

TEST_F(ImportFormTest, AWholeImportRunsThroughTheForm) {
  MakeSample();
  auto form = Ready("O'Brien's Bakery (imported)");
  // One Yes for each of the two confirmations; with fewer, the next question would be answered No.
  view_.answers = {true, true};
  form->Clicked(Control::cmdImport);

  EXPECT_EQ(Logged("ask "),
            (std::vector<std::string>{"ask (Yes) Are you sure you wish to proceed?",
                                      "ask (Yes) Last chance, Are you sure you wish to proceed?"}));
  const std::vector<std::string> endings = Logged("details ");
  ASSERT_EQ(endings.size(), 1u);
  // FolderOf keeps the closing separator, so the file's name can be added directly. The audit file
  // lies beside the source, not the target.
  const std::string audit = FolderOf(sample_.source_path) + run::kAuditFileName;
  EXPECT_THAT(endings[0], StartsWith("details 16 Import Completed | Audit file: " + audit + " | "));
  EXPECT_THAT(endings[0], HasSubstr("ComplaintRecord: 6 rows added\n"));
  EXPECT_TRUE(Logged("message ").empty()) << Logged("message ").front();
  // The progress line shows each step as it begins, painted at once.
  const std::vector<std::string> lines = Logged("text Mess1=");
  EXPECT_THAT(lines, Contains("text Mess1=Opening Audit File"));
  EXPECT_THAT(lines, Contains("text Mess1=Starting on Complaints"));
  EXPECT_FALSE(Logged("repaint Mess1").empty());
  EXPECT_FALSE(Logged("text Mess1=Transfering ").empty()) << "a run says what it transfers";
  // The bar tells of the whole run, and of the last step beside it.
  int percent = -1, step = 0, steps = -1;
  // Three values have to be read. The text after the count of steps is left open, because the last
  // step's name is of no interest here.
  ASSERT_EQ(std::sscanf(view_.progress_text.c_str(), "%d %% (Step %d of %d", &percent, &step, &steps), 3)
      << view_.progress_text;
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(step, steps);
  EXPECT_EQ(view_.progress_maximum, 1000);
  EXPECT_FALSE(form->running());
  EXPECT_TRUE(form->gDBOpen()) << "the databases stay open for the next run";
  EXPECT_THAT(testing::ReadFile(audit), HasSubstr("Import Completed"));
}

TEST_F(ImportFormTest, ACloseOrEscDuringARunOrACheckAsksWhetherToStopIt) {
  struct Case {
    const char* what;
    bool check;     // else the import
    bool by_close;  // else Esc
    bool yes;
  };
  const Case kCases[] = {
      {"import, close, Yes: the run stops and the window closes after it", false, true, true},
      {"import, close, No: the run goes on", false, true, false},
      {"import, Esc, Yes: the run stops and the window stays", false, false, true},
      {"import, Esc, No: the run goes on", false, false, false},
      {"check, close, Yes: the check stops, the window closes without its result", true, true, true},
      {"check, Esc, No: the check goes on", true, false, false},
  };
  MakeSample();
  // Counts the openings as well as naming the targets: each case opens the same target afresh and
  // makes the next backup, so in case n the backup has the number n.
  int run = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto form = Ready("Stopped " + std::to_string(++run));
    // The operator acts once the complaints step has begun, twice: the second time asks nothing after a Yes.
    int acted = 0;
    std::vector<bool> taken;
    bool open_while_running = false;
    view_.on_events = [&] {
      const char* complaints = c.check ? "Checking Complaint" : "Transfering Complaint";
      // Waits for a line that begins with the words for a single complaint. "Checking: Starting on
      // Complaints" does not count, because of its colon, so the operator acts only when the step
      // is really at work.
      if (acted == 2 || view_.texts[Control::Mess1].rfind(complaints, 0) != 0) return;
      ++acted;
      taken.push_back(c.by_close ? form->CloseRequested() : form->EscapePressed());
      open_while_running = form->gDBOpen() && form->running();
    };
    // An import first uses up two Yes answers for its confirmations; the third is the case's own
    // answer to the stop question. The last No is for the second attempt and stays unused after a
    // Yes, when nothing more is asked.
    view_.answers = c.check ? std::deque<bool>{c.yes, false} : std::deque<bool>{true, true, c.yes, false};
    view_.close_accepted.reset();
    form->Clicked(c.check ? Control::cmdCheck : Control::cmdImport);
    view_.on_events = nullptr;

    // One action is enough after a Yes, since the run may end before the operator gets a second
    // turn. After a No the two expected questions below show that both took place.
    ASSERT_GE(acted, 1) << ::testing::PrintToString(Logged("text Mess1="));
    // A close is refused while the run is under way; Esc is the form's.
    for (bool t : taken) EXPECT_EQ(t, !c.by_close);
    EXPECT_TRUE(open_while_running) << "the databases stay open under the running step";
    // No is the default: a stray Return goes on with the run.
    const std::string question = c.check ? "ask (No) Stop the check?" : "ask (No) Stop the import?";
    std::vector<std::string> asked = Logged("ask ");
    if (!c.check) asked.erase(asked.begin(), asked.begin() + 2);  // the two confirmations
    if (c.yes) {
      EXPECT_EQ(asked, std::vector<std::string>{question}) << "once stopping, asked no more";
    } else {
      EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
    }
    EXPECT_FALSE(form->running());

    // The window goes only when the operator closed it and said Yes. Esc with Yes stops the run
    // but leaves the window and the databases open.
    const bool closes = c.by_close && c.yes;
    EXPECT_EQ(form->gDBOpen(), !closes);
    if (closes) {
      ASSERT_TRUE(view_.close_accepted.has_value()) << "the form closed the window after the run";
      EXPECT_TRUE(*view_.close_accepted);
      EXPECT_LT(Where("leave run"), Where("close"));
      // The view logs "close" and then asks the form, which closes the databases. No entry may
      // follow, so the window's closing is the last thing the run brings about.
      EXPECT_EQ(std::vector<std::string>(log_.end() - 3, log_.end()),
                (std::vector<std::string>{"close", "close source", "close target"}))
          << "closed once the run had ended";
    } else {
      EXPECT_FALSE(view_.close_accepted.has_value());
    }
    if (c.check) {
      // A check that ends with the window closing shows no result, as there is no window left to
      // show it in.
      EXPECT_EQ(view_.checks.size(), closes ? 0u : 1u);
      if (!view_.checks.empty()) {
        EXPECT_EQ(view_.checks.back().outcome, run::RunOutcome::kCompleted);
      }
      // The view lives through all the cases, so a result left here would be counted in the next
      // one.
      view_.checks.clear();
    } else {
      const std::string ending = c.yes ? "Import Stopped by the Operator" : "Import Completed";
      const std::vector<std::string> endings = Logged("details ");
      ASSERT_EQ(endings.size(), 1u);
      EXPECT_THAT(endings[0], StartsWith("details 16 " + ending + " | "));
      // The stopped box says what the target holds now and how to take it back; the audit line stays as it
      // was.
      const std::string backup = run::BackupFileName(sample_.target_path, run);
      const std::string note =
          "The rows written so far stay in the target database.\n\nBackup of the target "
          "made before the import: " +
          backup + "\nTo undo the import: complaint-import --undo " + backup;
      if (c.yes) {
        EXPECT_THAT(endings[0], HasSubstr(" | " + note + "\n\nAudit file: "));
        const std::string audit = testing::ReadFile(FolderOf(sample_.source_path) + run::kAuditFileName);
        EXPECT_THAT(audit, HasSubstr("Import Stopped by the Operator"));
        // The note on the kept rows belongs to the box alone. "stay" is a word of that note, so
        // finding it in the audit file would mean the note had been written there too.
        EXPECT_THAT(audit, ::testing::Not(HasSubstr("stay")));
      } else {
        EXPECT_THAT(endings[0], ::testing::Not(HasSubstr("undo")));
      }
    }
    log_.clear();
  }
}

TEST_F(ImportFormTest, ACheckShowsWhatItFoundAndLeavesNoProgressShowing) {
  MakeSample();
  auto form = Ready("Checked Bakery");
  // Taken after Ready, because opening the databases has already written a backup; from here on
  // the check must change nothing in the folder.
  const auto before = testing::Snapshot(dir_.path());
  form->Clicked(Control::cmdCheck);
  EXPECT_EQ(testing::Snapshot(dir_.path()), before) << "the check wrote to the databases or the folders";
  EXPECT_TRUE(Logged("ask ").empty()) << "a check asks no confirmation";
  EXPECT_TRUE(Logged("message ").empty()) << Logged("message ").front();
  ASSERT_EQ(view_.checks.size(), 1u);
  EXPECT_EQ(view_.checks[0].outcome, run::RunOutcome::kCompleted);
  EXPECT_FALSE(Logged("bar ").empty()) << "the check showed its progress";
  // The progress line says it is a check: "Checking" where a run says what it transfers.
  const std::vector<std::string> lines = Logged("text Mess1=");
  EXPECT_THAT(lines, Contains(StartsWith("text Mess1=Checking Complaint")));
  EXPECT_THAT(lines, Contains("text Mess1=Checking: Starting on Complaints"));
  for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("Transfering")));
  // After the run: the progress emptied, then the result shown.
  const std::vector<std::string> tail(log_.end() - 3, log_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"text Mess1=", "bar clear", "check Import Completed"}));
  // Holds only if "leave run" is in the log ahead of those three entries: a missing one would
  // count as the log's full size and fail.
  EXPECT_LT(Where("leave run"), log_.size() - 3);
  EXPECT_TRUE(view_.texts[Control::Mess1].empty());

  // A check that cannot be made is a stop message, with the progress emptied too.
  fs_.refuse_scratch_folders = true;
  log_.clear();
  form->Clicked(Control::cmdCheck);
  // Still the one result from the first check: the failed one adds none and gives its reason in a
  // message instead.
  EXPECT_EQ(view_.checks.size(), 1u);
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(log_[log_.size() - 3], "text Mess1=");
  EXPECT_EQ(log_[log_.size() - 2], "bar clear");
  EXPECT_THAT(log_.back(), StartsWith("message 16 "));
  EXPECT_THAT(log_.back(), HasSubstr("No space left on device"));
  EXPECT_TRUE(view_.disabled.empty());
}

TEST_F(ImportFormTest, TheProgressBarFillsWithTheWholeRunAndItsTextTellsTheStep) {
  enum Kind { kStep, kRows };
  struct Call {
    Kind kind;
    long a, b;  // the step's index and the run's count of steps, or the step's rows done and total
    int value;  // of 1000
    const char* text;
  };
  // The bar is 1000 * ((step - 1) + done / total) / steps. One row of 3 in step 3 of 4 gives (2 +
  // 1/3) / 4, so 583 and 58 %. The bar is rounded and the percentage cut off: 2999 rows of 3000 in
  // step 4 give 999.9, so the bar shows 1000 and the text 99 %. Counts outside the range are held
  // to it, so 5 rows of 3 count as 3 and -2 as none.
  const Call kCalls[] = {
      {kStep, 1, 4, 0, "0 % (Step 1 of 4: Complaints)"},
      {kRows, 0, 10, 0, "0 % (Step 1 of 4: Complaints)"},
      {kRows, 4, 10, 100, "10 % (Step 1 of 4: Complaints)"},
      {kRows, 10, 10, 250, "25 % (Step 1 of 4: Complaints)"},
      {kStep, 2, 4, 250, "25 % (Step 2 of 4: Complaints)"},
      {kRows, 0, 0, 250, "25 % (Step 2 of 4: Complaints)"},  // no rows to count
      {kStep, 3, 4, 500, "50 % (Step 3 of 4: Complaints)"},  // the step without rows is done
      {kRows, 1, 3, 583, "58 % (Step 3 of 4: Complaints)"},
      {kRows, 5, 3, 750, "75 % (Step 3 of 4: Complaints)"},   // more rows than counted
      {kRows, -2, 3, 500, "50 % (Step 3 of 4: Complaints)"},  // fewer than none
      {kStep, 4, 4, 750, "75 % (Step 4 of 4: Complaints)"},
      {kRows, 2, 2999, 750, "75 % (Step 4 of 4: Complaints)"},
      {kRows, 2999, 3000, 1000, "99 % (Step 4 of 4: Complaints)"},  // whole only once the run is
      {kRows, 3000, 3000, 1000, "100 % (Step 4 of 4: Complaints)"},
      {kStep, 7, 4, 750, "75 % (Step 7 of 4: Complaints)"},  // past the count: the bar stays at the last step
      {kStep, 1, 0, 0, "0 % (Step 1 of 0: Complaints)"},     // no count: one step
  };
  // One form goes through the whole table, and a row call counts within the step begun before it,
  // so the lines of the table cannot be reordered freely.
  auto form = Loaded();
  for (const Call& c : kCalls) {
    SCOPED_TRACE(::testing::Message() << (c.kind == kStep ? "step " : "rows ") << c.a << ", " << c.b);
    log_.clear();
    if (c.kind == kStep) {
      form->StepStarted(static_cast<int>(c.a), static_cast<int>(c.b), "Complaints");
    } else {
      form->RowProgress(c.a, c.b);
    }
    ASSERT_FALSE(log_.empty());
    // Only the first entry is compared, because the call may also let the events through after it
    // has set the bar.
    EXPECT_EQ(log_.front(), "bar " + std::to_string(c.value) + "/1000 " + c.text);
  }
}

TEST_F(ImportFormTest, EveryPickEmptiesTheProgressOfAnEarlierRunAndACancelLeavesIt) {
  MakeSample();
  struct Case {
    const char* what;
    Control button;
    std::optional<std::string> file;  // nullopt: cancelled
    bool cleared;
  };
  // Built after MakeSample, since it copies the sample's paths. The order matters too: the source
  // picked in the first case is the one the second case's opening needs.
  const std::vector<Case> kCases = {
      {"another source", Control::cmdFindSourceDBFile, sample_.source_path, true},
      {"another target", Control::cmdFindTargetFile, sample_.target_path, true},
      {"a cancelled source pick", Control::cmdFindSourceDBFile, std::nullopt, false},
      {"a cancelled target pick", Control::cmdFindTargetFile, std::nullopt, false},
  };
  auto form = Loaded();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // What an earlier run left showing.
    form->StepStarted(3, 4, "Notes");
    form->Progress("Transfering Notes Record: 12", true);
    view_.files = {c.file};
    form->Clicked(c.button);
    // Empty has to mean cleared, and not empty has to mean untouched, so one comparison serves
    // both the picks and the cancels.
    EXPECT_EQ(view_.texts[Control::Mess1].empty(), c.cleared) << view_.texts[Control::Mess1];
    EXPECT_EQ(view_.progress_text.empty(), c.cleared) << view_.progress_text;
  }
}

TEST_F(ImportFormTest, ARunLetsTheEventsThroughAtMostTwentyTimesASecondAndPaintsTheLineThen) {
  using std::chrono::milliseconds;
  struct Call {
    int at_ms;  // on the form's clock
    bool repaint;
    bool events;  // let through
  };
  // The pause is counted from the last pass let through, and has to be more than 50 ms. After the
  // pass at 0 the call at 50 is too early and the one at 51 goes through; 60 is then only 9 ms on,
  // while 200 is 149 ms on. The second call at 200 comes 0 ms later and gets nothing.
  const Call kCalls[] = {
      {0, true, true},      // the first always
      {30, true, false},    //
      {50, true, false},    // not yet more than the interval
      {51, false, true},    // no repaint asked for
      {60, true, false},    //
      {200, true, true},    //
      {200, false, false},  //
  };
  auto form = Loaded();
  // Stops the clock from moving at each reading, so the form sees exactly the times set below.
  tick_ = {};
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.at_ms);
    now_ = std::chrono::steady_clock::time_point{} + milliseconds(1000 + c.at_ms);
    log_.clear();
    form->Progress("Transfering Complaint 7", c.repaint);
    // The line's text is set at every call, whatever the pace. Only the events and the repaint are
    // held back, and the repaint comes after the events and only if it was asked for.
    std::vector<std::string> want = {"text Mess1=Transfering Complaint 7"};
    if (c.events) want.push_back("events");
    if (c.events && c.repaint) want.push_back("repaint Mess1");
    EXPECT_EQ(log_, want);
  }
  // The step and row calls keep to the same pace.
  now_ += milliseconds(10);
  log_.clear();
  form->StepStarted(2, 3, "Notes");
  form->RowProgress(1, 2);
  EXPECT_TRUE(Logged("events").empty());
  // The last pass was at 200 in the table's times. The two calls above came at 210, too early;
  // this makes it 310, which is 110 ms after that pass, so exactly one more is let through.
  now_ += milliseconds(100);
  form->RowProgress(2, 2);
  EXPECT_EQ(Logged("events").size(), 1u);
}

TEST_F(ImportFormTest, TheClosingBoxNamesTheCauseAndTheAuditFileAndHasTheCountsAsItsDetails) {
  context::StepCounts complaints;
  complaints.step = "ComplaintRecord";
  complaints.rows_added = 6;
  struct Case {
    const char* what;
    std::string cause, audit;
    std::vector<context::StepCounts> steps;
    std::string informative;
  };
  // The cause and the audit file are joined by an empty line only when both are there, so a box
  // with one of them begins and ends without blank lines. The counts go to the details and leave
  // the informative text as it was.
  const std::vector<Case> kCases = {
      {"nothing to add", "", "", {}, ""},
      {"a cause alone", "Error Occured: disk full", "", {}, "Error Occured: disk full"},
      {"the audit file alone", "", "/data/Import.Aud", {}, "Audit file: /data/Import.Aud"},
      {"both",
       "Error Occured: x",
       "/data/Import.Aud",
       {},
       "Error Occured: x\n\nAudit file: /data/Import.Aud"},
      {"the counts", "", "/data/Import.Aud", {complaints}, "Audit file: /data/Import.Aud"},
  };
  auto form = Loaded();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    context::RunReport report;
    report.cause = c.cause;
    report.audit_path = c.audit;
    report.steps = c.steps;
    log_.clear();
    form->Closing("Import Completed", context::MessageStyle::kStop, report);
    // Built with the same function the program uses, so this checks where the summary goes; the
    // wording is checked separately below, for the one case that has counts.
    const std::string details = c.steps.empty() ? "" : context::SummaryText(c.steps);
    EXPECT_EQ(log_,
              std::vector<std::string>{"details 16 Import Completed | " + c.informative + " | " + details});
    if (!c.steps.empty()) {
      EXPECT_THAT(details, HasSubstr("ComplaintRecord: 6 rows added"));
    }
  }
  // A run stopped before its audit file was open wrote nothing, and says so.
  log_.clear();
  // The report is empty, as in the first case of the table, but the ending differs: a completed
  // run then adds nothing, while a stopped one without an audit file gets the sentence below.
  form->Closing("Import Stopped by the Operator", context::MessageStyle::kStop, {});
  EXPECT_EQ(
      log_,
      std::vector<std::string>{
          "details 16 Import Stopped by the Operator | The import stopped before writing anything. | "});
}

}  // namespace
}  // namespace cimport::app

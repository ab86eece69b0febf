// The import window, offscreen: its controls, its load and closing, the two picks, a whole import and a
// pre-flight check, with scripted message boxes and file dialog, recorded check results, and databases whose
// opening and closing the tests observe.

#include <fnmatch.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_dialog.h"
#include "app/file_dialog.h"
#include "app/frm_mervane.h"
#include "app/message_service.h"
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

namespace cimport::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives the import window through its own widgets, offscreen by default, and checks what it
// shows, opens, closes and writes. A fixture gives the window scripted answers and a recording
// file system, and wraps the opened databases, so that whole-file reads, messages, openings and
// closings land in one event log whose order can be compared. A test queues its answers first,
// then presses a button, then reads the records; hooks on message boxes and file appends let it
// act in the middle of a run. Tests outside the fixture build the check dialog and the platform's
// message boxes directly and measure them against the screen.
constexpr char kWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";

// One message box as the tests compare it. The defaulted equality lets whole vectors of boxes be
// compared at once, so a box too many, too few, out of order or of the wrong style fails the same
// expectation.
struct Shown {
  std::string text;
  context::MessageStyle style;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Shown; without it a failed comparison would print the raw bytes of the struct. The style
// appears as its number.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << '"' << s.text << "\" style " << static_cast<int>(s.style);
}

// Records every box into the shared event log; Yes/No questions take the scripted answers, No once they run
// out.
class ScriptedMessages final : public MessageService {
 public:
  // Keeps the pointer and does not own the log, so the vector must outlive this object. The
  // fixture sees to that by declaring its log before its messages.
  explicit ScriptedMessages(std::vector<std::string>* events) : events_(events) {}
  // Stores the two extra texts and then goes through Show, so a box with details also appears in
  // `shown`, in the event log and at the hook. The sizes of `informative` and `details` therefore
  // count the detailed boxes alone, while `shown` counts both kinds.
  bool ShowWithDetails(QWidget* parent, const std::string& text, context::MessageStyle style,
                       const std::string& informative, const std::string& details) override {
    // The parameters have the same names as the members, so `this->` is needed to reach the
    // vectors.
    this->informative.push_back(informative);
    this->details.push_back(details);
    return Show(parent, text, style);
  }
  std::vector<std::string> informative, details;  // per ShowWithDetails, in order

  // Records the box, runs the hook, and takes an answer last. The window waits in this call as it
  // would in a real box, so what the hook sees is the window's state while the box is up.
  bool Show(QWidget*, const std::string& text, context::MessageStyle style) override {
    events_->push_back("message " + text);
    shown.push_back({text, style});
    // The box is already recorded when the hook runs. A hook that closes the window makes a nested
    // call to Show, and its question then comes after the outer box: "Import Completed" first,
    // "Stop the import?" second.
    if (on_show) on_show(text);
    // A box that is no question returns true without using up an answer, so the queue lines up
    // with the questions alone. With the answers true, true, false, the third question gets No
    // however many plain messages came in between.
    if (style != context::MessageStyle::kYesNo) return true;
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<Shown> shown;
  // Used from the front. Answers that no question took stay queued for the next one, which is why
  // the tests assign the whole queue rather than add to it.
  std::deque<bool> answers;
  std::function<void(const std::string&)> on_show;

 private:
  std::vector<std::string>* events_;
};

// Hands back the scripted choices in order (a cancel once they run out) and records what was asked.
class ScriptedDialog final : public FileDialog {
 public:
  // The request is recorded before an answer is looked for, so a cancelled dialog still counts as
  // asked. A test can cancel in two ways: by leaving the queue empty, or by queuing an explicit
  // nullopt ahead of later answers.
  std::optional<std::string> ChooseFile(QWidget*, const OpenFileRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> answers;
  std::vector<OpenFileRequest> requests;
};

// Records every check result the window presents, in order.
class RecordedChecks final : public CheckPresenter {
 public:
  // Keeps a copy and opens no dialog, so the click that started the check returns without waiting
  // for anyone. ViewOf can build the dialog from the copy later.
  void Show(QWidget*, const run::CheckResult& result) override { results.push_back(result); }
  std::vector<run::CheckResult> results;
};

// What the check dialog shows for a result: its title, the texts of its labels by name (a label it does not
// have is missing), and its table, the header row first (empty when it has no table).
struct CheckDialogView {
  std::string title;
  std::map<std::string, std::string> labels;
  std::vector<std::vector<std::string>> table;
};

// Builds the dialog without showing it and reads its children by their object names, so the tests
// depend on the names and texts and not on the layout.
CheckDialogView ViewOf(const run::CheckResult& result) {
  std::unique_ptr<QDialog> dialog = NewCheckDialog(nullptr, result);
  CheckDialogView view;
  EXPECT_EQ(dialog->objectName(), "CheckDialog");
  view.title = dialog->windowTitle().toStdString();
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    // Labels without a name are left out: they would all share the empty key and overwrite one
    // another in the map.
    if (!label->objectName().isEmpty())
      view.labels[label->objectName().toStdString()] = label->text().toStdString();
  }
  // Without a table the view's table stays empty, while a table with no steps still gives the
  // header row. So size 0 means no table, size 1 a table without steps, and three steps give size
  // 4.
  if (const auto* table = dialog->findChild<QTableWidget*>("CheckSteps")) {
    std::vector<std::string> header;
    for (int column = 0; column < table->columnCount(); ++column)
      header.push_back(table->horizontalHeaderItem(column)->text().toStdString());
    view.table.push_back(header);
    for (int row = 0; row < table->rowCount(); ++row) {
      std::vector<std::string> cells;
      // QTableWidget returns null for a cell that was never set, so this reading relies on the
      // dialog putting an item in each cell, zero counts included.
      for (int column = 0; column < table->columnCount(); ++column)
        cells.push_back(table->item(row, column)->text().toStdString());
      view.table.push_back(cells);
    }
  }
  return view;
}

// The host's file system, recording which files are read whole, and telling `on_append` of every append to a
// file it opened for writing.
class RecordingFileSystem final : public FileSystemWrapper {
 public:
  explicit RecordingFileSystem(std::vector<std::string>* events)
      : FileSystemWrapper(*DefaultFileSystem()), events_(events) {}
  // Files already open refer to this member and do not copy it, so setting or clearing it takes
  // effect for them too. A hook that captures a test's locals has to be cleared before those
  // locals go out of scope.
  std::function<void(std::string_view)> on_append;
  // Turned on after the databases have been opened, it makes the next check fail where it asks for
  // its scratch folder, with the text the test then looks for in the message.
  bool refuse_scratch_folders = false;  // as on a full disk

  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    if (refuse_scratch_folders) return Status::IOError("No space left on device");
    return base().NewScratchFolder();
  }

  // The entry is made before the read, so an attempt on a file that is absent or unreadable is
  // logged as well.
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    events_->push_back("read " + path);
    return base().ReadFile(path, max_bytes, out);
  }
  // A failed opening is passed on as it is; a file that did open comes back wrapped, so that its
  // appends reach the hook. The wrapper owns the real file.
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    Result<std::unique_ptr<WritableFile>> file = base().NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new ObservedFile(std::move(*file), on_append));
  }

 private:
  class ObservedFile final : public WritableFileWrapper {
   public:
    ObservedFile(std::unique_ptr<WritableFile> file, const std::function<void(std::string_view)>& on_append)
        : WritableFileWrapper(std::move(file)), on_append_(on_append) {}
    Status Append(std::string_view data) override {
      // The data goes to the real file first and the hook runs after it, still inside the writer's
      // call. That is how a test can close the window in the middle of a step. The status returned
      // is that of the write, whatever the hook did.
      Status s = WritableFileWrapper::Append(data);
      if (on_append_) on_append_(data);
      return s;
    }

   private:
    // A reference to the file system's own member, so a file made here must not outlive the file
    // system that made it.
    const std::function<void(std::string_view)>& on_append_;
  };

  std::vector<std::string>* events_;
};

// A database that records its closing into the shared event log.
class ObservedDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  // The role, "source" or "target", becomes the end of the event, as in "close source", which lets
  // a test see which of the two was closed first.
  ObservedDatabase(std::unique_ptr<db::Database> inner, std::string role, std::vector<std::string>* events)
      : ForwardingDatabase(std::move(inner)), role_(std::move(role)), events_(events) {}
  Status Close() override {
    // Logs the first Close alone, though each call is still forwarded, so a repeated Close adds no
    // second event. Destroying the object without a Close logs nothing.
    if (!closed_) events_->push_back("close " + role_);
    closed_ = true;
    return ForwardingDatabase::Close();
  }

 private:
  std::string role_;
  std::vector<std::string>* events_;
  bool closed_ = false;
};

// Owns what a window is given. The window gets pointers to these members, so a test keeps its
// windows as locals, which go before the fixture does. Each test has a fixture of its own, so no
// answers, events or settings carry over from one test to the next.
class WindowTest : public ::testing::Test {
 protected:
  // The settings are opened through the host's file system and not through `fs_`, so that this
  // adds nothing to the event log. The file lies in the temporary folder, which is why `dir_` has
  // to be constructed before `store_`.
  WindowTest()
      : store_(config::OpenIniFile(*DefaultFileSystem(), dir_.File("settings.ini"), 1 << 20).value()) {}

  // Loading happens while the window is made: on return the settings file has been read and the
  // warning is already recorded. Anything the load depends on, such as `system_ini_folder_` or a
  // complain.INI, must be in place before this call.
  std::unique_ptr<FrmMervane> MakeWindow(const std::string& start_folder = "") {
    WindowServices services;
    services.messages = &messages_;
    services.dialog = &dialog_;
    services.check_results = &checks_;
    services.settings = &settings_;
    services.run = {&fs_, &clock_, &format_};
    services.program_folder = dir_.path();
    services.system_ini_folder = system_ini_folder_;
    services.start_folder = start_folder;
    // Logs the two paths before trying, so an opening that fails is on record too, and then opens
    // through the same function the tests' databases really need. Capturing `this` ties the window
    // to the life of the fixture.
    services.open_databases = [this](FileSystem& fs, const std::string& source, const std::string& target,
                                     const db::ConnectOptions& connect, run::OpenedPair* state) {
      events_.push_back("open " + source + " | " + target);
      Status s = run::OpenDB(fs, source, target, connect, state);
      // The databases are wrapped after a successful opening only, so "close" events come from
      // databases the window was actually handed.
      if (s.ok()) {
        state->WrapDatabases(
            [this](std::unique_ptr<db::Database> db, const char* role) -> std::unique_ptr<db::Database> {
              return std::make_unique<ObservedDatabase>(std::move(db), role, &events_);
            });
      }
      return s;
    };
    return std::make_unique<FrmMervane>(services);
  }

  // Makes the sample source and target databases.
  void MakeSample() {
    // Later tests count on the number set here: they expect "ComplaintRecord: 6 rows added" in the
    // summary and a "6" in the check's table.
    sample::SampleOptions options;
    options.out_folder = dir_.File("sample");
    options.complaints = 6;
    Status made = sample::GenerateSampleDatabases(fs_, options, &sample_);
    // A fatal assertion in a helper ends the helper and not the test that called it; the test goes
    // on with the failure recorded.
    ASSERT_TRUE(made.ok()) << made.message();
  }

  // Picks the sample source and then the sample target through the scripted dialog.
  void PickBoth(FrmMervane& w) {
    // The queue is in the order of the clicks. The source has to come first, because it is the
    // target pick that opens both databases.
    dialog_.answers = {sample_.source_path, sample_.target_path};
    Get<QPushButton>(w, "cmdFindSourceDBFile")->click();
    Get<QPushButton>(w, "cmdFindTargetFile")->click();
    // On failure the last message box tells why the opening was refused. The assertion ends this
    // helper alone, so tests that cannot go on without databases assert gDBOpen() again
    // themselves.
    ASSERT_TRUE(w.gDBOpen()) << (messages_.shown.empty() ? "" : messages_.shown.back().text);
  }

  // A window shown and active, both databases picked, the sample's main account to import into `target`.
  std::unique_ptr<FrmMervane> ShownAndReady(const QString& target) {
    auto w = MakeWindow();
    w->show();
    // A widget counts as focused only in the active window, so tests that send keys or look at the
    // focus need the window active and not merely shown.
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    PickBoth(*w);
    // The two accounts are entered after the picks, because an opening fills the lists afresh and
    // would throw away what was typed before it.
    Get<QComboBox>(*w, "cmboAccountSource")->setEditText(QString::fromStdString(sample_.main_account));
    Get<QComboBox>(*w, "cmboAccountTarget")->setEditText(target);
    return w;
  }

  // Finds a control by object name and type at once, so a control of the right name but another
  // class counts as missing. Asking for QWidget accepts any kind. The name is reported before the
  // caller uses the pointer.
  template <class T>
  static T* Get(FrmMervane& w, const char* name) {
    T* control = w.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  static std::vector<std::string> Entries(QComboBox* box) {
    std::vector<std::string> entries;
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
    return entries;
  }

  // The files of the last opening, "source | target".
  std::string LastOpening() const {
    // Searches from the newest event back. The prefix "open " is five characters long, so
    // substr(5) turns "open a | b" into "a | b".
    for (auto e = events_.rbegin(); e != events_.rend(); ++e) {
      if (e->rfind("open ", 0) == 0) return e->substr(5);
    }
    return "(none)";
  }

  // The messages shown after the warning on load.
  std::vector<Shown> ShownAfterLoad() const {
    // Drops the first box, which is the warning, and copes with an empty record. Once a test has
    // cleared `shown`, the first box is a real one and this would drop it; such tests read `shown`
    // directly.
    return {messages_.shown.begin() + (messages_.shown.empty() ? 0 : 1), messages_.shown.end()};
  }

  // Members are constructed from the top down and destroyed from the bottom up, and several need
  // an earlier one: the folder outlives what has files in it, the log outlives the file system and
  // the messages that write to it, and the store outlives the settings that point to it.
  testing::TempDir dir_;
  std::vector<std::string> events_;
  std::string system_ini_folder_;  // empty: complain.INI only beside the program
  RecordingFileSystem fs_{&events_};
  testing::FixedClock clock_;
  testing::FixedFormat format_;
  std::unique_ptr<config::SettingsStore> store_;
  config::Settings settings_{store_.get()};
  ScriptedMessages messages_{&events_};
  ScriptedDialog dialog_;
  RecordedChecks checks_;
  sample::SampleResult sample_;
};

TEST_F(WindowTest, IsAFixedToolWindowOfTheClientSizeCentredOnTheScreen) {
  auto w = MakeWindow();
  // The sizes that follow are absolute pixels, so at any other resolution the test stops here with
  // a clear reason instead of failing on each size.
  ASSERT_EQ(w->logicalDpiX(), 96) << "the pixel sizes below are those of 96 dots per inch";
  ASSERT_EQ(w->logicalDpiY(), 96);
  EXPECT_EQ(w->windowTitle(), "Complaint Account Data Import Utility");
  EXPECT_EQ(w->windowType(), Qt::Tool) << "a tool window is kept out of the task bar";
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // The smallest and the largest size are equal, which is what keeps the operator from resizing
  // the window.
  EXPECT_EQ(w->minimumSize(), QSize(470, 336));
  EXPECT_EQ(w->maximumSize(), QSize(470, 336));
  EXPECT_FALSE(w->testAttribute(Qt::WA_SetWindowIcon));
  EXPECT_TRUE(w->findChildren<QMenuBar*>().isEmpty());
  w->show();
  // Centres are whole pixels, so each axis may be off by one through rounding. The limit of 2 on
  // the sum of both distances allows that and no more.
  const QPoint off = w->geometry().center() - w->screen()->availableGeometry().center();
  EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
}

// On X11 a tool window alone is still listed by task bars such as tint2: the window says it skips the task
// bar and the pager. Shown on an X server only (QT_QPA_PLATFORM=xcb and a DISPLAY), read back with xprop.
TEST_F(WindowTest, OnX11TheWindowSaysItSkipsTheTaskBarAndThePager) {
  if (QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs the X11 platform, not " << QGuiApplication::platformName().toStdString();
  const QString xprop = QStandardPaths::findExecutable("xprop");
  if (xprop.isEmpty()) GTEST_SKIP() << "needs xprop";
  auto w = MakeWindow();
  w->show();
  // The properties are read back from the X server by another process, so the window must have
  // reached the server before xprop is started.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QProcess read;
  read.start(xprop, {"-id", QString::number(w->winId()), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"});
  ASSERT_TRUE(read.waitForFinished(10000));
  const std::string said = read.readAllStandardOutput().toStdString();
  EXPECT_THAT(said, HasSubstr("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_THAT(said, HasSubstr("_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_THAT(said, HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));
}

TEST_F(WindowTest, ControlsHaveTheirNamesKindsTextsAndPlaces) {
  struct Control {
    const char* name;
    const char* kind;
    const char* text;
    QRect place;
  };
  // Places are x, y, width and height within the window at 96 dots per inch. Some of them overlap:
  // Label2 covers rows 256 to 280 while Mess1 starts at row 272. That is why the checks for lying
  // clear, further down, are made for the progress bar and the check button and not for each pair.
  const Control kControls[] = {
      {"cmboAccountSource", "QComboBox", "Combo1", {32, 104, 337, 21}},
      {"Label1", "QLabel", "Account to Import From", {32, 88, 337, 17}},
      {"Mess1", "QLineEdit", "", {32, 272, 329, 19}},
      {"Label2", "QLabel", "Progress Information", {32, 256, 337, 25}},
      {"impDBFileName", "QLineEdit", "", {32, 24, 329, 19}},
      {"Label3", "QLabel", "Database File to Import From", {32, 8, 337, 17}},
      {"cmdFindSourceDBFile", "QPushButton", "Find DB File", {360, 24, 73, 17}},
      {"cmboAccountTarget", "QComboBox", "Combo1", {32, 144, 337, 21}},
      {"Label4", "QLabel", "Account to Import To", {32, 128, 337, 17}},
      {"cmboImportUser", "QComboBox", "Combo1", {32, 184, 337, 21}},
      {"Label5", "QLabel", "Import As User", {32, 168, 337, 17}},
      {"cmdImport", "QPushButton", "Go Ahead and Import", {168, 208, 81, 41}},
      {"cmdCheck", "QPushButton", "Check First", {257, 208, 81, 41}},
      {"cmdFindTargetFile", "QPushButton", "Find DB File", {360, 64, 73, 17}},
      {"targetDBFileName", "QLineEdit", "", {32, 64, 329, 19}},
      {"Label6", "QLabel", "Database File to Import To", {32, 48, 337, 17}},
      {"chkTargetUpdate", "QCheckBox", "Check For Updates", {376, 144, 81, 25}},
  };
  auto w = MakeWindow();
  ASSERT_EQ(w->logicalDpiX(), 96);
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* control = w->findChild<QWidget*>(c.name);
    ASSERT_NE(control, nullptr);
    // Compares by class name up the inheritance chain, so a subclass of the listed kind passes as
    // well.
    EXPECT_TRUE(control->inherits(c.kind));
    EXPECT_EQ(control->geometry(), c.place);
    QString text;
    // The kinds have no common way to give their text, so each is read through its own class. The
    // push buttons and the check box share QAbstractButton and need one branch between them.
    if (auto* box = qobject_cast<QComboBox*>(control)) {
      EXPECT_TRUE(box->isEditable());
      // Before any target pick the lists have no entries, yet the edit part already shows the text
      // "Combo1".
      EXPECT_EQ(box->count(), 0);
      text = box->currentText();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
      EXPECT_FALSE(label->autoFillBackground());
      text = label->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      EXPECT_FALSE(edit->isReadOnly());
      text = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      text = button->text();
    }
    EXPECT_EQ(text.toStdString(), c.text);
  }
  EXPECT_EQ(Get<QLineEdit>(*w, "Mess1")->alignment(), Qt::AlignCenter);
  auto* check = Get<QCheckBox>(*w, "chkTargetUpdate");
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(check->toolTip(), "Set if Transfering into an account already set up");

  // The progress bar lies under the progress line, inside the client area, clear of every other control.
  auto* bar = Get<QProgressBar>(*w, "runProgress");
  // Mess1 starts at row 272 and is 19 high, so it takes rows 272 to 290 and the bar may begin at
  // 291. The client area is 336 high, which makes 335 its last row, and QRect's bottom() is that
  // of the last row inside.
  EXPECT_GE(bar->geometry().top(), 272 + 19);
  EXPECT_LE(bar->geometry().bottom(), 335);
  for (const Control& c : kControls) EXPECT_FALSE(bar->geometry().intersects(c.place)) << c.name;

  // The check button came after the others: it lies in the client area clear of every one of them.
  const QRect check_button = Get<QPushButton>(*w, "cmdCheck")->geometry();
  EXPECT_TRUE(QRect(0, 0, 470, 336).contains(check_button));
  for (const Control& c : kControls) {
    // The button's own entry is in the table and would of course intersect itself. The string_view
    // compares the characters; comparing the two pointers would not.
    if (std::string_view(c.name) == "cmdCheck") continue;
    EXPECT_FALSE(check_button.intersects(c.place)) << c.name;
  }
}

TEST_F(WindowTest, TabGoesThroughTheControlsInOrderFromTheFirstAccountList) {
  auto w = MakeWindow();
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // Eleven controls and then the first one again, which shows that the tab order closes into a
  // ring. The progress bar is not among them.
  const std::vector<std::string> order = {"cmboAccountSource", "Mess1",
                                          "impDBFileName",     "cmdFindSourceDBFile",
                                          "cmboAccountTarget", "cmboImportUser",
                                          "cmdImport",         "cmdCheck",
                                          "cmdFindTargetFile", "targetDBFileName",
                                          "chkTargetUpdate",   "cmboAccountSource"};
  // The named control that holds the focus (a combo box's focus may sit in its line edit).
  auto focused = [&]() -> std::string {
    // Climbs from the focused widget to the named child that sits directly in the window. For an
    // editable combo box the focus may be on the inner line edit, whose parent is then the control
    // wanted.
    for (QWidget* f = QApplication::focusWidget(); f != nullptr && f != w.get(); f = f->parentWidget()) {
      if (!f->objectName().isEmpty() && f->parentWidget() == w.get()) return f->objectName().toStdString();
    }
    return "(none)";
  };
  std::vector<std::string> visited = {focused()};
  for (std::size_t i = 1; i < order.size(); ++i) {
    // The key goes to whatever has the focus at that moment, as a real key press would, so one
    // wrong stop shows up in the rest of the list too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(focused());
  }
  EXPECT_EQ(visited, order);
}

TEST_F(WindowTest, LoadReadsTheSettingsFileThenShowsTheWarning) {
  // The section is written "[Paths]" here and "[PATHS]" in the next test, and this key has blanks
  // around its equals sign; the value is expected without them and without the line ending.
  testing::WriteFile(dir_.File("complain.INI"), "[Paths]\r\nPRIVATE = p:\\private\\\r\n");
  auto w = MakeWindow();
  // The whole log is compared, so this also shows that the file is read once, that nothing else is
  // read whole, and that the reading comes before the warning.
  EXPECT_EQ(events_, (std::vector<std::string>{"read " + dir_.File("complain.INI"),
                                               std::string("message ") + kWarning}));
  EXPECT_EQ(messages_.shown, (std::vector<Shown>{{kWarning, context::MessageStyle::kExclamation}}));
  EXPECT_EQ(w->keptIniValues().privatePath, "p:\\private\\");
  EXPECT_FALSE(w->gDBOpen());
}

// An installed program's folder holds no complain.INI: the window reads the system folder's instead.
TEST_F(WindowTest, LoadReadsTheSystemSettingsFileWhenNoneIsBesideTheProgram) {
  // Set before the window is made, as MakeWindow copies it into the services.
  system_ini_folder_ = dir_.File("etc");
  std::filesystem::create_directories(system_ini_folder_);
  testing::WriteFile(system_ini_folder_ + "/complain.INI", "[PATHS]\r\nPRIVATE=from the system\r\n");
  EXPECT_EQ(MakeWindow()->keptIniValues().privatePath, "from the system");

  // With both files present the one beside the program is used. The system folder's file is still
  // there from the first half, so this half tests the precedence and not merely the reading.
  testing::WriteFile(dir_.File("complain.INI"), "[PATHS]\r\nPRIVATE=beside the program\r\n");
  EXPECT_EQ(MakeWindow()->keptIniValues().privatePath, "beside the program");
}

TEST_F(WindowTest, ClosingClosesNothingBeforeATargetPickAndTheSourceThenTheTargetAfterOne) {
  {
    auto w = MakeWindow();
    // Making the window has logged its warning; clearing the log leaves what the closing itself
    // does.
    events_.clear();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(events_.empty()) << events_.front();
  }
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  events_.clear();
  messages_.shown.clear();
  EXPECT_TRUE(w->close());
  // The order is part of the expectation: the source is closed before the target, each once.
  EXPECT_EQ(events_, (std::vector<std::string>{"close source", "close target"}));
  EXPECT_FALSE(w->gDBOpen());
  EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front().text;
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
  // The rest of the test rests on this Qt setting; with it off, closing the last window would not
  // end the event loop.
  ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
  auto w = MakeWindow();
  w->show();
  bool last_window_closed = false, about_to_quit = false;
  QObject scope;  // ends the connections and the queued close with the test
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &scope, [&] { last_window_closed = true; });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scope, [&] { about_to_quit = true; });
  // The close is queued so that it happens inside exec(), which is what it has to end. By default
  // Qt does not count a tool window among the windows whose closing ends the program, so this one
  // has to be counted for the loop to stop by itself.
  QTimer::singleShot(0, &scope, [&] {
    EXPECT_TRUE(w->close());
    // Qt tells of the last window as it closes; a window it does not count would leave the loop running.
    if (!last_window_closed) QCoreApplication::exit(1);
  });
  // 0 comes from Qt's own quitting. Had the window not counted, the queued step would have ended
  // the loop with 1, so the test fails rather than hangs.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(last_window_closed);
  EXPECT_TRUE(about_to_quit);
}

TEST_F(WindowTest, ReturnEnterAndSpacePressTheFocusedButton) {
  struct Key {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key kKeys[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
      {"Space", Qt::Key_Space, Qt::NoModifier},
  };
  auto w = MakeWindow();
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // The dialogs are cancelled and the import and the check have no databases: each press only shows what it
  // did.
  for (const char* name : {"cmdFindSourceDBFile", "cmdFindTargetFile", "cmdImport", "cmdCheck"}) {
    auto* button = Get<QPushButton>(*w, name);
    for (const Key& k : kKeys) {
      SCOPED_TRACE(std::string(name) + ", " + k.what);
      button->setFocus();
      ASSERT_TRUE(button->hasFocus());
      // Made anew for each key, so the count of 1 belongs to this press alone and shows that a key
      // neither misses nor clicks twice.
      QSignalSpy clicked(button, &QPushButton::clicked);
      QTest::keyClick(button, k.key, k.modifiers);
      EXPECT_EQ(clicked.count(), 1);
    }
  }
  // Two find buttons times three keys make six dialogs. The check button alone adds three results,
  // since a check without databases still presents one.
  EXPECT_EQ(dialog_.requests.size(), 6u);
  EXPECT_EQ(checks_.results.size(), 3u);
}

TEST_F(WindowTest, PickingTheSourceSetsItsPathAndFolderAndRemembersTheFolder) {
  // In the last two paths the file's name also occurs in the folder's name, so the folder must be
  // cut at the last separator: "/main.mdb files/main.mdb" gives "/main.mdb files/". The third
  // shows that backslashes separate folders too.
  const std::pair<std::string, std::string> kPaths[] = {
      {"/data/main.mdb", "/data/"},
      {"/main.mdb files/main.mdb", "/main.mdb files/"},
      {"D:\\main.mdb files\\main.mdb", "D:\\main.mdb files\\"},
  };
  auto w = MakeWindow();
  auto* button = Get<QPushButton>(*w, "cmdFindSourceDBFile");
  // With nothing remembered the first dialog starts in the default folder; after that each pick's
  // folder becomes the next dialog's start, which the end of the loop carries over.
  std::string expected_start = DialogFolder("");
  for (const auto& [path, folder] : kPaths) {
    SCOPED_TRACE(path);
    dialog_.answers = {path};
    button->click();
    const OpenFileRequest& asked = dialog_.requests.back();
    EXPECT_EQ(asked.title, "Find Database");
    EXPECT_EQ(asked.start_folder, expected_start);
    ASSERT_EQ(asked.filters.size(), 3u);
    EXPECT_EQ(asked.filters.front(), "DB Files (*.MDB)");
    EXPECT_THAT(asked.filters[1], StartsWith("SQLite Files ("));
    EXPECT_EQ(asked.filters.back(), "All Files (*)");
    EXPECT_EQ(Get<QLineEdit>(*w, "impDBFileName")->text().toStdString(), path);
    EXPECT_EQ(w->impFilePath(), folder);
    EXPECT_EQ(settings_.sourceStartFolder(), folder);
    expected_start = folder;
  }
  // Picking the source opens nothing by itself, adds no message and leaves the target's remembered
  // folder alone.
  EXPECT_FALSE(w->gDBOpen());
  EXPECT_EQ(messages_.shown.size(), 1u) << "only the warning on load";
  EXPECT_TRUE(settings_.targetStartFolder().empty());
}

TEST_F(WindowTest, BothDialogsStartInTheGivenStartFolderUntilAFileIsPicked) {
  // Both remembered folders are set so that the given start folder can be seen to win over them.
  settings_.setSourceStartFolder("/remembered/source/");
  settings_.setTargetStartFolder("/remembered/target/");
  auto w = MakeWindow("/given");
  Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();  // cancelled
  Get<QPushButton>(*w, "cmdFindTargetFile")->click();    // cancelled
  // One answer for two clicks: the first takes it and the second is cancelled, but its request is
  // what shows the new start folder.
  dialog_.answers = {"/picked/here/complain.mdb"};
  Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();
  Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();
  ASSERT_EQ(dialog_.requests.size(), 4u);
  EXPECT_EQ(dialog_.requests[0].start_folder, "/given");
  EXPECT_EQ(dialog_.requests[1].start_folder, "/given");
  EXPECT_EQ(dialog_.requests[3].start_folder, "/picked/here/");
}

TEST_F(WindowTest, PickingTheTargetBacksItUpOpensBothAndFillsTheThreeLists) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  EXPECT_EQ(LastOpening(), sample_.source_path + " | " + sample_.target_path);
  // The pick of the target made this copy beside it. The number goes up with each opening, as the
  // second pick below shows with ".002".
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_path + ".001"));
  EXPECT_EQ(w->targetFilePath(), sample_.target_folder + "/");
  EXPECT_EQ(settings_.targetStartFolder(), sample_.target_folder + "/");

  // What the pick lists read from the same databases, opened apart from the window.
  auto expected = [&](const std::string& path, Status (*fill)(db::Database&, db::PickList*)) {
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
  ASSERT_FALSE(sources.entries.empty());
  ASSERT_FALSE(users.entries.empty());
  struct Case {
    const char* name;
    const db::PickList& list;
  };
  // Run twice, after the first and the second pick: entries, selected index and text have to be
  // the same both times, as the text typed in between must be gone.
  auto check_lists = [&] {
    for (const Case& c : {Case{"cmboAccountSource", sources}, Case{"cmboAccountTarget", targets},
                          Case{"cmboImportUser", users}}) {
      SCOPED_TRACE(c.name);
      auto* box = Get<QComboBox>(*w, c.name);
      EXPECT_EQ(Entries(box), c.list.entries);
      EXPECT_EQ(box->currentIndex(), c.list.selected);
      EXPECT_EQ(box->currentText().toStdString(), c.list.text);
    }
  };
  check_lists();
  EXPECT_EQ(Get<QComboBox>(*w, "cmboAccountTarget")->currentText(), "!!New Account!!");

  // A second pick makes the next backup and fills the lists afresh, losing what was typed.
  Get<QComboBox>(*w, "cmboAccountSource")->setEditText("typed");
  // Only the target button is pressed the second time; the source is opened again from the path
  // already in its box.
  dialog_.answers = {sample_.target_path};
  Get<QPushButton>(*w, "cmdFindTargetFile")->click();
  EXPECT_TRUE(fs_.IsOrdinaryFile(sample_.target_path + ".002"));
  check_lists();
  EXPECT_EQ(ShownAfterLoad(), std::vector<Shown>{});
}

TEST_F(WindowTest, ACancelInEitherDialogChangesNothing) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  auto* source_box = Get<QComboBox>(*w, "cmboAccountSource");
  // Text that matches no refilled list serves as the marker: if a cancel had filled the lists
  // afresh, it would be lost.
  source_box->setEditText("typed account");
  const std::vector<std::string> source_entries = Entries(source_box);
  // The number of events before the cancels. Openings, closings and messages each add an entry, so
  // an unchanged count rules out all three.
  const std::size_t events_before = events_.size();

  for (const char* button : {"cmdFindSourceDBFile", "cmdFindTargetFile"}) {
    SCOPED_TRACE(button);
    // A cancel queued explicitly, so that nothing left over from the two picks could be taken as
    // an answer.
    dialog_.answers = {std::nullopt};
    Get<QPushButton>(*w, button)->click();
    EXPECT_EQ(Get<QLineEdit>(*w, "impDBFileName")->text().toStdString(), sample_.source_path);
    EXPECT_EQ(Get<QLineEdit>(*w, "targetDBFileName")->text().toStdString(), sample_.target_path);
    EXPECT_EQ(w->impFilePath(), sample_.source_folder + "/");
    EXPECT_EQ(w->targetFilePath(), sample_.target_folder + "/");
    EXPECT_EQ(settings_.sourceStartFolder(), sample_.source_folder + "/");
    EXPECT_EQ(settings_.targetStartFolder(), sample_.target_folder + "/");
    EXPECT_TRUE(w->gDBOpen());
    EXPECT_EQ(Entries(source_box), source_entries);
    EXPECT_EQ(source_box->currentText(), "typed account");
  }
  EXPECT_EQ(events_.size(), events_before) << "nothing opened, closed or shown: " << events_.back();
  EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.target_path + ".002"));
}

TEST_F(WindowTest, APathTypedIntoTheSourceBoxIsOpenedWithItsFolderAtTheNextTargetPick) {
  MakeSample();
  const std::string other_folder = dir_.File("other");
  const std::string other = other_folder + "/complain.mdb";
  std::filesystem::create_directories(other_folder);
  std::filesystem::copy_file(sample_.source_path, other);
  auto w = MakeWindow();
  PickBoth(*w);

  // Changes the box without going through the dialog. At the next target pick the path in the box
  // is the one opened and the import folder follows it, while the folder remembered for the dialog
  // stays that of the last dialog pick.
  Get<QLineEdit>(*w, "impDBFileName")->setText(QString::fromStdString(other));
  EXPECT_EQ(w->impFilePath(), sample_.source_folder + "/") << "typing alone changes no folder";
  dialog_.answers = {sample_.target_path};
  Get<QPushButton>(*w, "cmdFindTargetFile")->click();
  EXPECT_EQ(LastOpening(), other + " | " + sample_.target_path);
  EXPECT_EQ(w->impFilePath(), other_folder + "/");
  EXPECT_EQ(settings_.sourceStartFolder(), sample_.source_folder + "/") << "the dialog's folder stays";
}

TEST_F(WindowTest, AFailedOpeningIsShownAndLeavesTheWindowUsable) {
  MakeSample();
  auto w = MakeWindow();
  // What an earlier run left in the progress line and the bar.
  w->Progress("Importing complaint 3", true);
  // Step 3 of 4 with rows 2 of 5 done leaves the bar partly filled with a text, so that the
  // clearing checked below has something to clear.
  w->StepStarted(3, 4, "Complaints");
  w->RowProgress(2, 5);
  auto* bar = Get<QProgressBar>(*w, "runProgress");
  ASSERT_FALSE(bar->text().isEmpty());
  // No source picked yet: the opening has no source to open.
  dialog_.answers = {sample_.target_path};
  Get<QPushButton>(*w, "cmdFindTargetFile")->click();
  EXPECT_EQ(Get<QLineEdit>(*w, "Mess1")->text().toStdString(), "");
  EXPECT_EQ(bar->text().toStdString(), "");
  // A reset QProgressBar holds a value one below its minimum, which is how an empty bar differs
  // from one standing at 0 %.
  EXPECT_LT(bar->value(), bar->minimum()) << "nothing filled";
  ASSERT_EQ(ShownAfterLoad().size(), 1u);
  EXPECT_EQ(ShownAfterLoad()[0].style, context::MessageStyle::kStop);
  EXPECT_THAT(ShownAfterLoad()[0].text, HasSubstr("source"));
  EXPECT_FALSE(w->gDBOpen());
  for (const char* name : {"cmboAccountSource", "cmboAccountTarget", "cmboImportUser"}) {
    EXPECT_EQ(Get<QComboBox>(*w, name)->count(), 0) << name;
  }
  EXPECT_TRUE(Get<QPushButton>(*w, "cmdFindTargetFile")->isEnabled());
  // The same window then opens a proper pair, so the failure left nothing behind that blocks the
  // next attempt. The count of messages stays at the one from the failure.
  PickBoth(*w);
  EXPECT_EQ(ShownAfterLoad().size(), 1u);
}

// A Jet driver that echoes its connect string when it refuses it (the stand-in driver): the message box shows
// the driver's words and no password.
TEST_F(WindowTest, APasswordADriverEchoesIsNotShown) {
  if (std::string(CIMPORT_ECHO_DRIVER).empty()) GTEST_SKIP() << "no echoing stand-in driver on this host";
  MakeSample();
  std::string head(64, '\0');
  // Replaces 15 bytes from offset 4 with the 15 characters of the text, so the head keeps its
  // length of 64.
  head.replace(4, 15, "Standard Jet DB");
  head[20] = 1;  // a Jet 4 file's head
  const std::string jet = dir_.File("echo.mdb");
  testing::WriteFile(jet, head + std::string(4096, '\0'));
  store_->SetValue(config::Settings::kJetOdbcDriverKey, CIMPORT_ECHO_DRIVER);
  // A plain password and two with characters that have a meaning in an ODBC connect string. There
  // a value with such characters stands in braces and a closing brace in it is doubled, so "a}b"
  // may come back from the driver as "a}}b".
  for (const std::string password : {"s3cret", "a}b", "{x;DBQ=y}"}) {
    SCOPED_TRACE(password);
    store_->SetValue(config::Settings::kDatabasePasswordKey, password);
    auto w = MakeWindow();
    dialog_.answers = {jet, sample_.target_path};
    Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();
    Get<QPushButton>(*w, "cmdFindTargetFile")->click();
    EXPECT_FALSE(w->gDBOpen());
    ASSERT_FALSE(messages_.shown.empty());
    const std::string& text = messages_.shown.back().text;
    EXPECT_THAT(text, HasSubstr("[echo] cannot connect with"));
    // The path must still be in the message: taking out the password may not take the driver's
    // other words with it.
    EXPECT_THAT(text, HasSubstr(jet));
    // The password as set and also pieces of its escaped forms, since a search for "a}b" alone
    // would pass over "a}}b". "DBQ=y" is the part of the third password that looks like a key of
    // its own.
    for (const std::string& part : {password, std::string("a}}b"), std::string("DBQ=y")})
      EXPECT_THAT(text, Not(HasSubstr(part)));
    EXPECT_THAT(w->findChild<QLineEdit*>("Mess1")->text().toStdString(), Not(HasSubstr(password)));
  }
}

TEST_F(WindowTest, WhatIsTypedIntoAListStaysAsTyped) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  auto* box = Get<QComboBox>(*w, "cmboAccountTarget");
  // Some entry has to begin with the typed text; otherwise there would be nothing to complete and
  // the test would prove nothing.
  ASSERT_THAT(Entries(box), ::testing::Contains(::testing::StartsWith("acme")));
  const int entries = box->count();
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  box->setFocus();  // completion works only in the focused box
  // Cleared so that the keys build the text from nothing, the box still holding its selected entry
  // from the pick.
  box->lineEdit()->clear();
  QTest::keyClicks(box->lineEdit(), "acme");
  EXPECT_EQ(box->currentText(), "acme") << "no completion from the entries";
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(box->count(), entries) << "Enter adds no entry";
  EXPECT_EQ(w->TargetAccount(), "acme");
}

// Typing into an account list offers the entries holding the typed text, as the form's rule says, without
// changing the text; Down then Return picks one of them rather than the list's next entry.
TEST_F(WindowTest, TypingIntoAListOffersTheEntriesHoldingItAndDownPicksOneOfThem) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  for (const char* name : {"cmboAccountSource", "cmboAccountTarget", "cmboImportUser"}) {
    SCOPED_TRACE(name);
    auto* box = Get<QComboBox>(*w, name);
    const std::vector<std::string> entries = Entries(box);
    ASSERT_GE(entries.size(), 2u);
    // A part from inside the last entry, in the other letter case: not how any entry begins.
    const std::string& last = entries.back();
    // Starts a third of the way into the entry and takes a third of it, but at least two
    // characters. An entry of 12 characters gives the four from index 4, and one of 4 characters
    // gives the two from index 1.
    std::string typed = last.substr(last.size() / 3, std::max<std::size_t>(2, last.size() / 3));
    // Turns each letter to its other case, so a match has to ignore case. The cast keeps isupper()
    // defined for characters that are negative as plain char.
    for (char& ch : typed)
      ch = std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch);
    // The expected offer is worked out with the form's own rule, in the order of the list, and is
    // then compared with what the completer shows.
    std::vector<std::string> offered;
    for (const std::string& e : entries)
      if (ListOffers(e, typed)) offered.push_back(e);
    ASSERT_FALSE(offered.empty());

    box->setFocus();
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(typed));
    EXPECT_EQ(box->currentText().toStdString(), typed) << "what was typed stays as typed";
    QCompleter* completer = box->completer();
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(completer->popup()->isVisible()) << "the entries holding it are offered";
    std::vector<std::string> shown;
    // completionModel() holds just the entries that match the typed text, unlike the completer's
    // source model, which holds the whole list.
    for (int i = 0; i < completer->completionModel()->rowCount(); ++i)
      shown.push_back(completer->completionModel()->index(i, 0).data().toString().toStdString());
    EXPECT_EQ(shown, offered);
    // The keys go to the popup, since an open popup takes the keyboard. Down then moves to the
    // first entry offered; sent to the box itself it would step through the full list.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(box->currentText().toStdString(), offered.front());
    EXPECT_EQ(Entries(box), entries) << "picking adds no entry";
  }
}

TEST_F(WindowTest, ImportWithoutOpenDatabasesOrAnAccountGetsTheDriversMessageOnly) {
  auto w = MakeWindow();
  // Both answers are Yes, so if the window did ask its questions here it would go on to further
  // boxes and the count of one below would fail.
  messages_.answers = {true, true};
  Get<QPushButton>(*w, "cmdImport")->click();
  ASSERT_EQ(ShownAfterLoad().size(), 1u);
  EXPECT_THAT(ShownAfterLoad()[0].text, StartsWith("Cannot start the import: no databases are open"));
  EXPECT_EQ(ShownAfterLoad()[0].style, context::MessageStyle::kStop);

  // After a target pick the source account box is empty until the operator picks or types one.
  MakeSample();
  PickBoth(*w);
  messages_.shown.clear();
  Get<QPushButton>(*w, "cmdImport")->click();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "Cannot start the import: the account to import from is empty.");
  // An import that is refused before it starts must not leave an audit file beside the source.
  EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.source_folder + "/" + run::kAuditFileName));
}

TEST_F(WindowTest, AWholeImportRunsThroughTheWindow) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  Get<QComboBox>(*w, "cmboAccountSource")->setEditText(QString::fromStdString(sample_.main_account));
  Get<QComboBox>(*w, "cmboAccountTarget")->setEditText("O'Brien's Bakery (imported)");
  const std::string user = Get<QComboBox>(*w, "cmboImportUser")->currentText().toStdString();
  ASSERT_FALSE(user.empty());

  // What the window is like while the run is under way, seen from its last message box.
  bool event_delivered = false, running = false, import_enabled = true, close_accepted = true;
  std::string progress_text, bar_text;
  // The test runs no event loop of its own after this, and the click below returns only when the
  // import is over. The timer can therefore fire before the checks only if the window handles its
  // events during the run.
  QTimer::singleShot(0, w.get(), [&] { event_delivered = true; });
  messages_.on_show = [&](const std::string& text) {
    if (text != "Import Completed") return;
    running = w->running();
    import_enabled = Get<QPushButton>(*w, "cmdImport")->isEnabled();
    // Closing from inside the last box of the run, while the window still counts as running. It
    // leads to the question "Stop the import?", for which no answer is left, so the close is
    // refused.
    close_accepted = w->close();
    progress_text = Get<QLineEdit>(*w, "Mess1")->text().toStdString();
    bar_text = Get<QProgressBar>(*w, "runProgress")->text().toStdString();
  };
  messages_.answers = {true, true};
  messages_.shown.clear();
  QTest::mouseClick(Get<QPushButton>(*w, "cmdImport"), Qt::LeftButton);

  // The close during the run asks whether to stop it; the scripted answers have run out, so No.
  EXPECT_EQ(messages_.shown,
            (std::vector<Shown>{
                {"Are you sure you wish to proceed?", context::MessageStyle::kYesNo},
                {"Last chance, Are you sure you wish to proceed?", context::MessageStyle::kYesNo},
                {"Import Completed", context::MessageStyle::kStop},
                {"Stop the import?", context::MessageStyle::kYesNo},
            }));
  EXPECT_TRUE(running);
  EXPECT_FALSE(import_enabled) << "no input during a run";
  EXPECT_FALSE(close_accepted) << "no closing during a run";
  EXPECT_TRUE(event_delivered) << "the window handles its events during a run";
  EXPECT_FALSE(progress_text.empty());
  // The group catches the step's number and \1 demands the same number as the count, so "Step 9 of
  // 9" matches and "Step 8 of 9" does not. The \b keeps "Step 1 of 12" from passing as 1 of 1.
  const QRegularExpression last_step("^100 % \\(Step (\\d+) of \\1\\b");
  EXPECT_TRUE(last_step.match(QString::fromStdString(bar_text)).hasMatch()) << bar_text;

  // Afterwards the window takes input again, the databases stay open and the audit file ends the run.
  EXPECT_FALSE(w->running());
  EXPECT_TRUE(Get<QPushButton>(*w, "cmdImport")->isEnabled());
  EXPECT_FALSE(Get<QLineEdit>(*w, "Mess1")->isReadOnly());
  EXPECT_TRUE(w->gDBOpen());
  EXPECT_THAT(testing::ReadFile(sample_.source_folder + "/" + run::kAuditFileName),
              HasSubstr("Import Completed"));
  EXPECT_EQ(w->ImportUser(), user);
  // "Import Completed" names the audit file under its text and has what each step did as its details.
  ASSERT_EQ(messages_.informative.size(), 1u);
  EXPECT_EQ(messages_.informative[0], "Audit file: " + sample_.source_folder + "/" + run::kAuditFileName);
  EXPECT_THAT(messages_.details[0], HasSubstr("ComplaintRecord: 6 rows added\n"));  // the sample's six
  EXPECT_TRUE(w->close());
}

// An audit file that cannot be opened ends the run with its message alone; why is under it, where every
// ending's cause is.
TEST_F(WindowTest, AnAuditFileThatCannotBeOpenedShowsWhyUnderItsMessage) {
  MakeSample();
  auto w = MakeWindow();
  PickBoth(*w);
  Get<QComboBox>(*w, "cmboAccountSource")->setEditText(QString::fromStdString(sample_.main_account));
  Get<QComboBox>(*w, "cmboAccountTarget")->setEditText("O'Brien's Bakery (imported)");
  const std::string audit = sample_.source_folder + "/" + run::kAuditFileName;
  // A folder cannot be opened for writing as a file, so the audit file fails to open without any
  // change to permissions.
  std::filesystem::create_directory(audit);  // its name taken by a folder
  messages_.answers = {true, true};
  messages_.shown.clear();
  Get<QPushButton>(*w, "cmdImport")->click();

  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown.back(),
            (Shown{"unable to Open Audit Box. Import Cancelled", context::MessageStyle::kStop}));
  ASSERT_EQ(messages_.informative.size(), 1u);
  // The main text is fixed and names no file; the path has to be found in the text under it.
  EXPECT_THAT(messages_.informative[0], HasSubstr(audit));
  EXPECT_TRUE(w->close());
}

TEST_F(WindowTest, DuringARunTheProgressLineTakesNeitherTypingNorTheFocus) {
  MakeSample();
  int run = 0;
  for (bool read_only_before : {false, true}) {
    SCOPED_TRACE(read_only_before ? "read-only before the run" : "editable before the run");
    // Both passes import into the same target file, so each gets an account name of its own,
    // "Focus 1" and "Focus 2".
    auto w = ShownAndReady(QStringLiteral("Focus %1").arg(++run));
    ASSERT_TRUE(w->gDBOpen());
    auto* line = Get<QLineEdit>(*w, "Mess1");
    line->setText("from before the run");
    // Run once with each starting state, so that a run which always left the line editable, or
    // always read-only, would fail one of the two passes.
    line->setReadOnly(read_only_before);
    const Qt::FocusPolicy policy_before = line->focusPolicy();
    auto* import = Get<QPushButton>(*w, "cmdImport");
    import->setFocus();

    // The progress line as every message box of the run finds it.
    int seen = 0;
    bool always_read_only = true, ever_focused = false, ever_selected = false, took_click = true;
    // Gathers the states over all boxes of the run, so that one lapse at any of them is kept. When
    // the focused button is disabled Qt moves the focus on, and the progress line, being still
    // enabled, could be where it lands.
    messages_.on_show = [&](const std::string& text) {
      ++seen;
      always_read_only = always_read_only && line->isReadOnly();
      ever_focused = ever_focused || line->hasFocus();
      ever_selected = ever_selected || line->hasSelectedText();
      if (text != "Import Completed") return;
      // Clicked at the end of the run alone, while the line is still guarded; clicking in an
      // earlier box could have changed what the later ones see.
      QTest::mouseClick(line, Qt::LeftButton);
      took_click = line->hasFocus();
    };
    messages_.answers = {true, true};
    messages_.shown.clear();
    QTest::keyClick(import, Qt::Key_Return);
    // The hook refers to locals of this pass of the loop, so it goes before they do.
    messages_.on_show = nullptr;

    ASSERT_EQ(seen, 3) << "the two questions and the end of the run";
    EXPECT_EQ(messages_.shown.back().text, "Import Completed");
    EXPECT_TRUE(always_read_only);
    EXPECT_FALSE(ever_focused);
    EXPECT_FALSE(ever_selected);
    EXPECT_FALSE(took_click) << "a click gives it no focus either";
    EXPECT_EQ(line->isReadOnly(), read_only_before) << "as it was before the run";
    EXPECT_EQ(line->focusPolicy(), policy_before);
    EXPECT_TRUE(import->hasFocus()) << "the focus goes back where it was";
  }
}

TEST_F(WindowTest, TheProgressBarFillsWithTheWholeRunAndItsTextTellsTheStep) {
  enum Kind { kStep, kRows };
  struct Call {
    Kind kind;
    long a, b;       // the step's index and the run's count of steps, or the step's rows done and total
    double overall;  // the bar's fill
    const char* text;
  };
  // The bar shows the finished steps plus the share of the running one. With four steps each is
  // worth 0.25, so 4 of 10 rows in step 1 gives 0.25 x 0.4 = 0.1. Rows beyond the total count as
  // the total: 5 of 3 in step 3 stops at 0.75. The percentage is cut and not rounded: 2999 of 3000
  // in the last step is 99.99 and reads 99 %, so 100 % appears when the run is really through.
  const Call kCalls[] = {
      {kStep, 1, 4, 0.0, "0 % (Step 1 of 4: Complaints)"},
      {kRows, 0, 10, 0.0, "0 % (Step 1 of 4: Complaints)"},
      {kRows, 4, 10, 0.1, "10 % (Step 1 of 4: Complaints)"},
      {kRows, 10, 10, 0.25, "25 % (Step 1 of 4: Complaints)"},
      {kStep, 2, 4, 0.25, "25 % (Step 2 of 4: Complaints)"},
      {kRows, 0, 0, 0.25, "25 % (Step 2 of 4: Complaints)"},  // no rows to count
      {kStep, 3, 4, 0.5, "50 % (Step 3 of 4: Complaints)"},   // the step without rows is done
      {kRows, 1, 3, 0.5 + 0.25 / 3, "58 % (Step 3 of 4: Complaints)"},
      {kRows, 5, 3, 0.75, "75 % (Step 3 of 4: Complaints)"},  // more rows than counted
      {kStep, 4, 4, 0.75, "75 % (Step 4 of 4: Complaints)"},
      {kRows, 2999, 3000, 0.75 + 0.25 * 2999 / 3000, "99 % (Step 4 of 4: Complaints)"},
      {kRows, 3000, 3000, 1.0, "100 % (Step 4 of 4: Complaints)"},
  };
  auto w = MakeWindow();
  auto* bar = Get<QProgressBar>(*w, "runProgress");
  const QRect place = bar->geometry();
  for (const Call& c : kCalls) {
    SCOPED_TRACE(::testing::Message() << (c.kind == kStep ? "step " : "rows ") << c.a << ", " << c.b);
    if (c.kind == kStep) {
      w->StepStarted(static_cast<int>(c.a), static_cast<int>(c.b), "Complaints");
    } else {
      w->RowProgress(c.a, c.b);
    }
    // The fill is taken as a share of the bar's own range, so the test does not depend on which
    // minimum and maximum the window chose. The tolerance of 0.001 leaves room for whole-number
    // values.
    const double filled =
        static_cast<double>(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    EXPECT_NEAR(filled, c.overall, 0.001);
    EXPECT_EQ(bar->text().toStdString(), c.text);
  }
  // Neither the changing text nor the fill may move or resize the bar.
  EXPECT_EQ(bar->geometry(), place);
}

TEST_F(WindowTest, ACloseOrEscDuringARunAsksWhetherToStopIt) {
  struct Case {
    const char* what;
    bool by_close;  // else Esc
    bool yes;
  };
  const std::vector<Case> cases = {
      {"close, Yes: the run stops and the window closes after it", true, true},
      {"close, No: the run goes on", true, false},
      {"Esc, Yes: the run stops and the window stays", false, true},
      {"Esc, No: the run goes on", false, false},
  };
  MakeSample();
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs against the same sample files, so each needs a target account of its own.
    auto w = ShownAndReady(QStringLiteral("Stopped %1").arg(++run));
    ASSERT_TRUE(w->gDBOpen());

    // The operator acts once the complaints step has begun; the window is then as the run left it.
    bool acted = false, close_accepted = true, open_while_running = false;
    // Called for each line appended to a file; it waits for the one that marks the start of the
    // complaints step and acts once. `acted` is set before the action, so a line appended while
    // the action is under way cannot start it again.
    fs_.on_append = [&](std::string_view line) {
      if (acted || line.find("ComplaintRecord Function entered") == std::string_view::npos) return;
      acted = true;
      if (c.by_close) {
        close_accepted = w->close();
      } else {
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused widget as a real one would, or to the window when the run
        // has left nothing focused.
        QTest::keyClick(focus != nullptr ? focus : w.get(), Qt::Key_Escape);
      }
      // Read after the question has been answered but with the step still on the call stack: even
      // after a Yes the databases have to be open, since the step goes on using them.
      open_while_running = w->gDBOpen() && w->isVisible();
    };
    // The first two answers confirm the import and the third belongs to "Stop the import?", asked
    // from within the hook.
    messages_.answers = {true, true, c.yes};
    messages_.shown.clear();
    events_.clear();
    Get<QPushButton>(*w, "cmdImport")->click();
    fs_.on_append = nullptr;

    ASSERT_TRUE(acted);
    if (c.by_close) {
      EXPECT_FALSE(close_accepted) << "the close itself is ignored while the run is under way";
    }
    EXPECT_TRUE(open_while_running) << "the databases stay open under the running step";
    const std::string ending = c.yes ? "Import Stopped by the Operator" : "Import Completed";
    EXPECT_EQ(messages_.shown,
              (std::vector<Shown>{
                  {"Are you sure you wish to proceed?", context::MessageStyle::kYesNo},
                  {"Last chance, Are you sure you wish to proceed?", context::MessageStyle::kYesNo},
                  {"Stop the import?", context::MessageStyle::kYesNo},
                  {ending, context::MessageStyle::kStop},
              }));
    const std::string audit = testing::ReadFile(sample_.source_folder + "/" + run::kAuditFileName);
    // The clock is fixed, so the time written after each entry is known and the end of the audit
    // file can be compared character by character.
    const std::string stamp = format_.General(clock_.now) + "\r\n\r\n";
    if (c.yes) {
      // A stop takes effect between steps: the running step still writes that it is complete, then
      // the stopping is noted, and the next step's name does not occur at all.
      EXPECT_THAT(audit, ::testing::EndsWith("\r\n\r\nComplaintRecord Function Complete and Exit" + stamp +
                                             "Import Stopped by the Operator" + stamp));
      EXPECT_THAT(audit, ::testing::Not(HasSubstr("MasterFileRecord")));
    } else {
      EXPECT_THAT(audit, ::testing::EndsWith("\r\n\r\nImport Completed" + stamp));
    }

    // Just the confirmed close takes the window away. Esc with Yes ends the run but leaves the
    // window shown and its databases open.
    const bool closes = c.by_close && c.yes;
    EXPECT_FALSE(w->running());
    EXPECT_EQ(w->isVisible(), !closes);
    EXPECT_EQ(w->gDBOpen(), !closes);
    if (closes) {
      ASSERT_GE(events_.size(), 3u);
      // The last three events in order: the ending is shown first and the databases are closed
      // after it, so nothing is closed under a run that has still to report.
      EXPECT_EQ(std::vector<std::string>(events_.end() - 3, events_.end()),
                (std::vector<std::string>{"message " + ending, "close source", "close target"}))
          << "closed once the run had ended";
    } else {
      EXPECT_TRUE(Get<QPushButton>(*w, "cmdImport")->isEnabled());
    }
  }
}

// The header row as the dialog shows it. The rows expected in the next test list their counts in
// this same order, so the two have to change together.
const std::vector<std::string> kCheckColumns = {
    "Step", "Rows added", "Rows updated", "Files copied", "Files replaced", "Identical", "Missing"};

TEST_F(WindowTest, ACheckPredictsTheImportStepByStepAndWritesNothing) {
  MakeSample();
  auto w = ShownAndReady("Checked Bakery");
  ASSERT_TRUE(w->gDBOpen());
  // Taken after the databases were opened, because the opening itself adds files such as the
  // backup. From here on the check may change nothing in the folder.
  const auto before = testing::Snapshot(dir_.path());
  messages_.shown.clear();
  QTest::mouseClick(Get<QPushButton>(*w, "cmdCheck"), Qt::LeftButton);

  EXPECT_EQ(testing::Snapshot(dir_.path()), before) << "the check wrote to the databases or the folders";
  EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.target_path + ".002")) << "no backup beyond the opening's";
  EXPECT_TRUE(messages_.shown.empty()) << "the check asked or showed " << messages_.shown[0].text;
  ASSERT_EQ(checks_.results.size(), 1u);
  // Kept as the prediction that the real import at the end of the test is measured against.
  const run::CheckResult checked = checks_.results[0];
  EXPECT_EQ(checked.outcome, run::RunOutcome::kCompleted);
  EXPECT_EQ(Get<QLineEdit>(*w, "Mess1")->text().toStdString(), "") << "no run's progress is left showing";
  EXPECT_FALSE(w->running());
  EXPECT_TRUE(Get<QPushButton>(*w, "cmdCheck")->isEnabled());

  const CheckDialogView view = ViewOf(checked);
  EXPECT_EQ(view.title, "Import Check");
  EXPECT_EQ(view.labels.at("CheckEnding"), "Import Completed");
  // Both labels belong to a failed check. count() gives 0 for an absent label where at() would
  // throw, so a sum of 0 means neither exists.
  EXPECT_EQ(view.labels.count("CheckCause") + view.labels.count("CheckFailedStep"), 0u);
  // One row for each step and one more for the header, which is why step i is found in row i + 1.
  ASSERT_EQ(view.table.size(), checked.report.steps.size() + 1);
  EXPECT_EQ(view.table[0], kCheckColumns);
  for (std::size_t i = 0; i < checked.report.steps.size(); ++i) {
    const context::StepCounts& s = checked.report.steps[i];
    const std::vector<std::string> row = {s.step,
                                          std::to_string(s.rows_added),
                                          std::to_string(s.rows_updated),
                                          std::to_string(s.files_copied),
                                          std::to_string(s.files_replaced),
                                          std::to_string(s.files_identical),
                                          std::to_string(s.files_missing)};
    EXPECT_EQ(view.table[i + 1], row);
  }
  const auto complaints = std::find_if(view.table.begin(), view.table.end(),
                                       [](const auto& row) { return row[0] == "ComplaintRecord"; });
  ASSERT_NE(complaints, view.table.end());
  EXPECT_EQ((*complaints)[1], "6") << "the sample's six complaints would be added";

  // The import itself then does what the check said, step for step.
  messages_.answers = {true, true};
  // Same window, same accounts, nothing typed in between, so the import meets the state the check
  // saw. Its last message and its step summary have to be those of the check.
  Get<QPushButton>(*w, "cmdImport")->click();
  ASSERT_EQ(messages_.shown.size(), 3u);
  EXPECT_EQ(messages_.shown.back().text, checked.message);
  EXPECT_EQ(messages_.details.back(), context::SummaryText(checked.report.steps));
}

TEST_F(WindowTest, ACheckThatWouldFailShowsTheEndingTheCauseAndWhere) {
  struct Case {
    const char* what;
    bool open;            // both databases picked
    const char* account;  // the account to import from, when open
    const char* ending;   // the start of the ending shown
    const char* failed_step;
  };
  // The first case fails before any step, so it has no step, no cause and no table; the second
  // begins and then fails in a step, which gives all three.
  const Case kCases[] = {
      {"no databases open", false, "", "Cannot start the import: no databases are open", ""},
      {"an account the source lacks", true, "Nobody's Ltd", "Error during NewAccount - Import Cancelled",
       "NewAccount"},
  };
  MakeSample();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FrmMervane> w = c.open ? ShownAndReady("Failing Bakery") : MakeWindow();
    // ShownAndReady has entered an account that exists; this replaces it with one the source does
    // not have.
    if (c.open) Get<QComboBox>(*w, "cmboAccountSource")->setEditText(c.account);
    messages_.shown.clear();
    checks_.results.clear();
    Get<QPushButton>(*w, "cmdCheck")->click();

    EXPECT_TRUE(messages_.shown.empty()) << "shown in the check's dialog, not in a box";
    ASSERT_EQ(checks_.results.size(), 1u);
    const run::CheckResult& checked = checks_.results[0];
    EXPECT_EQ(checked.outcome, c.open ? run::RunOutcome::kCancelled : run::RunOutcome::kNotStarted);
    const CheckDialogView view = ViewOf(checked);
    EXPECT_THAT(view.labels.at("CheckEnding"), StartsWith(c.ending));
    if (!c.open) {
      EXPECT_EQ(view.labels.count("CheckCause") + view.labels.count("CheckFailedStep"), 0u);
      EXPECT_TRUE(view.table.empty()) << "no step would begin";
      continue;
    }
    EXPECT_THAT(view.labels.at("CheckCause"), StartsWith("Error Occured: "));
    EXPECT_EQ(view.labels.at("CheckCause"), checked.report.cause);
    EXPECT_EQ(view.labels.at("CheckFailedStep"), c.failed_step);
    // When the step failed before it reached a row, the dialog says so in words instead of leaving
    // the label empty.
    EXPECT_EQ(view.labels.at("CheckRow"),
              checked.report.row.empty() ? "(before its first row)" : checked.report.row);
    ASSERT_GE(view.table.size(), 2u);
    // The table ends with the failing step, so the operator sees how far the import would have
    // come.
    EXPECT_EQ(view.table.back()[0], c.failed_step) << "the steps up to the failing one";
    // The check keeps its audit file to itself: none turns up beside the source, where an import
    // would put it.
    EXPECT_FALSE(fs_.IsOrdinaryFile(sample_.source_folder + "/" + run::kAuditFileName));
  }
}

TEST_F(WindowTest, ACheckThatCannotBeMadeIsShownAsAStopMessage) {
  MakeSample();
  auto w = ShownAndReady("Unchecked Bakery");
  // Switched on after the databases have been opened, so the refusal meets the check and not the
  // preparation.
  fs_.refuse_scratch_folders = true;
  messages_.shown.clear();
  Get<QPushButton>(*w, "cmdCheck")->click();
  // A check that could not be made has no result to present, so the reason comes as an ordinary
  // stop message instead.
  EXPECT_TRUE(checks_.results.empty());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_THAT(messages_.shown[0].text, HasSubstr("No space left on device"));
  EXPECT_EQ(messages_.shown[0].style, context::MessageStyle::kStop);
  EXPECT_TRUE(Get<QPushButton>(*w, "cmdCheck")->isEnabled());
}

TEST_F(WindowTest, DuringARunOrACheckTheWindowTakesNoInput) {
  // The progress line is not in the list: it is kept from input during a run by being read-only,
  // which has a test of its own.
  const std::vector<std::string> kInputs = {
      "cmboAccountSource", "impDBFileName", "cmdFindSourceDBFile", "cmboAccountTarget", "cmboImportUser",
      "cmdImport",         "cmdCheck",      "cmdFindTargetFile",   "targetDBFileName",  "chkTargetUpdate"};
  MakeSample();
  int run = 0;
  for (const char* button : {"cmdImport", "cmdCheck"}) {
    SCOPED_TRACE(button);
    auto w = ShownAndReady(QStringLiteral("Busy %1").arg(++run));
    // The window as the first line of the audit file (the check's is a scratch copy) finds it.
    std::vector<std::string> enabled;
    bool seen = false, running = false;
    // Looks at the first append and ignores the rest, as one glance during the run is enough. The
    // names of enabled controls are collected rather than counted, so a failure tells which
    // control was left open.
    fs_.on_append = [&](std::string_view) {
      if (seen) return;
      seen = true;
      running = w->running();
      for (const std::string& name : kInputs)
        if (Get<QWidget>(*w, name.c_str())->isEnabled()) enabled.push_back(name);
    };
    // The two answers are for the import; the check asks nothing before it starts.
    messages_.answers = {true, true};
    Get<QPushButton>(*w, button)->click();
    fs_.on_append = nullptr;

    ASSERT_TRUE(seen);
    EXPECT_TRUE(running);
    EXPECT_EQ(enabled, std::vector<std::string>{});
    EXPECT_FALSE(w->running());
    for (const std::string& name : kInputs) EXPECT_TRUE(Get<QWidget>(*w, name.c_str())->isEnabled()) << name;
  }
}

TEST_F(WindowTest, AConfirmedCloseDuringACheckStopsItAndClosesTheWindowWithoutItsResult) {
  MakeSample();
  auto w = ShownAndReady("Closed Bakery");
  const auto before = testing::Snapshot(dir_.path());
  bool acted = false, close_accepted = true;
  fs_.on_append = [&](std::string_view line) {
    if (acted || line.find("ComplaintRecord Function entered") == std::string_view::npos) return;
    acted = true;
    close_accepted = w->close();
  };
  // One answer, for the question that the close raises. A check has no confirming questions to
  // answer first.
  messages_.answers = {true};
  messages_.shown.clear();
  events_.clear();
  Get<QPushButton>(*w, "cmdCheck")->click();
  fs_.on_append = nullptr;

  ASSERT_TRUE(acted);
  EXPECT_FALSE(close_accepted) << "the close itself waits for the check to end";
  EXPECT_EQ(messages_.shown, (std::vector<Shown>{{"Stop the check?", context::MessageStyle::kYesNo}}));
  // The operator has closed the window, so the result of the stopped check is dropped and not
  // presented.
  EXPECT_TRUE(checks_.results.empty());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(std::vector<std::string>(events_.end() - 2, events_.end()),
            (std::vector<std::string>{"close source", "close target"}));
  // The opening's lock files went with the closing; everything else is as it was.
  auto without_locks = [](std::map<std::string, std::string> entries) {
    std::erase_if(entries, [](const auto& entry) { return entry.first.ends_with(".lock"); });
    return entries;
  };
  EXPECT_EQ(without_locks(testing::Snapshot(dir_.path())), without_locks(before));
}

TEST_F(WindowTest, TheDatabaseFilterOfTheDialogListsMdbFilesInAnyLetterCase) {
  auto w = MakeWindow();
  Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();  // cancelled; only the request is wanted
  ASSERT_EQ(dialog_.requests.size(), 1u);
  OpenFileRequest request = dialog_.requests[0];
  const std::string folder = dir_.File("files");
  std::filesystem::create_directories(folder);
  // Three names that differ in the letter case of the same ending, and two with other endings that
  // the database filter must keep out.
  for (const char* name : {"a.mdb", "B.MDB", "c.Mdb", "d.db", "e.txt"})
    testing::WriteFile(folder + "/" + name, "x");
  request.start_folder = folder;

  std::unique_ptr<QFileDialog> dialog = NewOpenDialog(nullptr, request);
  // A native dialog has no Qt widgets inside, so the list view looked up below would not be found
  // in one.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(dialog->windowTitle(), "Find Database");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->selectedNameFilter().toStdString(), "DB Files") << "the patterns are not shown";
  dialog->show();
  // "listView" is the name Qt gives the file list inside its own dialog.
  auto* view = dialog->findChild<QListView*>("listView");
  ASSERT_NE(view, nullptr);
  auto listed = [&] {
    std::vector<std::string> names;
    // The model is a tree of the file system and the view shows one folder of it, so rows are
    // counted and read below the view's root and not from the top of the model.
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
      names.push_back(view->model()->index(i, 0, view->rootIndex()).data().toString().toStdString());
    }
    return names;
  };
  // Qt's file model reads a folder in the background, so the rows arrive after show() has
  // returned. Waits up to 5000 ms for the expected number.
  auto rows_become = [&](int n) {
    return QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == n; }, 5000);
  };
  ASSERT_TRUE(rows_become(3)) << ::testing::PrintToString(listed());
  EXPECT_THAT(listed(), ElementsAre("a.mdb", "B.MDB", "c.Mdb"));
  // The dialog knows its filters in the form AnyCaseFilter gives them, so the plain text from the
  // request has to go through the same function to be recognised.
  dialog->selectNameFilter(AnyCaseFilter(QString::fromStdString(request.filters[1])));
  ASSERT_TRUE(rows_become(1)) << ::testing::PrintToString(listed());
  EXPECT_THAT(listed(), ElementsAre("d.db"));
}

// GTK's file dialog, which Qt takes on a GNOME-like desktop, matches each pattern of a filter letter by
// letter; the filters the dialog gets match the database files whatever the letter case of their names.
TEST_F(WindowTest, TheFiltersTheDialogGetsMatchInAnyLetterCaseAlsoLetterByLetter) {
  auto w = MakeWindow();
  Get<QPushButton>(*w, "cmdFindSourceDBFile")->click();  // cancelled; only the request is wanted
  ASSERT_EQ(dialog_.requests.size(), 1u);
  std::unique_ptr<QFileDialog> dialog = NewOpenDialog(nullptr, dialog_.requests[0]);
  const QStringList filters = dialog->nameFilters();
  ASSERT_EQ(filters.size(), 3);
  // The patterns of a filter, as Qt hands them to GTK: those in its last parentheses.
  auto patterns = [](const QString& filter) {
    // Takes what stands between the last opening parenthesis and the closing one at the end. For
    // "A (*.b)", 7 characters with the parenthesis at 2, it takes 7 - 2 - 2 = 3 characters from
    // index 3, which is "*.b".
    const qsizetype open = filter.lastIndexOf('(');
    return filter.mid(open + 1, filter.size() - open - 2).split(' ', Qt::SkipEmptyParts);
  };
  auto matched = [&](int filter, const char* name) {
    for (const QString& p : patterns(filters[filter])) {
      // With no flags fnmatch tells upper from lower case, so a name passes only if the pattern
      // itself allows for both.
      if (::fnmatch(p.toUtf8().constData(), name, 0) == 0) return true;
    }
    return false;
  };
  struct Case {
    int filter;
    const char* name;
    bool shown;
  };
  // Besides the letter cases, "complain.mdb.txt" shows that a pattern has to match the whole name
  // and not just occur in it, and the last entry that the third filter lets any file through.
  const Case kCases[] = {
      {0, "complain.mdb", true},   {0, "COMPLAIN.MDB", true},      {0, "Complain.Mdb", true},
      {0, "complain.db", false},   {0, "complain.mdb.txt", false}, {1, "target.DB", true},
      {1, "target.Sqlite3", true}, {1, "complain.mdb", false},     {2, "notes.txt", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << filters[c.filter].toStdString() << " " << c.name);
    EXPECT_EQ(matched(c.filter, c.name), c.shown);
  }
  EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails)) << "the filters show their names only";
  EXPECT_EQ(filters[0].left(filters[0].indexOf('(')).trimmed().toStdString(), "DB Files");
}

// The check dialog stays within the screen whatever the scale (a font twice the size stands for scale 2 on a
// screen half as wide: here 2.5 on this 800 pixels wide screen is harsher than 2 on a 1280 pixels wide one),
// its table scrolling, and keeps a path in its texts whole where the screen allows.
// A check that failed part way through 25 long-named steps, its texts naming a long path.
run::CheckResult LongCheckResult(const std::string& path) {
  run::CheckResult result;
  result.outcome = run::RunOutcome::kCancelled;
  result.message = "Error during Docindx - Import Cancelled";
  result.report.cause = "Error Occured: cannot open " + path;
  result.report.failed_step = "DocindxRecordsWithTheirScannedDocuments";
  // Enough long-named steps that the table would be much too tall for the screen if it did not
  // scroll, with counts up to 25000000 to widen the number column.
  for (int i = 1; i <= 25; ++i) {
    context::StepCounts step;
    step.step = "TransferStepWithAFairlyLongName" + std::to_string(i);
    step.rows_added = 1000000L * i;
    result.report.steps.push_back(step);
  }
  return result;
}

// The check dialog of `result` made under the application's font at `scale` times its size.
std::unique_ptr<QDialog> CheckDialogAtScale(const run::CheckResult& result, double scale) {
  // The application's font is shared by all tests, so it is kept here and put back as soon as the
  // dialog has been made.
  const QFont kept = QApplication::font();
  QFont font = kept;
  font.setPointSizeF(kept.pointSizeF() * scale);
  QApplication::setFont(font);
  std::unique_ptr<QDialog> dialog = NewCheckDialog(nullptr, result);
  QApplication::setFont(kept);
  return dialog;
}

TEST(CheckDialogTest, StaysWithinTheScreenAtAnyScaleAndKeepsPathsWhole) {
  const std::string path = "/srv/complaints/shared/2026/accounts-to-move/northern-region/Import.Aud";
  const run::CheckResult result = LongCheckResult(path);
  for (double scale : {1.0, 1.5, 2.0, 2.5}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    std::unique_ptr<QDialog> dialog = CheckDialogAtScale(result, scale);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The available geometry leaves out room that the desktop keeps for panels, so it is the space
    // a window can really use.
    const QRect room = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->width(), room.width());
    EXPECT_LE(dialog->height(), room.height());
    auto* table = dialog->findChild<QTableWidget*>("CheckSteps");
    ASSERT_NE(table, nullptr);
    // The table is what gives way when room is short, but not below its header and three rows.
    EXPECT_GE(table->height(), table->horizontalHeader()->height() + 3 * table->rowHeight(0))
        << "the table keeps a few rows in view";
    auto* cause = dialog->findChild<QLabel*>("CheckCause");
    ASSERT_NE(cause, nullptr);
    const int path_width = cause->fontMetrics().horizontalAdvance(QString::fromStdString(path));
    // The path can stay whole only where the screen has room for it and for the dialog's margins,
    // put at 100 pixels here. On a screen 800 wide, paths of less than 700 pixels are tested.
    if (path_width < room.width() - 100) {
      EXPECT_GE(cause->width(), path_width) << "the path is broken inside a name";
    }
  }
}

// Whether `shown` lies whole in `dialog` as it is, or in the contents of a scroll area of the dialog, which
// scroll far enough to bring all of it into view.
bool InViewOrScrollsInto(const QWidget* shown, const QDialog* dialog) {
  const QRect in_dialog(shown->mapTo(dialog, QPoint(0, 0)), shown->size());
  // Climbs from the widget to the nearest scroll area that has contents; the first one found
  // decides. Without one the widget must lie in the dialog as it stands.
  for (const QWidget* up = shown->parentWidget(); up != nullptr && up != dialog; up = up->parentWidget()) {
    const auto* scroll = qobject_cast<const QScrollArea*>(up);
    if (scroll == nullptr || scroll->widget() == nullptr) continue;
    const QWidget* contents = scroll->widget();
    const QRect in_contents(shown->mapTo(contents, QPoint(0, 0)), shown->size());
    // How far the contents can be brought into view, measured from their top left corner. A
    // viewport 300 high whose bar goes up to 200 reaches down to row 500.
    const QSize reach = scroll->viewport()->size() + QSize(scroll->horizontalScrollBar()->maximum(),
                                                           scroll->verticalScrollBar()->maximum());
    // Scrolling helps only if the scroll area can itself be seen, so its rectangle has to lie
    // within the dialog as well.
    return QRect(QPoint(0, 0), reach).contains(in_contents) &&
           dialog->rect().contains(QRect(scroll->mapTo(dialog, QPoint(0, 0)), scroll->size()));
  }
  return dialog->rect().contains(in_dialog);
}

// Past the scale at which the table can give up enough, the dialog still fits the screen's available room,
// frame and all, its Close button in view; what does not fit scrolls into view, each text whole. At a scale
// it fits in, nothing scrolls.
TEST(CheckDialogTest, FitsTheScreenWithItsButtonInViewAtEveryScale) {
  const std::string path = "/srv/complaints/shared/2026/accounts-to-move/northern-region/Import.Aud";
  run::CheckResult result = LongCheckResult(path);
  result.report.row = "42";
  result.messages = {"Audit file: " + path, "Some scanned documents could not be found in " + path};
  // At 1.0 everything has to fit without scrolling; the larger scales go beyond what shrinking the
  // table can make up for.
  for (double scale : {1.0, 3.0, 4.0, 6.0}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    std::unique_ptr<QDialog> dialog = CheckDialogAtScale(result, scale);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect room = dialog->screen()->availableGeometry();
    // The frame geometry includes the title bar and borders, so the whole window has to be on the
    // screen and not just its contents.
    EXPECT_TRUE(room.contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height() << " on "
        << room.width() << "x" << room.height();

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    // A child can be visible to Qt and still lie partly outside its window, so its rectangle is
    // compared with the dialog's in addition to the visibility.
    EXPECT_TRUE(dialog->rect().contains(QRect(close->mapTo(dialog.get(), QPoint(0, 0)), close->size())))
        << "the Close button is cut off";

    std::vector<const QWidget*> shown;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->objectName().isEmpty()) continue;
      shown.push_back(label);
      // Its text wrapped at its width: no line wider than the label, no line below it.
      const QRect inside = label->contentsRect();
      // Lays the text out at the label's inner width with practically unlimited height. A word
      // that cannot be broken makes the result wider than the label, and too many lines make it
      // taller; the two checks below catch one each.
      const QRect needs = label->fontMetrics().boundingRect(QRect(0, 0, inside.width(), 1 << 20),
                                                            Qt::TextWordWrap, label->text());
      EXPECT_LE(needs.width(), inside.width()) << label->objectName().toStdString() << " is cut at the side";
      EXPECT_LE(needs.height(), inside.height())
          << label->objectName().toStdString() << " is cut at the foot";
    }
    ASSERT_NE(dialog->findChild<QTableWidget*>("CheckSteps"), nullptr);
    shown.push_back(dialog->findChild<QTableWidget*>("CheckSteps"));
    for (const QWidget* w : shown)
      EXPECT_TRUE(InViewOrScrollsInto(w, dialog.get()))
          << w->objectName().toStdString() << " is out of reach";

    if (scale == 1.0) {
      for (const QScrollArea* scroll : dialog->findChildren<QScrollArea*>()) {
        // A scroll bar whose maximum is 0 has nowhere to go, which means the contents fit in the
        // viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "it scrolls where it fits";
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "it scrolls where it fits";
      }
    }
  }
}

// The platform's question box presses the answer it is to default to on Return, and No on Esc.
TEST(MessageBoxesTest, AQuestionPressesItsDefaultOnReturnAndNoOnEsc) {
  struct Case {
    const char* what;
    bool yes_is_default;
    Qt::Key key;
    bool answer;
  };
  // The third case is the one that tells Esc from the default: with Yes as the default, Esc still
  // has to answer No.
  const Case kCases[] = {
      {"Yes by default, Return", true, Qt::Key_Return, true},
      {"No by default, Return", false, Qt::Key_Return, false},
      {"Yes by default, Esc", true, Qt::Key_Escape, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text, default_button;
    QObject scope;  // ends the queued key press with the case
    // Ask blocks until the box is answered, so the key press is queued beforehand and is delivered
    // by the box's own event loop.
    QTimer::singleShot(0, &scope, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      text = box->text().toStdString();
      if (box->defaultButton() != nullptr)
        default_button = box->defaultButton()->text().remove('&').toStdString();
      QTest::keyClick(box, c.key);
    });
    EXPECT_EQ(PlatformMessageBoxes()->Ask(nullptr, "Stop the import?", c.yes_is_default), c.answer);
    EXPECT_EQ(text, "Stop the import?");
    EXPECT_EQ(default_button, c.yes_is_default ? "Yes" : "No");
  }
}

// A box is as wide as its paths and its title need, so that neither is broken or cut, and no wider than the
// screen.
TEST(MessageBoxesTest, ABoxIsWideEnoughForItsPathsAndTitleWithinTheScreen) {
  const std::string path =
      "/srv/complaints/shared/2026/accounts-to-move/branch-offices/northern-region/Import.Aud";
  struct Case {
    const char* what;
    QString title;  // the application's, which the boxes carry
    std::string informative;
  };
  // The first two cases each make one part the widest, the path or the title. In the third the
  // path is four times as long, so the box must stop at the screen's width instead of growing with
  // it.
  const Case kCases[] = {
      {"a long path", "complaint-import", "Audit file: " + path},
      {"a long title", "Complaint Account Data Import Utility - complain.mdb", ""},
      {"a path longer than the screen", "complaint-import", "Audit file: " + path + path + path + path},
  };
  const QString kept = QGuiApplication::applicationDisplayName();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    QGuiApplication::setApplicationDisplayName(c.title);
    int box_width = 0, title_width = 0, label_width = 0, path_width = 0, screen_width = 0;
    QObject scope;
    // Queued for the same reason as in the test before: the box blocks its caller, so it can be
    // measured only from within its own event loop. Return then closes it and lets the test go on.
    QTimer::singleShot(0, &scope, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      box_width = box->width();
      ASSERT_TRUE(box->windowTitle().isEmpty()) << "the box carries the application's caption";
      title_width = box->fontMetrics().horizontalAdvance(QGuiApplication::applicationDisplayName());
      screen_width = box->screen()->availableGeometry().width();
      // Qt's own name for the text under the message. The case with an empty text may have no such
      // label, and its two widths then stay 0.
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        label_width = label->width();
        path_width = label->fontMetrics().horizontalAdvance(QString::fromStdString(path));
      }
      QTest::keyClick(box, Qt::Key_Return);
    });
    (void)PlatformMessageBoxes()->ShowWithDetails(nullptr, "Import Completed", context::MessageStyle::kStop,
                                                  c.informative, "");
    // Still 0 if the queued step did not find a box, which would make the comparisons below
    // meaningless.
    ASSERT_GT(box_width, 0);
    EXPECT_LE(box_width, screen_width);
    // The title bar also holds the close button and the window manager's margins.
    EXPECT_GE(box_width, std::min(title_width + 100, screen_width)) << "the title is cut";
    // Lets the first case through and keeps out the other two. The text is 12 characters plus the
    // path of 86, so 98 is below twice the path, 172; the one with four paths is 356 long, and no
    // box within the screen could be expected to hold it on one line.
    if (!c.informative.empty() && c.informative.size() < 2 * path.size()) {
      EXPECT_GE(label_width, path_width) << "the path is broken inside a name";
    }
  }
  // The display name belongs to the whole application, so it is put back for the tests that
  // follow.
  QGuiApplication::setApplicationDisplayName(kept);
}

TEST(DialogFolderTest, EmptyMeansDocumentsFolder) {
  testing::TempDir home;
  const char* old_home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable has
  // been changed.
  const std::string kept = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  // With the home folder moved to a fresh temporary one, the expected path is known whatever the
  // user who runs the tests has set up. A folder that is given comes back unchanged, its final
  // slash included.
  EXPECT_EQ(DialogFolder(""), home.File("Documents"));
  EXPECT_EQ(DialogFolder("/srv/data/"), "/srv/data/");
  // A variable that was not set before is removed again and not left as an empty string, which
  // programs may treat differently.
  if (old_home != nullptr) {
    ::setenv("HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace cimport::app

// The platform has to be chosen before the QApplication is made, as that is when Qt loads it. A
// value already in the environment is kept, which is how the X11 test can be run with xcb.
int main(int argc, char** argv) {
  // The window is tested without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // One application for all tests, made before any widget exists. It takes Qt's own options out of
  // the arguments, and GoogleMock, which also sets up GoogleTest, then sees the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

// The import window in native controls, made in this process and looked at through Win32 calls: its caption,
// each control by its ID with its place at 96 DPI, the tab order, Enter and Esc, a whole import driven
// through the controls with the dialogs answered by the test, and the system's own question box and check
// dialog. It needs a desktop: under Wine an X server (scripts/test-windows.sh starts one).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/form_layout.h"
#include "app/win32/form_window_win32.h"
#include "config/settings.h"
#include "run/file_names.h"
#include "sample/sample_generator.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::app::win32 {
namespace {

using ::testing::HasSubstr;

constexpr char kWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";

struct Asked {
  std::string question;
  DefaultAnswer default_answer;
};

// Records every box and answers the questions and file picks from scripts (No and a cancel once they run
// out). `on_message` runs inside a message box, as the operator would act while it is shown.
class ScriptedDialogs final : public WindowDialogs {
 public:
  void Message(HWND, const std::string& text, context::MessageStyle style, const std::string& informative,
               const std::string& details) override {
    messages.push_back(text);
    styles.push_back(style);
    this->details.push_back(informative + "\n" + details);
    if (on_message) on_message(text);
  }
  bool Ask(HWND, const std::string& question, DefaultAnswer default_answer) override {
    asked.push_back({question, default_answer});
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFile(HWND, const OpenFileRequest& request) override {
    requests.push_back(request);
    if (files.empty()) return std::nullopt;
    std::optional<std::string> file = files.front();
    files.pop_front();
    return file;
  }
  void ShowCheck(HWND, const run::CheckResult& result, int) override { checks.push_back(result.message); }

  std::vector<std::string> messages, details, checks;
  std::vector<context::MessageStyle> styles;
  std::vector<Asked> asked;
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> files;
  std::vector<OpenFileRequest> requests;
  std::function<void(const std::string&)> on_message;
};

std::string ClassName(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return Narrow(name);
}

std::string WindowText(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return Narrow(text);
}

// The rectangle of `control` in its parent's client area.
RECT PlaceOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The control that has the focus, or the combo box whose edit field has it.
HWND FocusedControl() {
  HWND focus = GetFocus();
  if (focus != nullptr && ClassName(GetParent(focus)) == "ComboBox") return GetParent(focus);
  return focus;
}

// The edit field of a combo box.
HWND EditOf(HWND box) {
  COMBOBOXINFO parts = {};
  parts.cbSize = sizeof(parts);
  return GetComboBoxInfo(box, &parts) ? parts.hwndItem : nullptr;
}

// The entries of a combo box's drop-down, in its order.
std::vector<std::string> EntriesOf(HWND box) {
  std::vector<std::string> entries;
  const int count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t entry[256] = {};
    if (SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 256)
      SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    entries.push_back(Narrow(entry));
  }
  return entries;
}

// Types `text` into `edit` a character at a time, as the keyboard would, through the window's message
// handling.
void Type(HWND edit, const std::string& text) {
  for (wchar_t ch : Wide(text)) {
    PostMessageW(edit, WM_CHAR, ch, 1);
    (void)FormWindow::PumpWaitingMessages();
  }
}

// Presses `key` on the control that has the focus, through the window's message handling.
void PressKey(WPARAM key) {
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  (void)FormWindow::PumpWaitingMessages();
}

class Win32WindowTest : public ::testing::Test {
 protected:
  Win32WindowTest()
      : store_(config::OpenIniFile(*DefaultFileSystem(), dir_.File("settings.ini"), 1 << 20).value()) {}

  std::unique_ptr<FormWindow> MakeWindow() {
    WindowServices services;
    services.dialogs = &dialogs_;
    services.quit_on_close = false;
    services.settings = &settings_;
    services.run = {DefaultFileSystem(), &clock_, &format_};
    services.program_folder = dir_.path();
    auto w = std::make_unique<FormWindow>(services);
    if (w->hwnd() == nullptr) ADD_FAILURE() << "no window could be made: is there a display?";
    return w;
  }

  // A window loaded and shown, the warning dismissed.
  std::unique_ptr<FormWindow> Shown() {
    auto w = MakeWindow();
    if (w->hwnd() != nullptr) w->LoadAndShow();
    (void)FormWindow::PumpWaitingMessages();
    return w;
  }

  void MakeSample() {
    sample::SampleOptions options;
    options.out_folder = dir_.File("sample");
    options.complaints = 6;
    Status made = sample::GenerateSampleDatabases(*DefaultFileSystem(), options, &sample_);
    ASSERT_TRUE(made.ok()) << made.message();
  }

  static void Click(FormWindow& w, Control button) { SendMessageW(w.Handle(button), BM_CLICK, 0, 0); }

  testing::TempDir dir_;
  testing::FixedClock clock_;
  testing::FixedFormat format_;
  std::unique_ptr<config::SettingsStore> store_;
  config::Settings settings_{store_.get()};
  ScriptedDialogs dialogs_;
  sample::SampleResult sample_;
};

TEST_F(Win32WindowTest, IsFoundByItsCaptionWithAFixedBorderAndTheClientSizeCentredOnTheScreen) {
  auto w = Shown();
  ASSERT_NE(w->hwnd(), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, L"Complaint Account Data Import Utility"), w->hwnd());
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{kWarning});
  EXPECT_EQ(dialogs_.styles, std::vector<context::MessageStyle>{context::MessageStyle::kExclamation});

  const LONG_PTR style = GetWindowLongPtrW(w->hwnd(), GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0) << "a fixed border, no buttons";
  EXPECT_NE(style & WS_SYSMENU, 0) << "it closes";
  EXPECT_NE(GetWindow(w->hwnd(), GW_OWNER), nullptr) << "an owned window has no button in the task bar";
  EXPECT_EQ(GetWindowLongPtrW(w->hwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_EQ(GetMenu(w->hwnd()), nullptr);

  RECT client;
  GetClientRect(w->hwnd(), &client);
  EXPECT_EQ(client.right, 470) << "7050 twips at 96 DPI";
  EXPECT_EQ(client.bottom, 336) << "5040 twips at 96 DPI";
  RECT frame;
  GetWindowRect(w->hwnd(), &frame);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(w->hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  EXPECT_NEAR(frame.left + frame.right, monitor.rcWork.left + monitor.rcWork.right, 1);
  EXPECT_NEAR(frame.top + frame.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 1);
}

TEST_F(Win32WindowTest, EachControlHasItsIdKindCaptionAndPlaceAtNinetySixDpi) {
  auto w = MakeWindow();
  ASSERT_NE(w->hwnd(), nullptr);
  const std::vector<ControlLayout>& layout = FormControls();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ControlLayout& c = layout[i];
    SCOPED_TRACE(c.name);
    HWND control = GetDlgItem(w->hwnd(), kFirstControlId + static_cast<int>(i));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), kFirstControlId + static_cast<int>(i));
    if (c.control) {
      EXPECT_EQ(w->Handle(*c.control), control);
    }

    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    switch (c.kind) {
      case ControlKind::kLabel:
        EXPECT_EQ(ClassName(control), "Static");
        EXPECT_EQ(style & SS_TYPEMASK, SS_CENTER) << "text centred";
        break;
      case ControlKind::kTextBox:
        EXPECT_EQ(ClassName(control), "Edit");
        EXPECT_EQ((style & ES_CENTER) != 0, c.centred);
        EXPECT_EQ(style & ES_READONLY, 0) << "editable";
        break;
      case ControlKind::kList:
        EXPECT_EQ(ClassName(control), "ComboBox");
        EXPECT_EQ(style & 3, CBS_DROPDOWN) << "the editable drop-down kind";
        EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), 0);
        break;
      case ControlKind::kButton:
        EXPECT_EQ(ClassName(control), "Button");
        EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
        break;
      case ControlKind::kCheckBox:
        EXPECT_EQ(ClassName(control), "Button");
        EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
        EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        break;
      case ControlKind::kProgressBar:
        EXPECT_EQ(ClassName(control), "msctls_progress32");
        break;
    }
    if (c.kind != ControlKind::kProgressBar) {
      EXPECT_EQ(WindowText(control), c.caption);
    }

    // 15 twips to the pixel at 96 DPI, to within a pixel.
    const RECT r = PlaceOf(control);
    EXPECT_NEAR(r.left, c.left / 15.0, 1.0);
    EXPECT_NEAR(r.top, c.top / 15.0, 1.0);
    EXPECT_NEAR(r.right - r.left, c.width / 15.0, 1.0);
    EXPECT_NEAR(r.bottom - r.top, c.height / 15.0, 1.0);
  }
}

// Moved to a monitor of another DPI, the window is laid out anew for it: 10 twips to the pixel at 144 DPI.
TEST_F(Win32WindowTest, AChangeOfDpiLaysTheWindowOutAnewAtTheNewDpi) {
  auto w = MakeWindow();
  ASSERT_NE(w->hwnd(), nullptr);
  RECT suggested = {10, 20, 10 + 720, 20 + 540};
  SendMessageW(w->hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT client;
  GetClientRect(w->hwnd(), &client);
  EXPECT_EQ(client.right, 705);
  EXPECT_EQ(client.bottom, 504);
  RECT frame;
  GetWindowRect(w->hwnd(), &frame);
  EXPECT_EQ(frame.left, 10) << "at the place the system suggests";
  EXPECT_EQ(frame.top, 20);
  const std::vector<ControlLayout>& layout = FormControls();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ControlLayout& c = layout[i];
    SCOPED_TRACE(c.name);
    const RECT r = PlaceOf(GetDlgItem(w->hwnd(), kFirstControlId + static_cast<int>(i)));
    EXPECT_NEAR(r.left, c.left / 10.0, 1.0);
    EXPECT_NEAR(r.top, c.top / 10.0, 1.0);
    EXPECT_NEAR(r.right - r.left, c.width / 10.0, 1.0);
    if (c.kind == ControlKind::kList) {
      // A closed combo box is at least as tall as its font needs, which grows a little faster than the DPI.
      EXPECT_GE(r.bottom - r.top, c.height / 10.0 - 1.0);
      EXPECT_LE(r.bottom - r.top, c.height / 10.0 + 3.0);
    } else {
      EXPECT_NEAR(r.bottom - r.top, c.height / 10.0, 1.0);
    }
  }
}

TEST_F(Win32WindowTest, TabGoesThroughTheControlsInTheTablesOrderFromTheFirstAccountList) {
  auto w = Shown();
  ASSERT_NE(w->hwnd(), nullptr);
  std::vector<HWND> expected;
  const std::vector<ControlLayout>& layout = FormControls();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].kind != ControlKind::kLabel && layout[i].kind != ControlKind::kProgressBar)
      expected.push_back(GetDlgItem(w->hwnd(), kFirstControlId + static_cast<int>(i)));
  }
  ASSERT_EQ(expected.front(), w->Handle(Control::cmboAccountSource));
  EXPECT_EQ(FocusedControl(), expected.front()) << "the first control has the focus when the window opens";

  // As the dialog manager orders them, and as Tab moves the focus, round to the first again.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const HWND next = expected[(i + 1) % expected.size()];
    EXPECT_EQ(GetNextDlgTabItem(w->hwnd(), expected[i], FALSE), next) << "after " << i;
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), next) << "Tab after " << i;
  }
  EXPECT_EQ(GetNextDlgTabItem(w->hwnd(), expected.front(), TRUE), expected.back()) << "Shift+Tab";
}

TEST_F(Win32WindowTest, EnterPressesTheFocusedButtonOnlyAndEscWithoutARunDoesNothing) {
  auto w = Shown();
  ASSERT_NE(w->hwnd(), nullptr);
  struct Case {
    Control focused;
    bool opens_dialog;
  };
  for (const Case& c : {Case{Control::impDBFileName, false}, Case{Control::cmboAccountTarget, false},
                        Case{Control::cmdFindSourceDBFile, true}, Case{Control::cmdFindTargetFile, true}}) {
    SCOPED_TRACE(ControlName(c.focused));
    dialogs_.requests.clear();
    SendMessageW(w->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w->Handle(c.focused)), TRUE);
    PressKey(VK_RETURN);
    ASSERT_EQ(dialogs_.requests.size(), c.opens_dialog ? 1u : 0u);
    if (c.opens_dialog) {
      EXPECT_EQ(dialogs_.requests[0].title, "Find Database");
      EXPECT_EQ(dialogs_.requests[0].filters.front(), "DB Files (*.MDB)");
    }
  }
  dialogs_.asked.clear();
  PressKey(VK_ESCAPE);
  EXPECT_TRUE(dialogs_.asked.empty());
  EXPECT_FALSE(w->closed()) << "Esc does not close the window";
}

// Typing into a list offers in its drop-down the entries that hold the typed text anywhere, in any letter
// case (the form's rule), and the text stays as typed with the caret after it. Down then picks the first
// entry offered, or keeps the text when none is; the drop-down opened by the operator holds every entry.
TEST_F(Win32WindowTest, TypingIntoAListOffersTheEntriesHoldingItKeepsTheTextAndDownPicksAnOfferedOne) {
  MakeSample();
  auto w = Shown();
  ASSERT_NE(w->hwnd(), nullptr);
  dialogs_.files = {sample_.source_path, sample_.target_path};
  Click(*w, Control::cmdFindSourceDBFile);
  Click(*w, Control::cmdFindTargetFile);
  ASSERT_TRUE(w->form().gDBOpen()) << dialogs_.messages.back();
  struct Case {
    Control list;
    std::string typed;
  };
  const Case kCases[] = {
      {Control::cmboAccountSource, "cMe"},           // inside entries, in the other letter case
      {Control::cmboAccountSource, "BRIEN'S b"},     // across a blank, not how any entry begins
      {Control::cmboAccountTarget, "GARDENS"},       // one entry of several beginning alike
      {Control::cmboAccountTarget, "no such name"},  // nothing offered
      {Control::cmboImportUser, "e"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(ControlName(c.list)) + " / " + c.typed);
    HWND box = w->Handle(c.list);
    HWND edit = EditOf(box);
    ASSERT_NE(edit, nullptr);
    SendMessageW(w->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    SetWindowTextW(box, L"");
    (void)FormWindow::PumpWaitingMessages();
    const std::vector<std::string> entries = EntriesOf(box);
    ASSERT_GE(entries.size(), 2u);
    std::vector<std::string> offered;
    for (const std::string& e : entries)
      if (ListOffers(e, c.typed)) offered.push_back(e);
    ASSERT_LT(offered.size(), entries.size()) << "the case narrows the list";

    Type(edit, c.typed);
    EXPECT_EQ(WindowText(box), c.typed) << "what was typed stays as typed";
    DWORD start = 0, end = 0;
    SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, c.typed.size()) << "the caret after the text";
    EXPECT_EQ(end, c.typed.size());
    EXPECT_EQ(EntriesOf(box), offered) << "the drop-down offers the entries holding it";
    EXPECT_EQ(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0) != FALSE, !offered.empty())
        << "shown when something is offered";

    PressKey(VK_DOWN);
    EXPECT_EQ(WindowText(box), offered.empty() ? c.typed : offered.front());
    PressKey(VK_RETURN);
    const std::string chosen = offered.empty() ? c.typed : offered.front();
    EXPECT_EQ(WindowText(box), chosen);
    EXPECT_EQ(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0), FALSE);

    // The operator opens the drop-down: every entry, the text unchanged.
    PressKey(VK_F4);
    EXPECT_NE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_EQ(EntriesOf(box), entries);
    EXPECT_EQ(WindowText(box), chosen);
    PressKey(VK_ESCAPE);
    EXPECT_EQ(WindowText(box), chosen);
  }
}

TEST_F(Win32WindowTest, AWholeImportRunsThroughTheControlsAndACloseDuringItAsksToStopWithNoAsDefault) {
  MakeSample();
  auto w = Shown();
  ASSERT_NE(w->hwnd(), nullptr);
  dialogs_.files = {sample_.source_path, sample_.target_path};
  Click(*w, Control::cmdFindSourceDBFile);
  Click(*w, Control::cmdFindTargetFile);
  ASSERT_TRUE(w->form().gDBOpen()) << dialogs_.messages.back();
  EXPECT_EQ(WindowText(w->Handle(Control::impDBFileName)), sample_.source_path);
  EXPECT_EQ(WindowText(w->Handle(Control::targetDBFileName)), sample_.target_path);
  for (Control list : {Control::cmboAccountSource, Control::cmboAccountTarget, Control::cmboImportUser})
    EXPECT_GT(SendMessageW(w->Handle(list), CB_GETCOUNT, 0, 0), 0) << ControlName(list);

  SetWindowTextW(w->Handle(Control::cmboAccountSource), Wide(sample_.main_account).c_str());
  SetWindowTextW(w->Handle(Control::cmboAccountTarget), L"O'Brien's Bakery (imported)");
  bool running = false, import_enabled = true;
  std::string progress, bar_text;
  dialogs_.on_message = [&](const std::string& text) {
    if (text != "Import Completed") return;
    running = w->form().running();
    import_enabled = IsWindowEnabled(w->Handle(Control::cmdImport)) != FALSE;
    progress = WindowText(w->Handle(Control::Mess1));
    bar_text = WindowText(w->Handle(Control::runProgress));
    // Esc, through the window's message handling, then a close: both ask whether to stop the run, and the
    // scripted answers have run out, so No.
    PostMessageW(w->hwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
    (void)FormWindow::PumpWaitingMessages();
    SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
  };
  dialogs_.answers = {true, true};
  dialogs_.messages.clear();
  Click(*w, Control::cmdImport);

  ASSERT_EQ(dialogs_.asked.size(), 4u);
  EXPECT_EQ(dialogs_.asked[0].question, "Are you sure you wish to proceed?");
  EXPECT_EQ(dialogs_.asked[1].question, "Last chance, Are you sure you wish to proceed?");
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(dialogs_.asked[i].question, "Stop the import?") << i;
    EXPECT_EQ(dialogs_.asked[i].default_answer, DefaultAnswer::kNo) << i;
  }
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Import Completed"});
  EXPECT_THAT(dialogs_.details.back(), HasSubstr("ComplaintRecord: 6 rows added"));
  EXPECT_TRUE(running);
  EXPECT_FALSE(import_enabled) << "no input during a run";
  EXPECT_FALSE(progress.empty());
  int percent = -1, step = 0, steps = -1;
  EXPECT_EQ(std::sscanf(bar_text.c_str(), "%d %% (Step %d of %d", &percent, &step, &steps), 3) << bar_text;
  EXPECT_EQ(step, steps) << "the bar tells the last step: " << bar_text;
  EXPECT_EQ(percent, 100) << "the whole run is done: " << bar_text;
  EXPECT_FALSE(w->closed()) << "the close was answered No";
  EXPECT_TRUE(IsWindowEnabled(w->Handle(Control::cmdImport)));
  EXPECT_THAT(testing::ReadFile(sample_.source_folder + "\\" + run::kAuditFileName),
              HasSubstr("Import Completed"));

  // "Check First" shows what it found, and the bar no longer shows its progress.
  dialogs_.on_message = nullptr;
  Click(*w, Control::cmdCheck);
  EXPECT_EQ(dialogs_.checks.size(), 1u) << (dialogs_.messages.empty() ? "" : dialogs_.messages.back());
  EXPECT_EQ(WindowText(w->Handle(Control::runProgress)), "");

  // The window closes when asked outside a run, its databases closed.
  SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(w->closed());
}

// The system's question box presses the default answer the form asks for on Return.
TEST(Win32Dialogs, TheQuestionBoxHasTheDefaultAnswerItIsAskedFor) {
  struct Case {
    DefaultAnswer default_answer;
    int expected_button;
  };
  for (const Case& c : {Case{DefaultAnswer::kYes, IDYES}, Case{DefaultAnswer::kNo, IDNO}}) {
    std::atomic<int> default_id{0};
    std::thread answer([&] {
      HWND box = nullptr;
      for (int i = 0; i < 500 && box == nullptr; ++i) {
        Sleep(10);
        box = FindWindowW(L"#32770", L"Complaint Account Data Import Utility");
      }
      if (box == nullptr) return;
      // The default button is the one with the focus once the box is up.
      GUITHREADINFO gui = {};
      gui.cbSize = sizeof(gui);
      for (int i = 0; i < 500; ++i) {
        if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui) && gui.hwndFocus != nullptr &&
            GetParent(gui.hwndFocus) == box && IsWindowVisible(box)) {
          default_id = GetDlgCtrlID(gui.hwndFocus);
          break;
        }
        Sleep(10);
      }
      PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
    });
    const bool yes = PlatformDialogs()->Ask(nullptr, "Stop the import?", c.default_answer);
    answer.join();
    EXPECT_EQ(default_id.load(), c.expected_button);
    EXPECT_EQ(yes, c.expected_button == IDYES) << "Return presses the default";
  }
}

// The check dialog lists each step's counts in its table.
TEST(Win32Dialogs, TheCheckDialogListsEachStepsCounts) {
  run::CheckResult result;
  result.message = "Import Completed";
  context::StepCounts complaints;
  complaints.step = "ComplaintRecord";
  complaints.rows_added = 6;
  context::StepCounts notes;
  notes.step = "Notes";
  notes.rows_updated = 2;
  notes.files_copied = 3;
  notes.files_missing = 1;
  result.report.steps = {complaints, notes};

  std::vector<std::vector<std::string>> rows;
  std::string title, summary;
  std::thread look([&] {
    HWND dialog = nullptr;
    for (int i = 0; i < 500 && dialog == nullptr; ++i) {
      Sleep(10);
      dialog = FindWindowW(L"CimportCheckDialog", nullptr);
    }
    if (dialog == nullptr) return;
    title = WindowText(dialog);
    HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
    HWND text = FindWindowExW(dialog, nullptr, L"EDIT", nullptr);
    summary = WindowText(text);
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      std::vector<std::string> cells;
      for (int column = 0; column < 7; ++column) {
        wchar_t cell[128] = {};
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = cell;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        cells.push_back(Narrow(cell));
      }
      rows.push_back(cells);
    }
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  ShowCheckDialog(nullptr, result, 96);
  look.join();
  EXPECT_EQ(title, "Import Check");
  EXPECT_THAT(summary, HasSubstr("Import Completed"));
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"ComplaintRecord", "6", "0", "0", "0", "0", "0"},
                                                         {"Notes", "0", "2", "3", "0", "0", "1"}}));
}

// At any scale the check dialog lies within the work area of the screen with its Close button on it, and its
// table scrolls through the steps it has no room for.
TEST(Win32Dialogs, TheCheckDialogFitsTheWorkAreaAtAnyScaleWithItsButtonShown) {
  run::CheckResult result;
  result.message = "Import Completed";
  for (int i = 1; i <= 30; ++i) {
    context::StepCounts step;
    step.step = "Step " + std::to_string(i);
    step.rows_added = i;
    result.report.steps.push_back(step);
  }
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT work = monitor.rcWork;
  // 288 DPI is three times the usual scale: the dialog as made would be far larger than a 1024 x 768 screen.
  for (int dpi : {96, 192, 288}) {
    SCOPED_TRACE(dpi);
    RECT frame = {}, client = {}, close = {}, list = {};
    bool close_shown = false;
    int rows_shown = 0, rows = 0;
    std::thread look([&] {
      HWND dialog = nullptr;
      for (int i = 0; i < 500 && (dialog == nullptr || !IsWindowVisible(dialog)); ++i) {
        Sleep(10);
        dialog = FindWindowW(L"CimportCheckDialog", nullptr);
      }
      if (dialog == nullptr) return;
      GetWindowRect(dialog, &frame);
      GetClientRect(dialog, &client);
      MapWindowPoints(dialog, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
      HWND button = GetDlgItem(dialog, IDOK);
      close_shown = IsWindowVisible(button) != FALSE;
      GetWindowRect(button, &close);
      HWND table = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
      GetWindowRect(table, &list);
      rows_shown = static_cast<int>(SendMessageW(table, LVM_GETCOUNTPERPAGE, 0, 0));
      rows = static_cast<int>(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    ShowCheckDialog(nullptr, result, dpi);
    look.join();
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(frame.top, work.top);
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    EXPECT_TRUE(close_shown);
    EXPECT_GT(close.right - close.left, 0);
    EXPECT_GT(close.bottom - close.top, 0);
    for (const RECT& r : {close, list}) {
      EXPECT_GE(r.left, client.left);
      EXPECT_GE(r.top, client.top);
      EXPECT_LE(r.right, client.right);
      EXPECT_LE(r.bottom, client.bottom);
    }
    EXPECT_LE(list.bottom, close.top) << "the table ends above the button";
    EXPECT_EQ(rows, 30);
    EXPECT_GT(rows_shown, 0);
    EXPECT_LT(rows_shown, rows) << "the table scrolls";
  }
}

}  // namespace
}  // namespace cimport::app::win32

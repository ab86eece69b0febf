// The window's boxes and dialogs as the system shows them.

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/form_layout.h"
#include "app/win32/form_window_win32.h"
#include "context/run_report.h"

namespace cimport::app::win32 {
namespace {

constexpr wchar_t kCheckClass[] = L"CimportCheckDialog";
constexpr char kCheckTitle[] = "Import Check";
// The ids must differ from IDOK (1) and IDCANCEL (2), which CheckProc takes as the wish to close.
constexpr int kCheckListId = 100;
constexpr int kCheckTextId = 101;

// The task dialog of common controls 6, looked up: without the manifest's common controls it is missing, and
// a message box with the details in its text stands in.
using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Takes the library already in the process, or loads it. It is not freed again, because the caller
// keeps the returned pointer for the rest of the program.
TaskDialogIndirectFn TaskDialogFunction() {
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  if (comctl == nullptr) comctl = LoadLibraryW(L"comctl32.dll");
  return comctl != nullptr ? reinterpret_cast<TaskDialogIndirectFn>(
                                 reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                           : nullptr;
}

// The boxes carry the window's caption: the program sets none of its own for them.
const std::wstring& BoxCaption() {
  // Converted at the first use and then kept, so that the reference and its c_str() stay valid
  // while a box is open.
  static const std::wstring caption = Wide(kFormCaption);
  return caption;
}

// "Name (*.a *.b)" as the dialog's name and its patterns "*.a;*.b".
COMDLG_FILTERSPEC FilterOf(const std::string& filter, std::vector<std::wstring>* keep) {
  std::string patterns = "*";
  // The last parentheses count: "Tables (old) (*.csv *.txt)" gives "*.csv;*.txt". Without a pair
  // in the right order, the pattern stays "*".
  const std::size_t open = filter.rfind('(');
  const std::size_t close = filter.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    patterns = filter.substr(open + 1, close - open - 1);
    for (char& c : patterns) {
      if (c == ' ') c = ';';
    }
  }
  // The returned struct only points at its two strings, which `keep` owns. The caller must have
  // reserved room for them: if the vector grew, it would move the strings, and pointers handed out
  // earlier could dangle.
  keep->push_back(Wide(filter));
  const wchar_t* name = keep->back().c_str();
  keep->push_back(Wide(patterns));
  return {name, keep->back().c_str()};
}

// Holds no data, so the one instance PlatformDialogs gives out can serve every window; the owner
// comes with each call.
class SystemDialogs final : public WindowDialogs {
 public:
  void Message(HWND owner, const std::string& text, context::MessageStyle style,
               const std::string& informative, const std::string& details) override {
    if (informative.empty() && details.empty()) {
      // The style's value is passed on as the box's flags, so the enumerators of MessageStyle must
      // keep values that MessageBoxW understands.
      MessageBoxW(owner, Wide(text).c_str(), BoxCaption().c_str(), static_cast<UINT>(style));
      return;
    }
    // Looked up at the first message that needs it and kept, a null result included.
    static const TaskDialogIndirectFn task_dialog = TaskDialogFunction();
    // These need names of their own: the config below holds bare pointers into them until the task
    // dialog returns.
    const std::wstring wide_text = Wide(text), wide_informative = Wide(informative),
                       wide_details = Wide(details);
    if (task_dialog != nullptr) {
      TASKDIALOGCONFIG config = {};
      config.cbSize = sizeof(config);
      config.hwndParent = owner;
      config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
      config.dwCommonButtons = TDCBF_OK_BUTTON;
      config.pszWindowTitle = BoxCaption().c_str();
      // Any style but kStop gets the warning icon here.
      config.pszMainIcon = style == context::MessageStyle::kStop ? TD_ERROR_ICON : TD_WARNING_ICON;
      config.pszMainInstruction = wide_text.c_str();
      if (!informative.empty()) config.pszContent = wide_informative.c_str();
      if (!details.empty()) {
        config.pszExpandedInformation = wide_details.c_str();
        config.pszCollapsedControlText = L"Show details";
        config.pszExpandedControlText = L"Hide details";
      }
      // On failure control goes on to the message box, so that the operator still sees the text.
      if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
    }
    std::wstring all = wide_text;
    if (!informative.empty()) all += L"\n\n" + wide_informative;
    if (!details.empty()) all += L"\n\n" + wide_details;
    MessageBoxW(owner, all.c_str(), BoxCaption().c_str(), static_cast<UINT>(style));
  }

  bool Ask(HWND owner, const std::string& question, DefaultAnswer default_answer) override {
    const UINT default_button = default_answer == DefaultAnswer::kYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2;
    // Anything but IDYES counts as No, also the 0 that MessageBoxW returns when it cannot make the
    // box.
    return MessageBoxW(owner, Wide(question).c_str(), BoxCaption().c_str(), MB_YESNO | default_button) ==
           IDYES;
  }

  // Needs COM initialised on the calling thread: otherwise no dialog can be made, and the result
  // is empty, just as when the operator cancels.
  std::optional<std::string> ChooseFile(HWND owner, const OpenFileRequest& request) override {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog)))) {
      return std::nullopt;
    }
    std::vector<std::wstring> keep;
    // FilterOf adds two strings for each filter, so three filters need six places. With the room
    // reserved, none of them moves while the specs point at them.
    keep.reserve(2 * request.filters.size());
    std::vector<COMDLG_FILTERSPEC> filters;
    for (const std::string& filter : request.filters) filters.push_back(FilterOf(filter, &keep));
    if (!filters.empty()) {
      dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
      // File types are counted from 1, so this is the first filter.
      dialog->SetFileTypeIndex(1);
    }
    dialog->SetTitle(Wide(request.title).c_str());
    // Read first, so that the flags are added to the dialog's defaults and do not replace them.
    // FOS_FORCEFILESYSTEM limits the choice to items that have a file system path, which is asked
    // for below.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
    if (!request.start_folder.empty()) {
      // A folder that does not exist leaves the choice to the dialog.
      IShellItem* folder = nullptr;
      if (SUCCEEDED(SHCreateItemFromParsingName(Wide(request.start_folder).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&folder)))) {
        // Takes precedence over the folder the dialog remembers from its last use. The dialog
        // holds its own reference, so this one can be released at once.
        dialog->SetFolder(folder);
        folder->Release();
      }
    }
    std::optional<std::string> chosen;
    // Show also returns a failure code when the operator cancels, which leaves `chosen` empty.
    if (SUCCEEDED(dialog->Show(owner))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          chosen = Narrow(path);
          // The shell allocated the path and passed it to the caller, who frees it once its text
          // has been converted.
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
    return chosen;
  }

  void ShowCheck(HWND owner, const run::CheckResult& result, int dpi) override {
    ShowCheckDialog(owner, result, dpi);
  }
};

// What the check found, as the text above the table.
std::string CheckSummary(const run::CheckResult& result) {
  // An EDIT control starts a new line at "\r\n", not at a lone "\n".
  std::string text = "An import with the choices made now would end with:\r\n" + result.message + "\r\n";
  const context::RunReport& report = result.report;
  if (!report.cause.empty()) text += "\r\nCause: " + report.cause;
  // The row is named only along with a failing step; an empty one then means that the step failed
  // before it reached a row.
  if (!report.failed_step.empty()) {
    text += "\r\nFailing step: " + report.failed_step;
    text += "\r\nAt row: " + (report.row.empty() ? std::string("(before its first row)") : report.row);
  }
  if (!result.messages.empty()) {
    text += "\r\n\r\nOn the way the import would also show:";
    for (const std::string& message : result.messages) text += "\r\n" + message;
  }
  text += "\r\n\r\nThe check wrote nothing to either database or the folders beside them.";
  return text;
}

// Lives on the stack of ShowCheckDialog. CheckProc finds it through GWLP_USERDATA and sets `done`,
// which ends the message loop there.
struct CheckDialogState {
  bool done = false;
};

// The check dialog's client area and the places of its controls, at `dpi`, for a work area of `work` and a
// frame that adds `frame_width` x `frame_height` to the client area. The table and the text above it are as
// large as they were made to be, or smaller where the work area is smaller: both scroll. The Close button
// stays at the bottom right, on the screen.
struct CheckPlaces {
  // The size of the client area, without the frame; the rectangles are in its coordinates.
  int width, height;
  RECT text, list, close;
};

CheckPlaces CheckDialogPlaces(int dpi, const RECT& work, int frame_width, int frame_height) {
  // Sizes are written for 96 dpi: 10 becomes 15 at 144.
  auto px = [dpi](int at96) { return MulDiv(at96, dpi, 96); };
  const int margin = px(10), button_w = px(90), button_h = px(26);
  const int text_wanted = px(120), list_wanted = px(300);
  CheckPlaces p;
  p.width = std::min(px(720), static_cast<int>(work.right - work.left) - frame_width);
  // At 96 dpi the full height is 10 + 120 + 10 + 300 + 10 + 26 + 10 = 486, unless the work area
  // less the frame is lower.
  p.height = std::min(margin + text_wanted + margin + list_wanted + margin + button_h + margin,
                      static_cast<int>(work.bottom - work.top) - frame_height);
  // What is left for the text and the table is shared as their wanted heights are.
  const int both = std::max(0, p.height - 4 * margin - button_h);
  // With a client height of 276 at 96 dpi, 276 - 40 - 26 = 210 are left: the text gets 210 * 120 /
  // 420 = 60 and the table the other 150.
  const int text_h = std::min(text_wanted, MulDiv(both, text_wanted, text_wanted + list_wanted));
  const int list_h = both - text_h;
  const int inner_w = std::max(0, p.width - 2 * margin);
  p.text = {margin, margin, margin + inner_w, margin + text_h};
  p.list = {margin, 2 * margin + text_h, margin + inner_w, 2 * margin + text_h + list_h};
  // Where the width is too small for the whole button, it starts at the left margin and shrinks to
  // the inner width.
  const int button_left = std::max(margin, p.width - margin - button_w);
  p.close = {button_left, p.height - margin - button_h, button_left + std::min(button_w, inner_w),
             p.height - margin};
  return p;
}

// The state is null for messages that arrive while the window is being created, measured and
// moved, before ShowCheckDialog stores the pointer; hence the tests. Closing only sets `done`:
// ShowCheckDialog destroys the window itself, after it has enabled the owner again.
LRESULT CALLBACK CheckProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<CheckDialogState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      // Close, Return or Esc.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        if (state != nullptr) state->done = true;
        return 0;
      }
      break;
    // Not passed on to DefDlgProcW, so that the window outlives the loop that still uses it.
    case WM_CLOSE:
      if (state != nullptr) state->done = true;
      return 0;
    default:
      break;
  }
  return DefDlgProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// Makes the window hidden, measures its frame, places it, fills it, and then runs its own message
// loop until CheckProc reports the close. The order matters: the places of the controls depend on
// the frame, and the widths of the columns on the rows and the font.
void ShowCheckDialog(HWND owner, const run::CheckResult& result, int dpi) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  // Registered at the first call only: the class stays with the process, and a second registration
  // under the same name would fail.
  if (!GetClassInfoExW(instance, kCheckClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CheckProc;
    // DefDlgProcW keeps its own data in these extra bytes of the window.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour is given in place of a brush as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    wc.lpszClassName = kCheckClass;
    RegisterClassExW(&wc);
  }
  if (dpi <= 0) dpi = 96;
  auto px = [dpi](int at96) { return MulDiv(at96, dpi, 96); };
  // Without WS_VISIBLE the window stays hidden until ShowWindow, so the operator does not see it
  // move and fill.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // Made at its place and size once its frame is known.
  HWND dialog = CreateWindowExW(ex_style, kCheckClass, Wide(kCheckTitle).c_str(), style, 0, 0, px(720),
                                px(500), owner, nullptr, instance, nullptr);
  // The owner has not been disabled yet, so there is nothing to undo.
  if (dialog == nullptr) return;
  // The work area of the screen the owner is on, or of the main one.
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  HMONITOR on = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(on, &monitor)) {
    // The whole main screen stands in when the monitor gives no answer.
    monitor.rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const RECT work = monitor.rcWork;
  RECT outer, client;
  GetWindowRect(dialog, &outer);
  GetClientRect(dialog, &client);
  // A client rectangle starts at 0, 0, so its right and bottom are its width and height. What
  // remains of the outer size is the frame, which differs with theme and dpi.
  const int frame_w = (outer.right - outer.left) - client.right;
  const int frame_h = (outer.bottom - outer.top) - client.bottom;
  const CheckPlaces places = CheckDialogPlaces(dpi, work, frame_w, frame_h);
  const int outer_w = places.width + frame_w, outer_h = places.height + frame_h;
  // Centred over the owner, and moved onto the work area where that puts it partly off it.
  RECT over = work;
  if (owner != nullptr) GetWindowRect(owner, &over);
  // The lower bound is applied last, so a window larger than the area keeps its left or top edge
  // on it. With an area of 0 to 1920 and a size of 700, 1500 becomes 1220 and -40 becomes 0.
  auto onto = [](long centred, long low, long high, int size) {
    return static_cast<int>(std::max(low, std::min(centred, high - size)));
  };
  const int left = onto((over.left + over.right - outer_w) / 2, work.left, work.right, outer_w);
  const int top = onto((over.top + over.bottom - outer_h) / 2, work.top, work.bottom, outer_h);
  SetWindowPos(dialog, nullptr, left, top, outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);
  CheckDialogState state;
  // The pointer stays good because the window is destroyed before this function returns and
  // `state` goes away.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  // A negative height asks for the height of the characters, not of the cell: 8 points at 96 dpi
  // are 8 * 96 / 72, rounded to 11 pixels.
  HFONT font = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                           L"MS Shell Dlg 2");

  // For a child window the menu argument carries its id. Tab visits the controls in the order they
  // are made: text, table, button.
  auto make = [&](DWORD ex, const wchar_t* kind, const std::wstring& caption, DWORD control_style,
                  const RECT& at, int id) {
    return CreateWindowExW(ex, kind, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | control_style,
                           at.left, at.top, at.right - at.left, at.bottom - at.top, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  HWND text = make(WS_EX_CLIENTEDGE, L"EDIT", Wide(CheckSummary(result)),
                   WS_VSCROLL | ES_MULTILINE | ES_READONLY, places.text, kCheckTextId);
  HWND list = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                   places.list, kCheckListId);
  // With the id IDOK, a click reaches CheckProc as the WM_COMMAND it closes on.
  HWND close = make(0, L"BUTTON", L"Close", BS_DEFPUSHBUTTON, places.close, IDOK);
  for (HWND control : {text, list, close})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);

  const wchar_t* headers[] = {L"Step",           L"Rows added", L"Rows updated", L"Files copied",
                              L"Files replaced", L"Identical",  L"Missing"};
  for (int column = 0; column < 7; ++column) {
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    // A list view keeps its first column left-aligned whatever is asked, which suits the step
    // names; the counts line up on the right.
    c.fmt = column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
    // Only starting widths: the columns are set again once the cells can be measured.
    c.cx = column == 0 ? px(170) : px(70);
    c.pszText = const_cast<wchar_t*>(headers[column]);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
  }
  const std::vector<context::StepCounts>& steps = result.report.steps;
  std::vector<std::vector<std::wstring>> cells;
  for (std::size_t row = 0; row < steps.size(); ++row) {
    const context::StepCounts& s = steps[row];
    // The order must be that of `headers`. The texts are kept in `cells`, because the widths are
    // measured from them after the loop.
    cells.push_back({Wide(s.step), std::to_wstring(s.rows_added), std::to_wstring(s.rows_updated),
                     std::to_wstring(s.files_copied), std::to_wstring(s.files_replaced),
                     std::to_wstring(s.files_identical), std::to_wstring(s.files_missing)});
    // Good for this round only, as the next push_back may move the rows.
    std::vector<std::wstring>& cell = cells.back();
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = cell[0].data();
    // The list view returns the place it gave the item, and the other six cells are set on that
    // one.
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (int column = 1; column < 7; ++column) {
      LVITEMW sub = {};
      sub.iSubItem = column;
      sub.pszText = cell[column].data();
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    }
  }
  // Each column as wide as its header or its widest cell, in the dialog's font.
  HDC dc = GetDC(list);
  // A fresh device context has the system font, which would give wrong widths. The old font goes
  // back in before the release.
  HGDIOBJ old_font = SelectObject(dc, font);
  auto text_width = [dc](const std::wstring& text) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  for (int column = 0; column < 7; ++column) {
    int widest = text_width(headers[column]);
    for (const std::vector<std::wstring>& row : cells) widest = std::max(widest, text_width(row[column]));
    // The extra px(16) is for the margins inside a cell; at the bare width of its text the list
    // view would shorten it with dots.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), widest + px(16));
  }
  SelectObject(dc, old_font);
  ReleaseDC(list, dc);
  // The step the run would fail in, the last one begun, is selected.
  if (!result.report.failed_step.empty() && !steps.empty()) {
    // The item's index travels in the message itself, so only the state and its mask are filled
    // in. The test above also keeps steps.size() - 1 from wrapping on an empty list.
    LVITEMW sel = {};
    sel.stateMask = LVIS_SELECTED;
    sel.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, steps.size() - 1, reinterpret_cast<LPARAM>(&sel));
  }

  // Modal: the owner takes no input until the dialog closes.
  const bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
  // An owner that was disabled before, say by another modal window, is left alone here and stays
  // disabled afterwards.
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  // Puts the focus on Close. Unlike SetFocus, this message also keeps the dialog's default button
  // in step with the focus.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(close), TRUE);
  MSG msg;
  while (!state.done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT was meant for the program's outer loop: it is posted again with its exit code, so
    // that the program still ends.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    // Handles Tab, Return and Esc. A message it has processed is already dispatched and must not
    // be dispatched twice.
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Comes before DestroyWindow: with its owner still disabled, Windows would activate some other
  // window, perhaps another program's.
  if (owner_enabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  // Deleted last, as the controls use the font without owning it.
  DeleteObject(font);
  if (owner != nullptr) SetActiveWindow(owner);
}

// The object is static, so callers must not delete it.
WindowDialogs* PlatformDialogs() {
  static SystemDialogs dialogs;
  return &dialogs;
}

}  // namespace cimport::app::win32

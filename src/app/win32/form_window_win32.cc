/*
 * Turns the table from FormControls() into a native dialog-style window and joins it to an
 * ImportForm. Clicks, Esc and close requests go from WindowProc through OnMessage to form_, which
 * reads and changes the controls through the FormView overrides. A control's index in the table
 * ties everything together: all_, the control IDs and Layout count on it. The constructor makes
 * the window, then the controls, then lays them out, an order the later steps depend on. Text is
 * UTF-8 towards the form and UTF-16 towards Windows, converted by Wide and Narrow.
 */
#include "app/win32/form_window_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "app/form_layout.h"

namespace cimport::app::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"CimportImportWindow";
constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, for headers that lack it
// The drop-down list of an account or user list: this many entries before it scrolls.
constexpr int kListEntriesShown = 12;

// The per-monitor DPI functions of Windows 10, looked up so that the program also starts where they are
// missing; there the system's DPI applies.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Returns null when user32.dll does not export `name`, so callers test the result before calling
// it. GetModuleHandleW adds no reference to the module, so there is nothing to free.
template <class F>
F User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                           : nullptr;
}

// Falls back to 96 when there is no screen DC or the device reports nothing usable, so the result
// is positive and can be used for scaling.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// FrameFor and the constructor's CreateWindowExW share these two constants: a style given to only
// one of them would make the computed frame differ from the real one.
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The window's rectangle for a client area of `width` x `height` pixels at `dpi`.
RECT FrameFor(int width, int height, int dpi) {
  // Adjusting moves left and top below zero as the frame grows outwards around the client area, so
  // callers take the differences of the edges as the size, not right and bottom.
  RECT frame = {0, 0, width, height};
  static const auto adjust = User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  if (adjust != nullptr) {
    adjust(&frame, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  }
  return frame;
}

// Push buttons and check boxes share one window class; only the style from StyleOf tells them
// apart.
const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
      return L"STATIC";
    case ControlKind::kTextBox:
      return L"EDIT";
    case ControlKind::kList:
      return L"COMBOBOX";
    case ControlKind::kButton:
    case ControlKind::kCheckBox:
      return L"BUTTON";
    case ControlKind::kProgressBar:
      return PROGRESS_CLASSW;
  }
  return L"STATIC";
}

DWORD StyleOf(const ControlLayout& c) {
  // Clipped by their siblings, so that a label beneath a control does not paint over it.
  const DWORD common = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  switch (c.kind) {
    case ControlKind::kLabel:
      // SS_NOPREFIX shows an ampersand in a label as it is; in a button's caption it marks the
      // access key instead.
      return common | SS_CENTER | SS_NOPREFIX;
    case ControlKind::kTextBox:
      return common | WS_TABSTOP | ES_AUTOHSCROLL | (c.centred ? ES_CENTER : ES_LEFT);
    case ControlKind::kList:
      // CBS_DROPDOWN gives the list an edit field to type in. Without CBS_SORT the entries stay in
      // the order added, which is what lets SetList pass an index into its vector as the
      // selection.
      return common | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
    case ControlKind::kButton:
      return common | WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE;
    case ControlKind::kCheckBox:
      return common | WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE;
    case ControlKind::kProgressBar:
      return common;
  }
  return common;
}

// The progress bar draws its text over the bar, centred, as the native bar has none of its own.
LRESULT CALLBACK ProgressTextProc(HWND bar, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_SETTEXT) {
    const LRESULT result = DefSubclassProc(bar, message, wparam, lparam);
    // The bar stores the new text but has no reason to repaint for it, so without this the old
    // text would stay on screen until the next paint.
    InvalidateRect(bar, nullptr, TRUE);
    return result;
  }
  if (message != WM_PAINT) return DefSubclassProc(bar, message, wparam, lparam);
  // The bar paints itself first, which also validates its update region; the text then goes on top
  // through an ordinary DC. In the reverse order the bar would cover the text.
  const LRESULT result = DefSubclassProc(bar, message, wparam, lparam);
  // Text beyond 255 characters is cut here; what fits the buffer but not the bar ends in an
  // ellipsis.
  wchar_t text[256] = {};
  if (GetWindowTextW(bar, text, 256) > 0) {
    HDC dc = GetDC(bar);
    auto font = reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT area;
    GetClientRect(bar, &area);
    DrawTextW(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The font belongs to the window or the system, so it is deselected before the DC is released
    // and is not deleted here.
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
  }
  return result;
}

// Down in a list's edit field while the drop-down offers entries and none of them is picked yet picks the
// first one offered, whatever entry the list's caret was on before it was filled.
LRESULT CALLBACK ListEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_KEYDOWN && wparam == VK_DOWN) {
    HWND box = GetParent(edit);
    if (SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0) != FALSE &&
        SendMessageW(box, CB_GETCURSEL, 0, 0) == CB_ERR && SendMessageW(box, CB_GETCOUNT, 0, 0) > 0) {
      SendMessageW(box, CB_SETCURSEL, 0, 0);
      // The key stops here; passed on, it would move the selection once more, past the entry just
      // picked.
      return 0;
    }
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

// A combo box's text and the selection in its edit field, in UTF-16 units.
struct EditState {
  std::wstring text;
  DWORD start = 0, end = 0;
};

EditState EditStateOf(HWND box) {
  EditState state;
  const int length = GetWindowTextLengthW(box);
  // The extra unit takes the terminating null that GetWindowTextW writes. The string is then cut
  // to the count actually copied, which drops that null.
  state.text.assign(static_cast<std::size_t>(length) + 1, L'\0');
  state.text.resize(
      static_cast<std::size_t>(std::max(GetWindowTextW(box, state.text.data(), length + 1), 0)));
  SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&state.start),
               reinterpret_cast<LPARAM>(&state.end));
  return state;
}

// The entries of a combo box's drop-down.
std::vector<std::string> EntriesOf(HWND box) {
  std::vector<std::string> entries;
  const LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring entry(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT got =
        SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
    // CB_ERR is -1, so an entry that cannot be read becomes an empty string and the positions of
    // the others stay right.
    entry.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
    entries.push_back(Narrow(entry));
  }
  return entries;
}

// The text goes first because setting it resets the caret, which the selection message then puts
// back. Text that is already right is left alone, so the field is not redrawn for nothing.
void RestoreEditState(HWND box, const EditState& state) {
  if (EditStateOf(box).text != state.text) SetWindowTextW(box, state.text.c_str());
  SendMessageW(box, CB_SETEDITSEL, 0, MAKELPARAM(state.start, state.end));
}

}  // namespace

// Converts in two passes, one to measure and one to fill. Passing the length explicitly keeps
// embedded nulls and leaves the terminator out of the count. Empty text returns early because the
// API treats a length of zero as an error.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Measures and fills as Wide does, with n counted in bytes here. The last two arguments have to be
// null for CP_UTF8, or the call fails.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr,
                      nullptr);
  return narrow;
}

// An inch is 1440 twips, and MulDiv rounds to the nearest pixel with a 64-bit intermediate: 1000
// twips give 67 pixels at 96 DPI (66.67 rounded) and 100 at 144.
int Pixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// form_ is the last member declared, so the others already have their initial values when it
// receives *this as its view; no window or control exists at that point. If a window cannot be
// made, the constructor returns early and leaves hwnd_ null.
FormWindow::FormWindow(const WindowServices& services)
    : dialogs_(services.dialogs), quit_on_close_(services.quit_on_close), form_(*this, services) {
  INITCOMMONCONTROLSEX common = {sizeof(common), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&common);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  // The class is registered once for the process; a second FormWindow finds it and skips this. The
  // structure is zeroed again inside because the failed query used it.
  if (!GetClassInfoExW(instance, kWindowClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &FormWindow::WindowProc;
    // A dialog's window class: DefDlgProc keeps its state in these bytes.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  }
  owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (owner_ == nullptr) return;
  // A provisional size at 96 DPI: the monitor's DPI can be asked for only once the window exists,
  // and Layout then sizes it properly.
  const RECT frame = FrameFor(Pixels(kFormClientWidth, 96), Pixels(kFormClientHeight, 96), 96);
  hwnd_ =
      CreateWindowExW(kWindowExStyle, kWindowClass, Wide(kFormCaption).c_str(), kWindowStyle, 0, 0,
                      frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr, instance, this);
  if (hwnd_ == nullptr) return;
  // The controls have to exist before Layout runs, as it indexes all_ by the table's positions.
  BuildControls();
  Layout(Dpi(), nullptr);
}

// Clearing quit_on_close_ first keeps the WM_DESTROY sent from here from posting a quit to a loop
// that may still serve other windows. The owner goes after the window it owns, and the font after
// the controls that draw with it. After a normal close hwnd_ is already null and only the rest is
// freed.
FormWindow::~FormWindow() {
  quit_on_close_ = false;
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (owner_ != nullptr) DestroyWindow(owner_);
  if (font_ != nullptr) DeleteObject(font_);
}

// Prefers the DPI of the monitor the window is on; before the window exists, or where the function
// is missing or returns 0, the system's DPI stands in.
int FormWindow::Dpi() const {
  static const auto for_window = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (for_window != nullptr && hwnd_ != nullptr) {
    const UINT dpi = for_window(hwnd_);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

// Creates the controls at a token size of 1 x 1, as Layout gives them their places and font. Meant
// to run once: a second call would append to all_ and break its match with the table.
void FormWindow::BuildControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  const std::vector<ControlLayout>& layout = FormControls();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ControlLayout& c = layout[i];
    const DWORD ex_style = c.kind == ControlKind::kTextBox ? WS_EX_CLIENTEDGE : 0;
    // The ID encodes the table index: the control at index 2 gets 1002, and OnMessage subtracts
    // kFirstControlId to find its table entry again. Starting at 1000 keeps the IDs clear of IDOK
    // (1) and IDCANCEL (2).
    HWND control = CreateWindowExW(ex_style, ClassOf(c.kind), Wide(c.caption).c_str(), StyleOf(c), 0, 0, 1, 1,
                                   hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)),
                                   instance, nullptr);
    // Appended even when creation failed, so that all_[i] still belongs to layout[i].
    all_.push_back(control);
    // Only table entries with a form name can be reached through Handle().
    if (c.control) controls_[static_cast<std::size_t>(*c.control)] = control;
    if (c.kind == ControlKind::kProgressBar) {
      SendMessageW(control, PBM_SETRANGE32, 0, 1);
      SetWindowSubclass(control, &ProgressTextProc, 0, 0);
    }
    if (c.kind == ControlKind::kList) {
      // A combo box takes its text only once made.
      SetWindowTextW(control, Wide(c.caption).c_str());
      // While the operator types, the focus is in the edit field inside the combo box, so key
      // messages go there and not to the box. That inner window is the one to subclass.
      COMBOBOXINFO parts = {};
      parts.cbSize = sizeof(parts);
      if (GetComboBoxInfo(control, &parts) && parts.hwndItem != nullptr)
        SetWindowSubclass(parts.hwndItem, &ListEditProc, 0, 0);
    }
    if (*c.tooltip != '\0' && tooltip_ != nullptr) {
      // A named, writable copy, as lpszText is not const. The tooltip control copies the text when
      // the tool is added, so the string may end with this block.
      std::wstring tip = Wide(c.tooltip);
      TOOLINFOW tool = {};
      tool.cbSize = sizeof(tool);
      // TTF_IDISHWND says that uId is a window handle, not a number; TTF_SUBCLASS lets the tooltip
      // watch that control's mouse messages itself, with nothing to relay from the message loop.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = hwnd_;
      tool.uId = reinterpret_cast<UINT_PTR>(control);
      tool.lpszText = tip.data();
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  // Labels lie beneath the controls they overlap, as "Progress Information" does the progress line. The
  // others keep the table's order, which is the tab order.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].kind == ControlKind::kLabel)
      SetWindowPos(all_[i], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Sets fonts and places of the controls first, then the size of the window around them. The font
// height is negative to mean character height without internal leading: 8 points give -11 at 96
// DPI and -16 at 144. Safe to repeat, as a DPI change does.
void FormWindow::Layout(int dpi, const RECT* suggested) {
  // The dialog font of the layout's text size (8 points), at this DPI.
  HFONT font = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                           L"MS Shell Dlg 2");
  const std::vector<ControlLayout>& layout = FormControls();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const ControlLayout& c = layout[i];
    HWND control = all_[i];
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const int left = Pixels(c.left, dpi), top = Pixels(c.top, dpi);
    const int width = Pixels(c.width, dpi), height = Pixels(c.height, dpi);
    if (c.kind == ControlKind::kList) {
      // A combo box's height is that of its drop-down list too; its closed height follows its selection
      // field, which is set so that the closed box is as tall as the layout says, or as its font needs
      // where that is taller.
      SetWindowPos(control, nullptr, left, top, width, height * (kListEntriesShown + 1),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // The closed height is the selection field plus a border, so the field is changed by the
      // difference: for a wanted 21 with 24 shown and a field of 18, it is set to 15. The second
      // pass corrects what remains. The limit of two ends the loop where the font does not allow
      // the height.
      for (int attempt = 0; attempt < 2; ++attempt) {
        RECT shown;
        GetWindowRect(control, &shown);
        const int off = height - (shown.bottom - shown.top);
        if (off == 0) break;
        // Index -1 addresses the selection field; 0 and up would address the items of the
        // drop-down.
        const LRESULT field = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), static_cast<LPARAM>(field + off));
      }
    } else {
      SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // The old font may go only now that the controls have been given the new one; deleted earlier,
  // it would still be in use by them.
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  dpi_ = dpi;

  const int width = Pixels(kFormClientWidth, dpi), height = Pixels(kFormClientHeight, dpi);
  const RECT frame = FrameFor(width, height, dpi);
  int outer_width = frame.right - frame.left, outer_height = frame.bottom - frame.top;
  RECT place;
  if (suggested != nullptr) {
    // Only the left and top edges of the system's rectangle are used; the size still comes from
    // the layout.
    place = *suggested;
  } else {
    // Centred on the work area of the screen it opens on.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    place = monitor.rcWork;
    // Half the spare space goes on each side: a window 900 wide in a work area from 0 to 1920
    // starts at 510.
    place.left += (place.right - place.left - outer_width) / 2;
    place.top += (place.bottom - place.top - outer_height) / 2;
  }
  SetWindowPos(hwnd_, nullptr, place.left, place.top, outer_width, outer_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame as the system draws it may differ from what it said it would be (a caption of another DPI):
  // the client area is what must be of the layout's size.
  RECT client;
  GetClientRect(hwnd_, &client);
  if (client.right != width || client.bottom != height) {
    // The outer size changes by what the client area lacks: 598 pixels where 600 are wanted widen
    // the window by 2. A centred window also moves left by 1 to stay centred, while a suggested
    // position is kept.
    outer_width += width - client.right;
    outer_height += height - client.bottom;
    if (suggested == nullptr) {
      place.left -= (width - client.right) / 2;
      place.top -= (height - client.bottom) / 2;
    }
    SetWindowPos(hwnd_, nullptr, place.left, place.top, outer_width, outer_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The fonts were set without a redraw, so the whole window is repainted once here.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// hwnd_ is tested after the load because the window may never have been made, or may have been
// closed while the form was loading.
void FormWindow::LoadAndShow() {
  form_.Load();
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  // WM_NEXTDLGCTL moves the focus as the Tab key would, so the dialog manager keeps its default
  // button in step; a bare SetFocus would not. TRUE says that wparam is a control's handle.
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(all_.front()), TRUE);
}

LRESULT CALLBACK FormWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages arrive before CreateWindowExW has returned, so the object is tied to the window here,
  // from the pointer passed as the last creation argument, and hwnd_ is already valid for the
  // messages that follow.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<FormWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that precede WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get the
  // default handling.
  if (self == nullptr || (self->hwnd_ != nullptr && self->hwnd_ != hwnd)) {
    return DefDlgProcW(hwnd, message, wparam, lparam);
  }
  // The last message a window receives: the link is cut in both directions, so closed() turns true
  // and the destructor does not destroy the window again.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefDlgProcW(hwnd, message, wparam, lparam);
  }
  return self->OnMessage(message, wparam, lparam);
}

// A case that returns has dealt with its message; one that breaks out hands it to DefDlgProcW. The
// handle is copied first, since hwnd_ becomes null if the window is destroyed while a message is
// being handled.
LRESULT FormWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == IDCANCEL) {
        // Esc, which the dialog manager turns into Cancel.
        (void)form_.EscapePressed();
        return 0;
      }
      if (id == IDOK) return 0;  // Enter outside a button: nothing to do
      const std::vector<ControlLayout>& layout = FormControls();
      const int index = id - kFirstControlId;
      // Only push buttons are passed on. A check box sends BN_CLICKED too, but it toggles itself
      // and the form reads it through Checked().
      if (HIWORD(wparam) == BN_CLICKED && index >= 0 && index < static_cast<int>(layout.size()) &&
          layout[index].kind == ControlKind::kButton && layout[index].control) {
        form_.Clicked(*layout[index].control);
        return 0;
      }
      // offering_ filters out notifications that the window causes itself. OfferEntries opens the
      // drop-down, which sends CBN_DROPDOWN; handled here, that would put back the full list over
      // the narrowed one.
      if (index >= 0 && index < static_cast<int>(layout.size()) && layout[index].kind == ControlKind::kList &&
          layout[index].control && !offering_) {
        const Control list = *layout[index].control;
        if (HIWORD(wparam) == CBN_EDITCHANGE) {
          OfferEntries(list);
          return 0;
        }
        // Opened by the operator, the drop-down holds every entry again.
        if (HIWORD(wparam) == CBN_DROPDOWN) {
          ShowEntries(list, entries_[static_cast<std::size_t>(list)]);
          return 0;
        }
      }
      break;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels are transparent; the read-only progress line keeps its own colours.
      const int index = GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) - kFirstControlId;
      const std::vector<ControlLayout>& layout = FormControls();
      if (index >= 0 && index < static_cast<int>(layout.size()) &&
          layout[index].kind == ControlKind::kLabel) {
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOWTEXT));
        // A system brush, owned by Windows: it is returned for painting the background and must
        // not be deleted.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
      }
      break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // During a run no control has the focus, and the keys come to the window itself.
      if (wparam == VK_ESCAPE) {
        (void)form_.EscapePressed();
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        // TRUE ends the handling here; otherwise the class's arrow would replace the wait cursor
        // at the next mouse move.
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // DefDlgProc would make it a Cancel; the form decides.
      if (form_.CloseRequested()) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (quit_on_close_) PostQuitMessage(0);
      return 0;
    case kDpiChanged:
      // The high word holds the new vertical DPI, and lparam points to the rectangle the system
      // proposes for the window.
      Layout(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    default:
      break;
  }
  return DefDlgProcW(hwnd, message, wparam, lparam);
}

// Returns once the queue is empty, without waiting. A WM_QUIT taken from the queue is posted
// again, so that the outer MessageLoop still sees it and ends with the same code.
bool FormWindow::PumpWaitingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    // Messages are addressed to the control, but IsDialogMessageW needs its top-level window.
    // Looking that up per message makes Tab, Enter and Esc work in whichever window of this thread
    // the message is for. A thread message has no window and is dispatched directly.
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

int FormWindow::MessageLoop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    // GetMessageW returns -1 on an error, which a plain truth test would take for a message; the
    // loop then ends with code 1.
    if (got == -1) return 1;
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

std::string FormWindow::Text(Control control) {
  HWND h = Handle(control);
  const int length = GetWindowTextLengthW(h);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(h, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return Narrow(text);
}

void FormWindow::SetText(Control control, const std::string& text) {
  SetWindowTextW(Handle(control), Wide(text).c_str());
}

// With 5 entries open and a typed text that 2 of them match, the counts differ, so the drop-down
// closes, is filled with the 2 and opens again. If the next key matches 2 others, it stays open
// and only its contents change. Empty text closes it and puts the full list back; text without a
// match closes it and leaves it empty.
void FormWindow::OfferEntries(Control list) {
  HWND box = Handle(list);
  const EditState typed = EditStateOf(box);
  const std::vector<std::string>& all = entries_[static_cast<std::size_t>(list)];
  const std::vector<std::string> offered = OfferedEntries(all, Narrow(typed.text));
  const bool show = !typed.text.empty() && !offered.empty();
  offering_ = true;
  // A drop-down is sized for its entries as it opens: one whose entries change opens anew.
  if (SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0) != FALSE &&
      (!show || SendMessageW(box, CB_GETCOUNT, 0, 0) != static_cast<LRESULT>(offered.size()))) {
    SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
  }
  ShowEntries(list, typed.text.empty() ? all : offered);
  if (show && SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0) == FALSE) {
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    // Opening picks the entry that begins with the text, if one does: none is picked until the operator
    // picks one.
    COMBOBOXINFO parts = {};
    parts.cbSize = sizeof(parts);
    // Clears the selection in the inner list directly, because CB_SETCURSEL with -1 would also
    // empty the edit field. ListEditProc relies on no entry being picked when Down is pressed.
    if (GetComboBoxInfo(box, &parts) && parts.hwndList != nullptr)
      SendMessageW(parts.hwndList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // The system hides the pointer while a drop-down opens.
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
  }
  // Opening the drop-down can replace the typed text with a matching entry, so the text and caret
  // are put back last, while offering_ still holds off notifications.
  RestoreEditState(box, typed);
  offering_ = false;
}

void FormWindow::ShowEntries(Control list, const std::vector<std::string>& entries) {
  HWND box = Handle(list);
  // An unchanged list is left alone, since refilling would lose the picked entry.
  if (EntriesOf(box) == entries) return;
  const EditState kept = EditStateOf(box);
  // The earlier value is put back at the end instead of false: OfferEntries calls this with the
  // flag already set and still needs it afterwards.
  const bool offering = offering_;
  offering_ = true;
  // This empties the edit field along with the list, which is why its text and selection were
  // saved just before.
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& entry : entries) {
    const std::wstring wide = Wide(entry);
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  RestoreEditState(box, kept);
  offering_ = offering;
}

// Stores the full list that OfferEntries narrows and an opened drop-down restores. Unlike
// ShowEntries it does not keep the typed text: the edit field takes the entry at `selected`, or
// becomes empty for -1.
void FormWindow::SetList(Control control, const std::vector<std::string>& entries, int selected) {
  entries_[static_cast<std::size_t>(control)] = entries;
  HWND box = Handle(control);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& entry : entries) {
    const std::wstring wide = Wide(entry);
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

bool FormWindow::Checked(Control control) {
  return SendMessageW(Handle(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FormWindow::Enable(Control control, bool enabled) {
  EnableWindow(Handle(control), enabled ? TRUE : FALSE);
}

// The range goes before the position, which the bar limits to its current range: 150 of 200 sent
// while the range is still 0 to 1 would end up as 1.
void FormWindow::SetProgressBar(int value, int maximum, const std::string& text) {
  HWND bar = Handle(Control::runProgress);
  SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  // Drawn over the bar (ProgressTextProc).
  SetWindowTextW(bar, Wide(text).c_str());
}

// Brings back the state BuildControls leaves: range 0 to 1, position 0 and no text.
void FormWindow::ClearProgressBar() {
  HWND bar = Handle(Control::runProgress);
  SendMessageW(bar, PBM_SETRANGE32, 0, 1);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  SetWindowTextW(bar, L"");
}

void FormWindow::EnterRun() {
  // Has to be read before the focus is dropped below; LeaveRun gives it back. It is null when no
  // window of this thread has the focus.
  focus_before_run_ = GetFocus();
  // The progress line only shows the run: no typing, and out of the tab order.
  HWND line = Handle(Control::Mess1);
  SendMessageW(line, EM_SETREADONLY, TRUE, 0);
  SetWindowLongPtrW(line, GWL_STYLE, GetWindowLongPtrW(line, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP));
  SetFocus(nullptr);
}

void FormWindow::LeaveRun() {
  HWND line = Handle(Control::Mess1);
  SetWindowLongPtrW(line, GWL_STYLE, GetWindowLongPtrW(line, GWL_STYLE) | WS_TABSTOP);
  SendMessageW(line, EM_SETREADONLY, FALSE, 0);
  // The remembered control may have been destroyed or disabled during the run; the focus then
  // stays where it is.
  if (focus_before_run_ != nullptr && IsWindow(focus_before_run_) && IsWindowEnabled(focus_before_run_) &&
      hwnd_ != nullptr) {
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus_before_run_), TRUE);
  }
  focus_before_run_ = nullptr;
}

// RDW_UPDATENOW paints before the call returns, so a change shows even while no messages are being
// handled.
void FormWindow::Repaint(Control control) {
  RedrawWindow(Handle(control), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Message handlers run inside this call, so the form can be re-entered and the window even
// destroyed before it returns. The result can be dropped because a WM_QUIT has been posted again.
void FormWindow::LetEventsThrough() { (void)PumpWaitingMessages(); }

// busy_ keeps the cursor through later WM_SETCURSOR messages; setting it here as well changes it
// at once, without waiting for the mouse to move.
void FormWindow::ShowBusy(bool busy) {
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(busy ? IDC_WAIT : IDC_ARROW)));
}

void FormWindow::Message(const std::string& text, context::MessageStyle style) {
  dialogs_->Message(hwnd_, text, style, "", "");
}

void FormWindow::MessageWithDetails(const std::string& text, context::MessageStyle style,
                                    const std::string& informative, const std::string& details) {
  dialogs_->Message(hwnd_, text, style, informative, details);
}

bool FormWindow::Ask(const std::string& question, DefaultAnswer default_answer) {
  return dialogs_->Ask(hwnd_, question, default_answer);
}

std::optional<std::string> FormWindow::ChooseFile(const OpenFileRequest& request) {
  return dialogs_->ChooseFile(hwnd_, request);
}

void FormWindow::ShowCheck(const run::CheckResult& result) { dialogs_->ShowCheck(hwnd_, result, dpi_); }

// Takes the same path as the close button, so CloseRequested can still refuse. SendMessageW
// returns only after that decision, and hwnd_ is null by then if the window was destroyed.
void FormWindow::Close() {
  if (hwnd_ != nullptr) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

}  // namespace cimport::app::win32

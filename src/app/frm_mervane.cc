#include "app/frm_mervane.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#if QT_CONFIG(xcb) && defined(CIMPORT_WITH_XCB)
#include <xcb/xcb.h>
#endif

#include "app/form_layout.h"

namespace cimport::app {
namespace {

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

#if QT_CONFIG(xcb) && defined(CIMPORT_WITH_XCB)
// Keeps `window` out of the task bar and the pager on X11, for which Qt has no window flag: the window gets
// the states _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER before it is first mapped, and Qt adds
// its own states to those it finds there. They are set through the connection Qt's X11 platform has open.
void KeepOutOfTheTaskBar(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  // The property, then the two states it gets; asked for together, then read.
  const char* const names[] = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  xcb_intern_atom_cookie_t asked[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i)
    asked[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  xcb_atom_t atoms[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, asked[i], nullptr);
    atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
  }
  if (std::find(std::begin(atoms), std::end(atoms), XCB_ATOM_NONE) != std::end(atoms)) return;
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), atoms[0],
                      XCB_ATOM_ATOM, 32, 2, &atoms[1]);
  xcb_flush(connection);
}
#else
// A tool window is out of the task bar where Qt can say so; a build with Qt's X11 platform but without
// libxcb's headers leaves it in the X11 task bar.
void KeepOutOfTheTaskBar(QWidget*) {}
#endif

}  // namespace

FrmMervane::FrmMervane(const WindowServices& services, QWidget* parent)
    : QWidget(parent),
      messages_(services.messages),
      dialog_(services.dialog),
      check_results_(services.check_results),
      form_(*this, services) {
  BuildControls();
  form_.Load();
}

FrmMervane::~FrmMervane() = default;

void FrmMervane::BuildControls() {
  setObjectName("frmMervane");
  setWindowTitle(kFormCaption);
  // A fixed dialog border with only a close button; a tool window stays out of the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setAttribute(Qt::WA_MacAlwaysShowToolWindow);
  // Qt leaves tool windows out when it decides whether the last window has closed. This one is the program's
  // only window: closing it ends the program.
  setAttribute(Qt::WA_QuitOnClose);
  // On X11 a tool window is in the task bar all the same unless it says otherwise.
  KeepOutOfTheTaskBar(this);

  // The layout is in twips at fixed places, so it follows the screen's logical resolution, and the text size
  // the places were made for.
  QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const qreal dpi_x = on != nullptr ? on->logicalDotsPerInchX() : 96.0;
  const qreal dpi_y = on != nullptr ? on->logicalDotsPerInchY() : 96.0;
  QFont small = font();
  small.setPointSize(8);
  setFont(small);

  std::vector<QLabel*> labels;
  std::vector<QWidget*> tab_order;
  for (const ControlLayout& c : FormControls()) {
    QWidget* control = nullptr;
    switch (c.kind) {
      case ControlKind::kLabel: {
        auto* label = new QLabel(c.caption, this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setAutoFillBackground(false);
        labels.push_back(label);
        control = label;
        break;
      }
      case ControlKind::kTextBox: {
        auto* edit = new QLineEdit(this);
        if (c.centred) edit->setAlignment(Qt::AlignCenter);
        control = edit;
        break;
      }
      case ControlKind::kList: {
        auto* box = new QComboBox(this);
        box->setEditable(true);
        // Typing offers the entries that hold the typed text anywhere, in any letter case (ListOffers), in a
        // list under the box: Down and Return pick one of them. What was typed stays as typed until then,
        // never completed in place, and Enter adds no entry.
        auto* completer = new QCompleter(box->model(), box);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        box->setCompleter(completer);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setEditText(c.caption);
        control = box;
        break;
      }
      case ControlKind::kButton: {
        auto* button = new WrappingPushButton(c.caption, this);
        button->setAutoDefault(false);
        control = button;
        break;
      }
      case ControlKind::kCheckBox: {
        auto* check = new WrappingCheckBox(c.caption, this);
        check->setChecked(false);
        control = check;
        break;
      }
      case ControlKind::kProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 1);
        bar->reset();
        bar->setTextVisible(true);
        control = bar;
        break;
      }
    }
    control->setObjectName(c.name);
    control->setGeometry(Pixels(c.left, dpi_x), Pixels(c.top, dpi_y), Pixels(c.width, dpi_x),
                         Pixels(c.height, dpi_y));
    if (*c.tooltip != '\0') control->setToolTip(c.tooltip);
    if (c.control) controls_[static_cast<std::size_t>(*c.control)] = control;
    if (c.kind != ControlKind::kLabel && c.kind != ControlKind::kProgressBar) tab_order.push_back(control);
  }

  // Labels lie beneath the controls they overlap, as "Progress Information" does the progress line.
  for (QLabel* l : labels) l->lower();

  for (std::size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
  tab_order.front()->setFocus();

  setFixedSize(Pixels(kFormClientWidth, dpi_x), Pixels(kFormClientHeight, dpi_y));
  if (on != nullptr)
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), on->availableGeometry()));

  for (Control button :
       {Control::cmdFindSourceDBFile, Control::cmdFindTargetFile, Control::cmdImport, Control::cmdCheck}) {
    connect(static_cast<QPushButton*>(Widget(button)), &QPushButton::clicked, this,
            [this, button] { form_.Clicked(button); });
  }
}

void FrmMervane::closeEvent(QCloseEvent* event) {
  if (form_.CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void FrmMervane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && form_.EscapePressed()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

std::string FrmMervane::Text(Control control) {
  QWidget* w = Widget(control);
  if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  return {};
}

void FrmMervane::SetText(Control control, const std::string& text) {
  QWidget* w = Widget(control);
  if (auto* box = qobject_cast<QComboBox*>(w)) {
    box->setEditText(QString::fromStdString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(QString::fromStdString(text));
  }
}

void FrmMervane::SetList(Control control, const std::vector<std::string>& entries, int selected) {
  auto* box = qobject_cast<QComboBox*>(Widget(control));
  if (box == nullptr) return;
  box->clear();
  for (const std::string& entry : entries) box->addItem(QString::fromStdString(entry));
  box->setCurrentIndex(selected);
}

bool FrmMervane::Checked(Control control) {
  auto* check = qobject_cast<QCheckBox*>(Widget(control));
  return check != nullptr && check->isChecked();
}

void FrmMervane::Enable(Control control, bool enabled) { Widget(control)->setEnabled(enabled); }

void FrmMervane::SetProgressBar(int value, int maximum, const std::string& text) {
  auto* bar = static_cast<QProgressBar*>(Widget(Control::runProgress));
  bar->setRange(0, maximum);
  bar->setValue(value);
  bar->setFormat(QString::fromStdString(text));
}

void FrmMervane::ClearProgressBar() {
  auto* bar = static_cast<QProgressBar*>(Widget(Control::runProgress));
  bar->setRange(0, 1);
  bar->reset();  // no text while the value is below the range
}

void FrmMervane::EnterRun() {
  focus_before_run_ = focusWidget();
  // The progress line only shows the run: it takes no typing, and not the focus the disabled controls give
  // up, which would select its text.
  auto* line = static_cast<QLineEdit*>(Widget(Control::Mess1));
  progress_read_only_ = line->isReadOnly();
  progress_focus_ = line->focusPolicy();
  line->setReadOnly(true);
  line->setFocusPolicy(Qt::NoFocus);
  if (focus_before_run_ != nullptr) focus_before_run_->clearFocus();
}

void FrmMervane::LeaveRun() {
  auto* line = static_cast<QLineEdit*>(Widget(Control::Mess1));
  line->setFocusPolicy(progress_focus_);
  line->setReadOnly(progress_read_only_);
  if (focus_before_run_ != nullptr && focus_before_run_->isEnabled()) focus_before_run_->setFocus();
  focus_before_run_ = nullptr;
}

void FrmMervane::Repaint(Control control) { Widget(control)->repaint(); }

void FrmMervane::LetEventsThrough() { QCoreApplication::processEvents(); }

void FrmMervane::ShowBusy(bool busy) {
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void FrmMervane::Message(const std::string& text, context::MessageStyle style) {
  (void)messages_->Show(this, text, style);
}

void FrmMervane::MessageWithDetails(const std::string& text, context::MessageStyle style,
                                    const std::string& informative, const std::string& details) {
  (void)messages_->ShowWithDetails(this, text, style, informative, details);
}

bool FrmMervane::Ask(const std::string& question, DefaultAnswer default_answer) {
  return messages_->Ask(this, question, default_answer == DefaultAnswer::kYes);
}

std::optional<std::string> FrmMervane::ChooseFile(const OpenFileRequest& request) {
  OpenFileRequest shown = request;
  shown.start_folder = DialogFolder(request.start_folder);
  return dialog_->ChooseFile(this, shown);
}

void FrmMervane::ShowCheck(const run::CheckResult& result) { check_results_->Show(this, result); }

void FrmMervane::Close() { (void)close(); }

}  // namespace cimport::app

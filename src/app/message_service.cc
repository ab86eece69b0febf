#include "app/message_service.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <algorithm>

namespace cimport::app {
namespace {

class QMessageBoxService final : public MessageService {
 public:
  bool Show(QWidget* parent, const std::string& text, context::MessageStyle style) override {
    return ShowWithDetails(parent, text, style, {}, {});
  }

  bool ShowWithDetails(QWidget* parent, const std::string& text, context::MessageStyle style,
                       const std::string& informative, const std::string& details) override {
    return Box(parent, text, style, informative, details, true);
  }

  bool Ask(QWidget* parent, const std::string& question, bool yes_is_default) override {
    return Box(parent, question, context::MessageStyle::kYesNo, {}, {}, yes_is_default);
  }

 private:
  static bool Box(QWidget* parent, const std::string& text, context::MessageStyle style,
                  const std::string& informative, const std::string& details, bool yes_is_default) {
    QMessageBox box(parent);
    box.setText(QString::fromStdString(text));
    if (!informative.empty()) box.setInformativeText(QString::fromStdString(informative));
    if (!details.empty()) box.setDetailedText(QString::fromStdString(details));
    switch (style) {
      case context::MessageStyle::kYesNo:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(yes_is_default ? QMessageBox::Yes : QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        FitToWords(box);
        return box.exec() == QMessageBox::Yes;
      case context::MessageStyle::kStop:
        box.setIcon(QMessageBox::Critical);
        break;
      case context::MessageStyle::kExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    FitToWords(box);
    box.exec();
    return true;
  }

  // QMessageBox wraps a long text anywhere once it is wider than half the screen, and only leaves room for a
  // short title: the column of its text labels is made at least as wide as their widest word, and the row of
  // its buttons, which spans the box, as wide as the title bar needs, as far as the screen allows. The widths
  // go on the column and the row, not on the labels: a label's own minimum width would stand in for the
  // one-line width its text asks for, from which the box sizes itself, and a text wider than its widest word
  // would be cut off on one line instead of wrapped.
  static void FitToWords(QMessageBox& box) {
    const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    const int screen_width = screen != nullptr ? screen->availableGeometry().width() : 1024;
    // What the box takes beside its text: the icon, the margins and the window's frame.
    const int beside = box.iconPixmap().width() + 48;
    // No wider than QMessageBox lets itself be on this screen.
    const int limit = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
    const int most = std::max(0, limit - beside);
    // Without the grid it knows, the box keeps Qt's own width, in which the text is whole.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      auto* label = box.findChild<QLabel*>(name);
      if (label == nullptr || label->text().isEmpty()) continue;
      const int at = grid->indexOf(label);
      if (at < 0) continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(at, &row, &column, &rows, &columns);
      const int words = std::min(most, WholeWordsWidth(label->fontMetrics(), label->text()));
      grid->setColumnMinimumWidth(column, std::max(grid->columnMinimumWidth(column), words));
    }
    // The title bar holds the title, in the bold face window managers draw it in, beside the window's icon,
    // its buttons and the window manager's margins. A box without a caption of its own carries the
    // application's name.
    const QString caption =
        box.windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : box.windowTitle();
    QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
    title_font.setBold(true);
    const int title = std::min(limit, QFontMetrics(title_font).horizontalAdvance(caption) + 120);
    if (auto* buttons = box.findChild<QDialogButtonBox*>("qt_msgbox_buttonbox")) {
      const QMargins margins = grid->contentsMargins() + box.contentsMargins();
      const int room = title - margins.left() - margins.right();
      if (room > buttons->minimumSizeHint().width()) buttons->setMinimumWidth(room);
    }
  }
};

}  // namespace

int WholeWordsWidth(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) {
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
      widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  // A little over the advance, so that rounding in the layout does not wrap the word after all.
  return widest > 0 ? widest + 2 : 0;
}

MessageService* PlatformMessageBoxes() {
  static QMessageBoxService service;
  return &service;
}

}  // namespace cimport::app

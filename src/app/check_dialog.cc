#include "app/check_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTableWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "app/message_service.h"

namespace cimport::app {
namespace {

constexpr char kTitle[] = "Import Check";
// The steps the table shows without scrolling; a whole run has more, and the table scrolls.
constexpr int kVisibleSteps = 16;
// What the window manager's frame and title bar may take around the dialog, on each side.
constexpr int kFrame = 32;

class QtCheckDialog final : public CheckPresenter {
 public:
  void Show(QWidget* parent, const run::CheckResult& result) override {
    std::unique_ptr<QDialog> dialog = NewCheckDialog(parent, result);
    dialog->exec();
  }
};

// A label of plain text (names may hold '<' or '&'), wrapped between words, and selectable so the operator
// can copy it.
class TextLabel final : public QLabel {
 public:
  TextLabel(const std::string& text, const char* name, QWidget* parent, int most)
      : QLabel(QString::fromStdString(text), parent) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    KeepWordsWhole(most);
  }

  // No wider than `most`, and each word (a path, a name) whole on its line as far as `most` allows; a word
  // wider than that breaks where it can (a path after a '/'), and a part that cannot break makes the label
  // wider, the dialog's contents scrolling to it.
  void KeepWordsWhole(int most) {
    const int least = std::max(std::min(most, WholeWordsWidth(fontMetrics(), text())), UnbreakableWidth());
    setMinimumWidth(least);
    setMaximumWidth(std::max({most, least, 1}));
  }

  // The width of the widest part of the text that has no place to break a line.
  int UnbreakableWidth() const {
    const QString shown = text();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    int widest = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
      widest = std::max(widest, fontMetrics().horizontalAdvance(shown.mid(from, at - from).trimmed()));
      from = at;
    }
    // A little over the advance, as WholeWordsWidth has it.
    return widest > 0 ? widest + 2 : 0;
  }

  // The layouts ask for the height at the width they have for the label, which may be more than it takes.
  int heightForWidth(int width) const override {
    return QLabel::heightForWidth(std::clamp(width, minimumWidth(), maximumWidth()));
  }
};

QTableWidget* StepsTable(const run::CheckResult& result, QWidget* parent) {
  const std::vector<context::StepCounts>& steps = result.report.steps;
  const QStringList headers = {"Step",           "Rows added", "Rows updated", "Files copied",
                               "Files replaced", "Identical",  "Missing"};
  auto* table = new QTableWidget(static_cast<int>(steps.size()), static_cast<int>(headers.size()), parent);
  table->setObjectName("CheckSteps");
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(false);
  // Rows as tall as their text, so that most of a run's steps fit in view.
  table->verticalHeader()->setMinimumSectionSize(0);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  // What would be written stands out from the zeros.
  const QBrush zero_brush = table->palette().brush(QPalette::PlaceholderText);

  // The step the run would fail in, the last one begun, stands out.
  const int failed_row = result.report.failed_step.empty() ? -1 : static_cast<int>(steps.size()) - 1;
  QFont failed_font = table->font();
  failed_font.setBold(true);

  for (int row = 0; row < static_cast<int>(steps.size()); ++row) {
    const context::StepCounts& s = steps[row];
    const long counts[] = {s.rows_added,     s.rows_updated,    s.files_copied,
                           s.files_replaced, s.files_identical, s.files_missing};
    table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(s.step)));
    for (int column = 1; column < static_cast<int>(headers.size()); ++column) {
      auto* count = new QTableWidgetItem(QString::number(counts[column - 1]));
      count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (counts[column - 1] == 0) count->setForeground(zero_brush);
      table->setItem(row, column, count);
    }
    if (row == failed_row) {
      for (int column = 0; column < table->columnCount(); ++column)
        table->item(row, column)->setFont(failed_font);
    }
  }

  // Wide enough for every column, and tall enough for a good part of the steps.
  table->resizeColumnsToContents();
  const int frame = 2 * table->frameWidth();
  const int width =
      table->horizontalHeader()->length() + table->verticalScrollBar()->sizeHint().width() + frame;
  const int row_height = table->rowCount() > 0 ? table->rowHeight(0) : 0;
  const int height = table->horizontalHeader()->sizeHint().height() +
                     row_height * std::min(table->rowCount(), kVisibleSteps) + frame;
  table->setMinimumSize(width, height);
  table->setMaximumWidth(width);
  // A run that would end early has few steps: no empty space under them.
  if (table->rowCount() <= kVisibleSteps) table->setMaximumHeight(height);
  return table;
}

}  // namespace

CheckPresenter* PlatformCheckDialog() {
  static QtCheckDialog dialog;
  return &dialog;
}

std::unique_ptr<QDialog> NewCheckDialog(QWidget* parent, const run::CheckResult& result) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setObjectName("CheckDialog");
  dialog->setWindowTitle(kTitle);
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog.get());
  // The texts and the table scroll, where the screen is too small for them, above the button, which stays in
  // view.
  auto* scroll = new QScrollArea(dialog.get());
  scroll->setObjectName("CheckContents");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* contents = new QWidget(scroll);
  auto* shown = new QVBoxLayout(contents);
  shown->setContentsMargins(0, 0, 0, 0);
  // Within the screen, with room for the window's frame: the widest a text may make the dialog, a vertical
  // scroll bar beside it.
  const QScreen* screen =
      parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect room = (screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768))
                         .adjusted(kFrame, kFrame, -kFrame, -kFrame);
  const QMargins margins = layout->contentsMargins();
  const int bar = std::max(0, dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll));
  const int most = std::max(0, room.width() - margins.left() - margins.right() - bar);

  auto* intro =
      new TextLabel("An import with the choices made now would end with:", "CheckIntro", contents, most);
  // Wide enough that the texts wrap into lines that read, also without a table to set the width.
  intro->setMinimumWidth(
      std::max(intro->minimumWidth(), std::min(most, intro->fontMetrics().averageCharWidth() * 64)));
  shown->addWidget(intro);
  auto* ending = new TextLabel(result.message, "CheckEnding", contents, most);
  QFont bold = ending->font();
  bold.setBold(true);
  ending->setFont(bold);
  ending->KeepWordsWhole(most);
  shown->addWidget(ending);

  const context::RunReport& report = result.report;
  if (!report.cause.empty() || !report.failed_step.empty()) {
    auto* where = new QFormLayout();
    // The texts beside the row names have the width the widest row name leaves.
    const int beside = std::max(
        0, most - dialog->fontMetrics().horizontalAdvance("Failing step:") -
               2 * std::max(0, dialog->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)) - 8);
    if (!report.cause.empty())
      where->addRow("Cause:", new TextLabel(report.cause, "CheckCause", contents, beside));
    if (!report.failed_step.empty()) {
      where->addRow("Failing step:", new TextLabel(report.failed_step, "CheckFailedStep", contents, beside));
      const std::string row = report.row.empty() ? "(before its first row)" : report.row;
      where->addRow("At row:", new TextLabel(row, "CheckRow", contents, beside));
    }
    shown->addLayout(where);
  }

  if (!result.messages.empty()) {
    std::string text = "On the way the import would also show:";
    for (const std::string& message : result.messages) text += "\n" + message;
    shown->addWidget(new TextLabel(text, "CheckMessages", contents, most));
  }

  QTableWidget* table = nullptr;
  if (!report.steps.empty()) {
    shown->addSpacing(6);
    shown->addWidget(new TextLabel("What each step would do:", "CheckStepsCaption", contents, most));
    table = StepsTable(result, contents);
    shown->addWidget(table);
  }

  shown->addWidget(new TextLabel("The check wrote nothing to either database or the folders beside them.",
                                 "CheckNote", contents, most));
  layout->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  // Return or Esc closes it at once.
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setDefault(true);
  close->setFocus();
  layout->addWidget(buttons);

  // What the dialog holds beside its texts and table: its margins, and the button under them.
  const QSize around(
      margins.left() + margins.right(),
      margins.top() + margins.bottom() + std::max(0, layout->spacing()) + buttons->sizeHint().height());
  if (table != nullptr) {
    // The table gives up what the screen lacks, down to a few rows, and scrolls.
    shown->activate();
    const int narrower = shown->totalSizeHint().width() + around.width() + bar - room.width();
    if (narrower > 0) {
      table->setMinimumWidth(std::max(0, table->minimumWidth() - narrower));
      table->setMaximumWidth(table->minimumWidth());
      shown->invalidate();
      shown->activate();
    }
    // The wrapped texts are as tall as they are at the width now.
    const int shorter = shown->totalSizeHint().height() + around.height() - room.height();
    if (shorter > 0) {
      const int least = table->horizontalHeader()->sizeHint().height() + 3 * table->rowHeight(0) +
                        2 * table->frameWidth() + table->horizontalScrollBar()->sizeHint().height();
      if (table->minimumHeight() - shorter >= least) {
        table->setMinimumHeight(table->minimumHeight() - shorter);
        table->setMaximumHeight(table->minimumHeight());
      } else {
        // Not even a few rows fit beside the texts: the table shows all its rows, and the dialog scrolls as
        // one rather than a table scrolling inside it.
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int all = table->horizontalHeader()->sizeHint().height() +
                        table->rowCount() * table->rowHeight(0) + 2 * table->frameWidth() +
                        table->horizontalScrollBar()->sizeHint().height();
        table->setMinimumHeight(all);
        table->setMaximumHeight(all);
      }
      shown->invalidate();
    }
  }

  // As large as its contents, the wrapped texts as tall as they need at the width they get, and no larger
  // than the screen: what does not fit scrolls, a scroll bar beside or under it.
  shown->activate();
  const auto contents_at = [shown](int width) {
    width = std::max(width, shown->totalMinimumSize().width());
    return QSize(width, shown->hasHeightForWidth() ? shown->totalHeightForWidth(width)
                                                   : shown->totalSizeHint().height());
  };
  const int widest = room.width() - around.width();
  QSize inner = contents_at(std::min(shown->totalSizeHint().width(), widest));
  int beside_bar = 0;
  if (inner.height() + around.height() > room.height()) {
    beside_bar = bar;
    inner = contents_at(std::min(inner.width(), widest - bar));
  }
  QSize whole = inner + around + QSize(beside_bar, 0);
  if (inner.width() > widest - beside_bar) whole.rheight() += bar;
  scroll->setWidget(contents);
  dialog->setFixedSize(whole.boundedTo(room.size()));
  return dialog;
}

}  // namespace cimport::app

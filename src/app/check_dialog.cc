#include "app/check_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTableWidget>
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

// A label of plain text (names may hold '<' or '&'), wrapped between words, each word (a path, a name) whole
// on its line as far as `most` allows, and selectable so the operator can copy it.
QLabel* TextLabel(const std::string& text, const char* name, QWidget* parent, int most) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setMinimumWidth(std::min(most, WholeWordsWidth(label->fontMetrics(), label->text())));
  // A word wider than that still breaks, within the screen.
  label->setMaximumWidth(std::max(most, 1));
  return label;
}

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
  // As large as its contents, the wrapped texts as tall as they need at that width: no gaps between them.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Within the screen, with room for the window's frame: the widest a text may make the dialog.
  const QScreen* screen =
      parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect room = (screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768))
                         .adjusted(kFrame, kFrame, -kFrame, -kFrame);
  const QMargins margins = layout->contentsMargins();
  const int most = std::max(0, room.width() - margins.left() - margins.right());

  QLabel* intro =
      TextLabel("An import with the choices made now would end with:", "CheckIntro", dialog.get(), most);
  // Wide enough that the texts wrap into lines that read, also without a table to set the width.
  intro->setMinimumWidth(std::min(most, intro->fontMetrics().averageCharWidth() * 64));
  layout->addWidget(intro);
  QLabel* ending = TextLabel(result.message, "CheckEnding", dialog.get(), most);
  QFont bold = ending->font();
  bold.setBold(true);
  ending->setFont(bold);
  ending->setMinimumWidth(std::min(most, WholeWordsWidth(ending->fontMetrics(), ending->text())));
  layout->addWidget(ending);

  const context::RunReport& report = result.report;
  if (!report.cause.empty() || !report.failed_step.empty()) {
    auto* where = new QFormLayout();
    // The texts beside the row names have the width the widest row name leaves.
    const int beside = std::max(
        0, most - dialog->fontMetrics().horizontalAdvance("Failing step:") -
               2 * std::max(0, dialog->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)) - 8);
    if (!report.cause.empty())
      where->addRow("Cause:", TextLabel(report.cause, "CheckCause", dialog.get(), beside));
    if (!report.failed_step.empty()) {
      where->addRow("Failing step:", TextLabel(report.failed_step, "CheckFailedStep", dialog.get(), beside));
      const std::string row = report.row.empty() ? "(before its first row)" : report.row;
      where->addRow("At row:", TextLabel(row, "CheckRow", dialog.get(), beside));
    }
    layout->addLayout(where);
  }

  if (!result.messages.empty()) {
    std::string shown = "On the way the import would also show:";
    for (const std::string& message : result.messages) shown += "\n" + message;
    layout->addWidget(TextLabel(shown, "CheckMessages", dialog.get(), most));
  }

  QTableWidget* table = nullptr;
  if (!report.steps.empty()) {
    layout->addSpacing(6);
    layout->addWidget(TextLabel("What each step would do:", "CheckStepsCaption", dialog.get(), most));
    table = StepsTable(result, dialog.get());
    layout->addWidget(table);
  }

  layout->addWidget(TextLabel("The check wrote nothing to either database or the folders beside them.",
                              "CheckNote", dialog.get(), most));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  // Return or Esc closes it at once.
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setDefault(true);
  close->setFocus();
  layout->addWidget(buttons);

  if (table != nullptr) {
    // The table gives up what the screen lacks, down to a few rows, and scrolls: the dialog stays within the
    // screen at any scale.
    layout->activate();
    const int narrower = layout->totalSizeHint().width() - room.width();
    if (narrower > 0) {
      table->setMinimumWidth(std::max(0, table->minimumWidth() - narrower));
      table->setMaximumWidth(table->minimumWidth());
      layout->invalidate();
      layout->activate();
    }
    // The wrapped texts are as tall as they are at the width now.
    const int shorter = layout->totalSizeHint().height() - room.height();
    if (shorter > 0) {
      const int least = table->horizontalHeader()->sizeHint().height() + 3 * table->rowHeight(0) +
                        2 * table->frameWidth() + table->horizontalScrollBar()->sizeHint().height();
      const int height = std::max(least, table->minimumHeight() - shorter);
      table->setMinimumHeight(height);
      table->setMaximumHeight(height);
    }
  }
  return dialog;
}

}  // namespace cimport::app

#include "app/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace cimport::app {
namespace {

class QtFileDialog final : public FileDialog {
 public:
  std::optional<std::string> ChooseFile(QWidget* parent, const OpenFileRequest& request) override {
    std::unique_ptr<QFileDialog> dialog = NewOpenDialog(parent, request);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen.front()).toStdString();
  }
};

// `pattern` with each letter outside a bracket expression spelt as both its cases: "*.MDB" as
// "*.[mM][dD][bB]".
QString AnyCasePattern(const QString& pattern) {
  QString out;
  bool in_brackets = false;
  for (const QChar c : pattern) {
    if (in_brackets) {
      out += c;
      if (c == ']') in_brackets = false;
    } else if (c == '[') {
      out += c;
      in_brackets = true;
    } else if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += '[' + QString(c.toLower()) + c.toUpper() + ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QString AnyCaseFilter(const QString& filter) {
  // "Name (p1 p2)": the patterns are in the last parentheses.
  const qsizetype open = filter.lastIndexOf('(');
  if (open < 0 || !filter.endsWith(')')) return filter;
  const QStringList patterns = filter.mid(open + 1, filter.size() - open - 2).split(' ', Qt::SkipEmptyParts);
  QStringList spelt;
  for (const QString& p : patterns) spelt << AnyCasePattern(p);
  return filter.left(open + 1) + spelt.join(' ') + ')';
}

FileDialog* PlatformFileDialog() {
  static QtFileDialog dialog;
  return &dialog;
}

std::unique_ptr<QFileDialog> NewOpenDialog(QWidget* parent, const OpenFileRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString::fromStdString(request.title),
                                              QString::fromStdString(request.start_folder));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const std::string& filter : request.filters) filters << AnyCaseFilter(QString::fromStdString(filter));
  dialog->setNameFilters(filters);
  if (!filters.isEmpty()) dialog->selectNameFilter(filters.front());
  // The patterns spelt for any letter case are for the dialog, not for reading: Qt's own dialog shows the
  // filters' names only, as the GTK one does.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  // Qt's own dialog also matches without regard to letter case as long as the model's filter leaves out
  // QDir::CaseSensitive.
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  return dialog;
}

std::string DialogFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

}  // namespace cimport::app

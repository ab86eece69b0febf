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

}  // namespace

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
  for (const std::string& filter : request.filters) filters << QString::fromStdString(filter);
  dialog->setNameFilters(filters);
  if (!filters.isEmpty()) dialog->selectNameFilter(filters.front());
  // Qt's own dialog matches name filters without regard to letter case as long as the model's filter leaves
  // out QDir::CaseSensitive, so "*.MDB" also lists "complain.mdb".
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  return dialog;
}

std::string DialogFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

}  // namespace cimport::app

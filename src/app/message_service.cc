#include "app/message_service.h"

#include <QMessageBox>
#include <QString>

namespace cimport::app {
namespace {

class QMessageBoxService final : public MessageService {
 public:
  bool Show(QWidget* parent, const std::string& text, context::MessageStyle style) override {
    QMessageBox box(parent);
    box.setText(QString::fromStdString(text));
    switch (style) {
      case context::MessageStyle::kYesNo:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
      case context::MessageStyle::kStop:
        box.setIcon(QMessageBox::Critical);
        break;
      case context::MessageStyle::kExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return true;
  }
};

}  // namespace

MessageService* PlatformMessageBoxes() {
  static QMessageBoxService service;
  return &service;
}

}  // namespace cimport::app

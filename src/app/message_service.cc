#include "app/message_service.h"

#include <QMessageBox>
#include <QString>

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

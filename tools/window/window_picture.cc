// Renders the import window as it opens, with a title bar drawn in the same style, into a PNG file. Needs no
// display: unless QT_QPA_PLATFORM says otherwise, it renders offscreen.
//
// Usage: window-picture OUT.png

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <iostream>

#include "app/file_dialog.h"
#include "app/frm_mervane.h"
#include "app/message_service.h"
#include "config/settings.h"
#include "context/audit_log.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace {

// Dismisses every message at once, so the warning on opening does not wait for an answer.
class SilentMessages final : public cimport::app::MessageService {
 public:
  bool Show(QWidget*, const std::string&, cimport::context::MessageStyle) override { return true; }
};

// Cancels every pick; the picture needs none.
class NoFiles final : public cimport::app::FileDialog {
 public:
  std::optional<std::string> ChooseFile(QWidget*, const cimport::app::OpenFileRequest&) override {
    return std::nullopt;
  }
};

// The window's client area under a title bar with its caption and close button.
QImage WindowPicture(QWidget& window) {
  QStyle* style = window.style();
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  bar.text = window.windowTitle();
  bar.titleBarFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  bar.titleBarState = Qt::WindowActive;
  bar.state |= QStyle::State_Active;
  bar.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton;
  const int frame = 1;
  const int bar_height = style->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window);
  bar.rect = QRect(frame, frame, window.width(), bar_height);

  QImage image(window.width() + 2 * frame, window.height() + bar_height + 2 * frame, QImage::Format_ARGB32);
  image.fill(window.palette().color(QPalette::Dark));
  QPainter painter(&image);
  style->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, &window);
  painter.drawImage(QPoint(frame, frame + bar_height), window.grab().toImage());
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: window-picture OUT.png\n";
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Settings of their own, so that the user's are neither read nor written.
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::cerr << "window-picture: cannot create a temporary folder\n";
    return 1;
  }
  auto store = cimport::config::OpenIniFile(*cimport::DefaultFileSystem(),
                                            scratch.filePath("settings.ini").toStdString(), 1 << 20);
  if (!store.ok()) {
    std::cerr << "window-picture: " << store.status().message() << "\n";
    return 1;
  }
  cimport::config::Settings settings(store->get());
  SilentMessages messages;
  NoFiles dialog;

  cimport::app::WindowServices services;
  services.messages = &messages;
  services.dialog = &dialog;
  services.settings = &settings;
  services.run = {cimport::DefaultFileSystem(), cimport::SystemClock(),
                  cimport::context::HostDateTimeFormat()};
  services.program_folder = scratch.path().toStdString();

  cimport::app::FrmMervane window(services);
  window.show();
  QCoreApplication::processEvents();
  if (!WindowPicture(window).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::cerr << "window-picture: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

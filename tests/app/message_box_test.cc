// The platform's message boxes as the window shows them: each label shows its whole text, wrapped only
// between words, in a box that holds the title and fits on the screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "app/message_service.h"

namespace cimport::app {
namespace {

constexpr char kWarning[] =
    "Please ensure that no-one is using either the source or target complaint system!";
constexpr char kBackup[] =
    "/srv/complaints/shared/2026/accounts-to-move/branch-offices/northern-region/TGT.001";

// What the open box and its labels measured, taken while it is shown.
struct Label {
  std::string name;
  QString text;
  bool wraps = false;
  int width = 0;            // of the label's contents
  int height = 0;           // of the label's contents
  int needed_width = 0;     // sizeHint, or the widest word once the label wraps
  int needed_height = 0;    // sizeHint, or the height its text takes at its width once it wraps
  bool inside_box = false;  // the label lies within the box
};

struct Measured {
  bool shown = false;
  int box_width = 0;
  int screen_width = 0;
  int title_width = 0;
  std::vector<Label> labels;
};

// The widest run of characters without a space or line break in `text`.
int WidestWord(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  return widest;
}

// Measures the box the next Show brings up, then presses its default button.
void MeasureNextBox(QObject* scope, Measured* out) {
  QTimer::singleShot(0, scope, [out] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // On a display the window system may resize the box once it has mapped it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QTest::qWait(100);
    out->shown = true;
    out->box_width = box->width();
    out->screen_width = box->screen()->availableGeometry().width();
    // Window managers draw the title in bold.
    QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
    title_font.setBold(true);
    out->title_width = QFontMetrics(title_font).horizontalAdvance(QGuiApplication::applicationDisplayName());
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      auto* label = box->findChild<QLabel*>(name);
      if (label == nullptr || label->text().isEmpty() || !label->isVisible()) continue;
      Label l;
      l.name = name;
      l.text = label->text();
      l.wraps = label->wordWrap();
      const QRect contents = label->contentsRect();
      l.width = contents.width();
      l.height = contents.height();
      if (l.wraps) {
        l.needed_width = WidestWord(label->fontMetrics(), l.text);
        l.needed_height = label->heightForWidth(label->width()) - (label->height() - contents.height());
      } else {
        l.needed_width = label->sizeHint().width() - (label->width() - contents.width());
        l.needed_height = label->sizeHint().height() - (label->height() - contents.height());
      }
      l.inside_box = box->rect().contains(label->geometry());
      out->labels.push_back(l);
    }
    QTest::keyClick(box, Qt::Key_Return);
  });
}

TEST(MessageBoxTest, EachLabelShowsItsWholeTextWithinTheBoxAndTheScreen) {
  const std::string informative =
      "The target database refused the row: the disk is full.\n\n"
      "The rows written so far stay in the target database.\n\n"
      "Backup of the target made before the import: " +
      std::string(kBackup) + "\nTo undo the import: complaint-import --undo '" + kBackup +
      "'\n\nAudit file: "
      "/srv/complaints/shared/2026/accounts-to-move/branch-offices/northern-region/Import.Aud";
  struct Case {
    const char* what;
    QString title;  // the application's, which the boxes carry
    std::string text;
    context::MessageStyle style;
    std::string informative;
  };
  const Case kCases[] = {
      {"the startup warning", "complaint-import", kWarning, context::MessageStyle::kExclamation, ""},
      {"the startup warning under the window's caption", "Complaint Account Data Import Utility", kWarning,
       context::MessageStyle::kExclamation, ""},
      {"a long result message", "complaint-import", "Error during MasterFileRecord Sites. Import Cancelled",
       context::MessageStyle::kStop, informative},
      {"a long result message with a short note", "complaint-import",
       "Error during MasterFileRecord ComplaintSiteDetails. Import Cancelled", context::MessageStyle::kStop,
       "Audit file: /tmp/Import.Aud"},
      {"a text longer than half the screen", "complaint-import",
       "The target database could not be opened because another program holds it open for writing; close "
       "that program and pick the target again: " +
           std::string(kBackup),
       context::MessageStyle::kStop, ""},
      {"a short text under a long title", "Complaint Account Data Import Utility - complain.mdb",
       "Import Completed", context::MessageStyle::kExclamation, ""},
      {"a question", "complaint-import", "Are you sure you wish to proceed?", context::MessageStyle::kYesNo,
       ""},
  };
  const QString kept = QGuiApplication::applicationDisplayName();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    QGuiApplication::setApplicationDisplayName(c.title);
    Measured m;
    {
      QObject scope;  // ends the queued measurement with the case
      MeasureNextBox(&scope, &m);
      (void)PlatformMessageBoxes()->ShowWithDetails(nullptr, c.text, c.style, c.informative, "");
    }
    ASSERT_TRUE(m.shown);
    EXPECT_LE(m.box_width, m.screen_width);
    // The title bar also holds the window's icon and buttons and the window manager's margins.
    EXPECT_GE(m.box_width, std::min(m.title_width + 100, m.screen_width)) << "the title is cut";
    ASSERT_EQ(m.labels.size(), c.informative.empty() ? 1u : 2u);
    for (const Label& l : m.labels) {
      SCOPED_TRACE(l.name);
      const QString expected = QString::fromStdString(l.name == "qt_msgbox_label" ? c.text : c.informative);
      EXPECT_EQ(l.text.toStdString(), expected.toStdString()) << "the text is not shown as given";
      EXPECT_FALSE(l.text.contains(QChar(0x2026))) << "the text is elided";
      EXPECT_TRUE(l.inside_box) << "the label reaches past the box";
      EXPECT_LE(l.needed_width, l.width) << (l.wraps ? "a word is broken" : "the line is cut");
      EXPECT_LE(l.needed_height, l.height) << "lines are cut off below";
    }
  }
  QGuiApplication::setApplicationDisplayName(kept);
}

}  // namespace
}  // namespace cimport::app

int main(int argc, char** argv) {
  // Offscreen unless the caller chose a platform (an X display, to see the boxes as a desktop shows them).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#pragma once

#include <string>

#include "context/operator.h"

class QFontMetrics;
class QString;
class QWidget;

namespace cimport::app {

// The window's modal message boxes; tests substitute a scripted one. The platform's boxes are as wide as
// their words and their title need, within the screen: a path is not broken inside a name, nor the title cut.
class MessageService {
 public:
  virtual ~MessageService() = default;

  // Shows `text` modally over `parent` (may be null) with the buttons and icon of `style`, and waits for the
  // answer. The box sets no caption of its own, so it carries the application's default one. True for Yes
  // (kYesNo) and for OK; false for No or when a Yes/No box is dismissed without an answer.
  virtual bool Show(QWidget* parent, const std::string& text, context::MessageStyle style) = 0;
  // As Show, with an informative text under `text` and a details section the operator may open; either may be
  // empty. Shows `text` alone unless overridden.
  virtual bool ShowWithDetails(QWidget* parent, const std::string& text, context::MessageStyle style,
                               const std::string& informative, const std::string& details) {
    (void)informative, (void)details;
    return Show(parent, text, style);
  }
  // A Yes/No question without icon (kYesNo), whose box presses Yes on Return when `yes_is_default`, else No.
  // True for Yes; false for No or when the box is dismissed without an answer. Asks through Show, whose
  // Yes/No boxes press Yes, unless overridden.
  virtual bool Ask(QWidget* parent, const std::string& question, bool yes_is_default) {
    (void)yes_is_default;
    return Show(parent, question, context::MessageStyle::kYesNo);
  }
};

// The width `text` needs in `metrics` to show each of its words (a path, a file name) whole on a line: its
// widest run of characters without a space or line break.
int WholeWordsWidth(const QFontMetrics& metrics, const QString& text);

// The platform's message box (QMessageBox). Stateless; lives for the whole program; never null.
MessageService* PlatformMessageBoxes();

}  // namespace cimport::app

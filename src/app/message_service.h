#pragma once

#include <string>

#include "context/operator.h"

class QWidget;

namespace cimport::app {

// The window's modal message boxes; tests substitute a scripted one.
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

// The platform's message box (QMessageBox). Stateless; lives for the whole program; never null.
MessageService* PlatformMessageBoxes();

}  // namespace cimport::app

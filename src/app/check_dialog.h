#pragma once

#include <memory>

#include "run/check.h"

class QDialog;
class QWidget;

namespace cimport::app {

// How the window shows what a pre-flight check found; tests substitute one that records it.
class CheckPresenter {
 public:
  virtual ~CheckPresenter() = default;

  // Shows `result` modally over `parent` (may be null) and returns once the operator has closed it.
  virtual void Show(QWidget* parent, const run::CheckResult& result) = 0;
};

// Shows the dialog of NewCheckDialog. Stateless; lives for the whole program; never null.
CheckPresenter* PlatformCheckDialog();

// The "Import Check" dialog for `result`, not yet shown; owned by the caller (and by `parent`). It shows how
// the import would end ("CheckEnding"), a failure's cause ("CheckCause"), step ("CheckFailedStep") and row
// ("CheckRow"), the other messages the run would show ("CheckMessages"), and each step's counts in a table
// ("CheckSteps"), and only shows: it holds no run logic.
std::unique_ptr<QDialog> NewCheckDialog(QWidget* parent, const run::CheckResult& result);

}  // namespace cimport::app

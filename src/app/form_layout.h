#pragma once

#include <optional>
#include <vector>

#include "app/form_view.h"

namespace cimport::app {

// The import window as every view lays it out.
inline constexpr char kFormCaption[] = "Complaint Account Data Import Utility";
// The client area in twips (1/1440 inch).
inline constexpr int kFormClientWidth = 7050;
inline constexpr int kFormClientHeight = 5040;

enum class ControlKind { kLabel, kTextBox, kList, kButton, kCheckBox, kProgressBar };

// One control of the window: its place in twips from the client area's top left corner, and its texts.
struct ControlLayout {
  const char* name;
  ControlKind kind;
  // A label's, button's or check box's caption, or a list's text before it is filled; "" for none.
  const char* caption;
  int left, top, width, height;
  const char* tooltip;  // "" for none
  // The form's name for it; none for the labels, which the form never changes.
  std::optional<Control> control;
  bool centred = false;  // a text box's text is centred
};

// The window's controls in tab order, the labels (which take no focus) where they stand in it, and last the
// progress bar, which takes no focus either. A label lies beneath a control it overlaps.
const std::vector<ControlLayout>& FormControls();

// The window's name of `control`, as FormControls gives it.
const char* ControlName(Control control);

}  // namespace cimport::app

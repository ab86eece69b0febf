#include "app/form_layout.h"

namespace cimport::app {

const std::vector<ControlLayout>& FormControls() {
  using K = ControlKind;
  static const std::vector<ControlLayout> controls = {
      {"cmboAccountSource", K::kList, "Combo1", 480, 1560, 5055, 315, "", Control::cmboAccountSource},
      {"Label1", K::kLabel, "Account to Import From", 480, 1320, 5055, 255, "", std::nullopt},
      {"Mess1", K::kTextBox, "", 480, 4080, 4935, 285, "", Control::Mess1, true},
      {"Label2", K::kLabel, "Progress Information", 480, 3840, 5055, 375, "", std::nullopt},
      {"impDBFileName", K::kTextBox, "", 480, 360, 4935, 285, "", Control::impDBFileName},
      {"Label3", K::kLabel, "Database File to Import From", 480, 120, 5055, 255, "", std::nullopt},
      {"cmdFindSourceDBFile", K::kButton, "Find DB File", 5400, 360, 1095, 255, "",
       Control::cmdFindSourceDBFile},
      {"cmboAccountTarget", K::kList, "Combo1", 480, 2160, 5055, 315, "", Control::cmboAccountTarget},
      {"Label4", K::kLabel, "Account to Import To", 480, 1920, 5055, 255, "", std::nullopt},
      {"cmboImportUser", K::kList, "Combo1", 480, 2760, 5055, 315, "", Control::cmboImportUser},
      {"Label5", K::kLabel, "Import As User", 480, 2520, 5055, 255, "", std::nullopt},
      {"cmdImport", K::kButton, "Go Ahead and Import", 2520, 3120, 1215, 615, "", Control::cmdImport},
      // Beside "Go Ahead and Import", in the free space between the user list and the progress line.
      {"cmdCheck", K::kButton, "Check First", 3855, 3120, 1215, 615,
       "See what the import would do, without writing anything", Control::cmdCheck},
      {"cmdFindTargetFile", K::kButton, "Find DB File", 5400, 960, 1095, 255, "", Control::cmdFindTargetFile},
      {"targetDBFileName", K::kTextBox, "", 480, 960, 4935, 285, "", Control::targetDBFileName},
      {"Label6", K::kLabel, "Database File to Import To", 480, 720, 5055, 255, "", std::nullopt},
      {"chkTargetUpdate", K::kCheckBox, "Check For Updates", 5640, 2160, 1215, 375,
       "Set if Transfering into an account already set up", Control::chkTargetUpdate},
      // Under the progress line: how far the whole run has gone, and in its text which step is under way and
      // how far that step has gone.
      {"runProgress", K::kProgressBar, "", 480, 4440, 4935, 240, "", Control::runProgress},
  };
  return controls;
}

const char* ControlName(Control control) {
  for (const ControlLayout& c : FormControls()) {
    if (c.control == control) return c.name;
  }
  return "";
}

}  // namespace cimport::app

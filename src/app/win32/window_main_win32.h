#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cimport::app::win32 {

// Shows the import window and returns its exit status once it has closed; nullopt when no window could be
// made, before anything was shown. `args` may hold --start-folder DIR (the command line has told them apart
// from its own). A console that was made for this program alone (a double-click) is let go once the window
// is there; one the program shares with a prompt stays.
std::optional<int> RunWindow(const std::vector<std::string>& args, const std::string& system_ini_folder);

}  // namespace cimport::app::win32

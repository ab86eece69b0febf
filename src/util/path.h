#pragma once

#include <string>
#include <string_view>

namespace cimport {

// Paths as the complaint databases' folders are named: both '/' and '\' separate folders, whatever the host.

// The folder of a file: its path up to and including the last separator; empty when it has none.
std::string FolderOf(const std::string& path);

// The last component of a path: what follows the last separator (all of it when there is none).
std::string BaseName(const std::string& path);

// `name` in the folder `folder`, joined by the host's own separator unless `folder` ends in one already.
std::string JoinPath(const std::string& folder, std::string_view name);

}  // namespace cimport

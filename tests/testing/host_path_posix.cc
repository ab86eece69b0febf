#include <string>

#include "testing/backend.h"

namespace cimport::testing {

// The drivers are the host's own: every path is already theirs.
bool UnderWine() { return false; }

std::string HostPath(const std::string& path) { return path; }

}  // namespace cimport::testing

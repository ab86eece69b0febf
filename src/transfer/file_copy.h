#pragma once

#include <string>

#include "run/run_context.h"
#include "util/status.h"

namespace cimport::transfer {

// Whether a file name taken from a row stays inside its subfolder: not empty, not absolute (no leading '/' or
// '\', no ':'), no ".." component, no '*' or '?'. Both '/' and '\' separate folders.
bool IsConfinedName(const std::string& name);

// Copies the file `name` of `subfolder` ("ScanDocs", "Photos", "Notes") beside the source database to the
// same place beside the target database. A name that is not confined, or whose source is not an ordinary
// file, is not copied and is no error (`*copied` false). A target file of that name is replaced, after the
// first version of it is kept under ctx.replacedFilesFolder, so an import never loses a file of the target.
// Fails when the target folder is missing or the copy cannot be made.
cimport::Status CopyNamedFile(run::RunContext& ctx, const std::string& subfolder, const std::string& name,
                              bool* copied);

}  // namespace cimport::transfer

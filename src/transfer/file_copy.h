#pragma once

#include <string>

#include "context/run_context.h"
#include "util/status.h"

namespace cimport::transfer {

// Whether a file name taken from a row stays inside its subfolder: not empty, not absolute (no leading '/' or
// '\', no ':'), no ".." component, no '*' or '?'. Both '/' and '\' separate folders.
bool IsConfinedName(const std::string& name);

// Copies the file `name` of `subfolder` ("ScanDocs", "Photos", "Notes") beside the source database to the
// same place beside the target database, never reading or writing through a symbolic link. A name that is
// not confined, or whose source is not an ordinary file reached without a link, is not copied and is no error
// (`placed->outcome` kNoSource; `placed->not_read` says why when the file is there but was not read). A
// target file of that name that differs is replaced after it is kept under ctx.replacedFilesFolder, so an
// import never loses a file of the target. Fails when the target folder is missing, is reached through a
// link, or the copy cannot be made; a failed copy leaves the target as it was.
Status CopyNamedFile(context::RunContext& ctx, const std::string& subfolder, const std::string& name,
                     PlacedFile* placed);

// CopyNamedFile in two halves, for copies made on other threads: the copy, which changes nothing of `ctx`
// and takes its folders from `folders` (null: none held), and the count of what it did in the step's counts.
Status PlaceNamedFile(const context::RunContext& ctx, FolderCache* folders, const std::string& subfolder,
                      const std::string& name, PlacedFile* placed);
void CountPlaced(context::RunContext& ctx, const PlacedFile& placed);

// The audit line for a file a row names that was there but was not read (a link on its way, not an ordinary
// file); empty when there is nothing to say.
std::string NotReadLine(const PlacedFile& placed);

}  // namespace cimport::transfer

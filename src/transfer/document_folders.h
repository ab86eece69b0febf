#pragma once

#include <array>
#include <string_view>

namespace cimport::transfer {

// The folders beside each database that hold the files its index rows and notes name; a run copies them from
// the source's into the target's.
inline constexpr char kScanDocsFolder[] = "ScanDocs";
inline constexpr char kPhotosFolder[] = "Photos";
inline constexpr char kNotesFolder[] = "Notes";
inline constexpr std::array<std::string_view, 3> kDocumentFolders = {kScanDocsFolder, kPhotosFolder,
                                                                     kNotesFolder};

}  // namespace cimport::transfer

/*
 * Puts a file named by a row into the target's subfolder and records what came of it.
 * CopyNamedFile does both halves in turn; the placing half only reads the run context, so the
 * step's counts change in the counting half alone. The PlacedFile carries the outcome from one to
 * the other, and on to the audit text.
 */
#include "transfer/file_copy.h"

#include "util/path.h"

namespace cimport::transfer {
namespace {

std::string NativeRelative(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

bool IsConfinedName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.find_first_of(":*?") != std::string::npos) return false;
  std::string rel = NativeRelative(name);
  std::size_t start = 0;
  // Whole components are compared, so "a/../b" is refused while "a..b" passes.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

Status PlaceNamedFile(const context::RunContext& ctx, FolderCache* folders, const std::string& subfolder,
                      const std::string& name, PlacedFile* placed) {
  *placed = PlacedFile();
  // A name that would reach outside the folder is never looked for: it counts as missing.
  if (!IsConfinedName(name)) return Status::OK();
  // The kept files go below the folder beside the backup, which is itself beside the target.
  Beneath keep;
  if (!ctx.replacedFilesFolder.empty()) {
    // The last character is dropped as the separator: "out/kept/" becomes "out/kept", and for
    // ScanDocs the part below is "kept/ScanDocs".
    const std::string kept = ctx.replacedFilesFolder.substr(0, ctx.replacedFilesFolder.size() - 1);
    keep.folder = FolderOf(kept);
    if (keep.folder.empty()) keep.folder = "./";
    keep.below = BaseName(kept) + "/" + subfolder;
  }
  // Must follow the reset above, which would clear it.
  placed->folders = folders;
  return ctx.fs->CopyBeneath({ctx.impFilePath, subfolder}, {ctx.targetFilePath, subfolder}, keep,
                             NativeRelative(name), placed);
}

void CountPlaced(context::RunContext& ctx, const PlacedFile& placed) {
  context::StepCounts& counts = ctx.step_counts();
  switch (placed.outcome) {
    case CopyOutcome::kNoSource:
      ++counts.files_missing;
      break;
    case CopyOutcome::kCopied:
      // An empty kept path means no earlier target file had to be set aside.
      ++(placed.kept_path.empty() ? counts.files_copied : counts.files_replaced);
      break;
    case CopyOutcome::kUnchanged:
      ++counts.files_identical;
      break;
  }
}

Status CopyNamedFile(context::RunContext& ctx, const std::string& subfolder, const std::string& name,
                     PlacedFile* placed) {
  // A failed copy returns here and enters no count.
  CIMPORT_RETURN_IF_ERROR(PlaceNamedFile(ctx, ctx.folders, subfolder, name, placed));
  CountPlaced(ctx, *placed);
  return Status::OK();
}

std::string NotReadLine(const PlacedFile& placed) {
  if (placed.outcome != CopyOutcome::kNoSource || placed.not_read.empty()) return {};
  return "File not copied: " + placed.source_path + ": " + placed.not_read;
}

}  // namespace cimport::transfer

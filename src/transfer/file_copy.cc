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
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

Status CopyNamedFile(context::RunContext& ctx, const std::string& subfolder, const std::string& name,
                     PlacedFile* placed) {
  *placed = PlacedFile();
  if (!IsConfinedName(name)) return Status::OK();
  // The kept files go below the folder beside the backup, which is itself beside the target.
  Beneath keep;
  if (!ctx.replacedFilesFolder.empty()) {
    const std::string kept = ctx.replacedFilesFolder.substr(0, ctx.replacedFilesFolder.size() - 1);
    keep.folder = FolderOf(kept);
    if (keep.folder.empty()) keep.folder = "./";
    keep.below = BaseName(kept) + "/" + subfolder;
  }
  return ctx.fs->CopyBeneath({ctx.impFilePath, subfolder}, {ctx.targetFilePath, subfolder}, keep,
                             NativeRelative(name), placed);
}

std::string NotReadLine(const PlacedFile& placed) {
  if (placed.outcome != CopyOutcome::kNoSource || placed.not_read.empty()) return {};
  return "File not copied: " + placed.source_path + ": " + placed.not_read;
}

}  // namespace cimport::transfer

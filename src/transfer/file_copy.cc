#include "transfer/file_copy.h"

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

Status CopyNamedFile(run::RunContext& ctx, const std::string& subfolder, const std::string& name,
                     bool* copied) {
  *copied = false;
  if (!IsConfinedName(name)) return Status::OK();
  std::string rel = subfolder + "/" + NativeRelative(name);
  std::string kept = ctx.replacedFilesFolder.empty() ? std::string() : ctx.replacedFilesFolder + rel;
  CopyOutcome outcome = CopyOutcome::kNoSource;
  CIMPORT_RETURN_IF_ERROR(
      ctx.fs->CopyKeepingOld(ctx.impFilePath + rel, ctx.targetFilePath + rel, kept, &outcome));
  *copied = outcome != CopyOutcome::kNoSource;
  return Status::OK();
}

}  // namespace cimport::transfer

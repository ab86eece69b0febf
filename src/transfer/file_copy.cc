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

Status CopyNamedFile(run::RunContext& ctx, const std::string& subfolder, const std::string& name, bool* copied) {
  *copied = false;
  if (!IsConfinedName(name)) return Status::OK();
  std::string rel = subfolder + "/" + NativeRelative(name);
  std::string from = ctx.impFilePath + rel;
  if (!ctx.fs->IsOrdinaryFile(from)) return Status::OK();
  std::string to = ctx.targetFilePath + rel;
  if (ctx.fs->IsOrdinaryFile(to)) {
    if (ctx.replacedFilesFolder.empty()) {
      return Status::IOError("cannot replace " + to + ": there is no folder to keep the replaced file in");
    }
    std::string kept = ctx.replacedFilesFolder + rel;
    if (!ctx.fs->IsOrdinaryFile(kept)) {
      CIMPORT_RETURN_IF_ERROR(ctx.fs->CreateFolders(run::FolderOf(kept)));
      CIMPORT_RETURN_IF_ERROR(ctx.fs->KeepCopy(to, kept));
    }
  }
  CIMPORT_RETURN_IF_ERROR(ctx.fs->CopyFile(from, to));
  *copied = true;
  return Status::OK();
}

}  // namespace cimport::transfer

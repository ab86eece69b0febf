/*
 * Builds and parses the names of a run's side files by string work alone, without touching the
 * disk. The backup name is the root: manifest and kept-folder names append to it, and
 * TargetOfBackup strips its number off again.
 */
#include "run/file_names.h"

#include <cctype>

#include "util/path.h"

namespace cimport::run {

std::string BackupFileName(const std::string& targetDBFileName, int count) {
  std::string digits = "000" + std::to_string(count);
  // The "000" prefix guarantees at least four characters, so the subtraction cannot wrap.
  return targetDBFileName + "." + digits.substr(digits.size() - 3);
}

bool BackupNumberFree(const std::vector<std::string>& names, const std::string& targetDBFileName, int count) {
  const std::string name = BaseName(BackupFileName(targetDBFileName, count));
  for (const std::string& entry : names) {
    if (entry.compare(0, name.size(), name) != 0) continue;
    // A digit next means a longer number: "TGT.0012" does not occupy backup 1.
    if (entry.size() == name.size() || !std::isdigit(static_cast<unsigned char>(entry[name.size()])))
      return false;
  }
  return true;
}

std::string TargetOfBackup(const std::string& backup) {
  const std::size_t n = backup.size();
  if (n < 5 || backup[n - 4] != '.') return {};
  for (std::size_t i = n - 3; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(backup[i]))) return {};
  std::string target = backup.substr(0, n - 4);
  // "dir/.001" passes the digit test but leaves only "dir/", which names no file.
  if (BaseName(target).empty()) return {};
  return target;
}

std::string ManifestFileName(const std::string& backupFile) { return backupFile + ".manifest"; }

std::string ReplacedFilesFolder(const std::string& backupFile) {
  // Without the empty case, no backup would yield the relative folder ".replaced/".
  return backupFile.empty() ? std::string() : backupFile + ".replaced/";
}

std::string AuditLockFile(const std::string& sourceDBFileName) {
  return FolderOf(sourceDBFileName) + kAuditFileName + ".lock";
}

}  // namespace cimport::run

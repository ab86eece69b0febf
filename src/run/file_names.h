#pragma once

#include <string>
#include <vector>

namespace cimport::run {

// The names of the files a run, a check and an undo make beside the two databases. Other programs and people
// read them, so they stay as they are.

// The audit file of a run, in the source database's folder.
inline constexpr char kAuditFileName[] = "Import.Aud";

// The name of backup number `count` of the target file: `targetDBFileName`, ".", and the last three digits of
// `count` written with leading zeros (1 gives ".001", 12 ".012", 999 ".999", 1000 ".000"). `count` >= 0.
std::string BackupFileName(const std::string& targetDBFileName, int count);

// Whether backup number `count` of the target is free, given the names in the target's folder: no entry of
// any kind (a dangling link included) has the backup's name, or that name followed by anything that is not a
// digit ("TGT.001.replaced", "TGT.001-journal").
bool BackupNumberFree(const std::vector<std::string>& names, const std::string& targetDBFileName, int count);

// The target of a backup "TGT.NNN", or empty when `backup` is not such a name.
std::string TargetOfBackup(const std::string& backup);

// The manifest kept beside `backupFile`.
std::string ManifestFileName(const std::string& backupFile);

// The folder kept beside a target backup for the target files a run replaces, ending in a separator.
std::string ReplacedFilesFolder(const std::string& backupFile);

// The lock file that keeps a second run off the audit file of a source folder ("Import.Aud.lock" in it). (A
// database is locked as a file itself: FileSystem::LockFileItself.)
std::string AuditLockFile(const std::string& sourceDBFileName);

}  // namespace cimport::run

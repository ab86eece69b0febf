#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::db {

// The name of backup number `count` of the target file: `targetDBFileName`, ".", and the last three digits of
// `count` written with leading zeros (1 gives ".001", 12 ".012", 999 ".999", 1000 ".000"). `count` >= 0.
std::string BackupFileName(const std::string& targetDBFileName, int count);

// The two complaint databases the window works on, and the backup of the target made when they were opened.
//
// Either both databases are open and `gDBOpen` is true, or neither is held and `gDBOpen` is false; OpenDB and
// Close keep it so.
struct OpenedDatabases {
  OpenedDatabases() = default;
  OpenedDatabases(const OpenedDatabases&) = delete;
  OpenedDatabases& operator=(const OpenedDatabases&) = delete;
  OpenedDatabases(OpenedDatabases&&) = default;
  OpenedDatabases& operator=(OpenedDatabases&&) = default;
  // Closes what is still open, source first.
  ~OpenedDatabases() { (void)Close(); }

  std::unique_ptr<Database> dbSource;
  std::unique_ptr<Database> dbTarget;
  // True once both databases are open.
  bool gDBOpen = false;
  // The backup file this opening made of the target; empty unless `gDBOpen`.
  std::string backupFile;

  // Closes the source, then the target, and releases both; `gDBOpen` becomes false and `backupFile` empty.
  // Both are closed even when the first refuses; the result is the first refusal. Idempotent.
  Status Close();
};

// Backs the target file up under the first free number beside it, then opens the source and the target,
// shared and for writing, with `connect` (";PWD=..."), into `state`.
//
// Databases that `state` still holds from an earlier call are closed first, source then target, so the backup
// is taken of the target as it stands on disk and no stale handle survives. Both files are checked to be
// openable before anything is copied. A backup number is free when no ordinary file of that name exists (a
// hidden file or a folder of that name counts as absent, and the copy then refuses to replace it).
//
// On success both databases are open, `gDBOpen` is true and `backupFile` names the new backup. On failure
// nothing is left open, `gDBOpen` is false, and the error names the file concerned and why; no backup is made
// when either file cannot be opened or every backup number is taken. No error text holds the password.
Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const std::string& connect, OpenedDatabases* state);

}  // namespace cimport::db

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/engine.h"
#include "util/file_system.h"
#include "util/result.h"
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
  // How the two were opened (the password and the engines): a check opens its working copies the same way.
  ConnectOptions connect;
  // The locks that keep other runs off the two databases and the source's audit file while they are open.
  std::vector<std::unique_ptr<FileLock>> locks;

  // Closes the source, then the target, and releases both and the locks; `gDBOpen` becomes false and
  // `backupFile` empty. Both are closed even when the first refuses; the result is the first refusal.
  // Idempotent.
  Status Close();
};

// The lock files that keep a second run off a database (`db` + ".lock") and off the audit file of a source
// folder ("Import.Aud.lock" in it).
std::string DatabaseLockFile(const std::string& db);
std::string AuditLockFile(const std::string& sourceDBFileName);

// Whether backup number `count` of the target is free, given the names in the target's folder: no entry of
// any kind (a dangling link included) has the backup's name, or that name followed by anything that is not a
// digit ("TGT.001.replaced", "TGT.001-journal").
bool BackupNumberFree(const std::vector<std::string>& names, const std::string& targetDBFileName, int count);

// Backs the database file `targetDBFileName` up under the first free number beside it (see
// BackupNumberFree), created exclusively, and names the backup in `backup`. With `name_only` nothing is
// written: `backup` is the name a backup would get now. An error names the file and why (every name taken).
Status BackUpDatabase(FileSystem& fs, const std::string& targetDBFileName, bool name_only,
                      std::string* backup);

// What the databases are opened for.
enum class OpenFor {
  kRun,    // a run: the target is backed up, both are open for writing
  kCheck,  // a check of a run: both are open read-only and nothing is written; `backupFile` names the backup
           // a run's opening would make now
};

// Backs the target file up under the first free number beside it, then leaves the source and the target open,
// shared and for writing, with `connect` (";PWD=..."), in `state`.
//
// Databases that `state` still holds from an earlier call are closed first, source then target, so the backup
// is taken of the target as it stands on disk and no stale handle survives. Before anything is copied:
// both files must be ordinary database files that this program can open and write (and their folders
// writable), they must not be one file under two names, and the locks on both databases and on the source's
// audit file are taken (another run holding one is refused at once). Both databases are then opened, which
// rolls back what a program that died left half written, and only then is the target backed up. The backup
// is created exclusively under the first free number (see BackupNumberFree), never through a link or over a
// name that appeared meanwhile.
//
// For a run, each opened database is then asked whether a run can write to it (Database::CanWrite): one that
// cannot, as through a driver that only reads, is refused with an error naming it (source or target), its
// file and why, before the backup.
//
// On success both databases are open, `gDBOpen` is true, `backupFile` names the new backup and the locks are
// held until Close. On failure nothing is left open or locked, `gDBOpen` is false, no backup is made, and the
// error names the file concerned and why. No error text holds the password.
//
// With `purpose` kCheck every check above is made and the locks are taken as for a run, but both databases
// are opened read-only, they are not asked whether they can be written, and no backup is made: `backupFile`
// is the first free backup name, and a target with no free name is refused as a run's opening would refuse
// it.
Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const ConnectOptions& connect, OpenedDatabases* state, OpenFor purpose = OpenFor::kRun);

// Opens one database as OpenDatabase does (which is what OpenDB uses).
using DatabaseOpener = std::function<Result<std::unique_ptr<Database>>(
    FileSystem& fs, const std::string& path, bool exclusive, bool read_only, const ConnectOptions& how)>;

// OpenDB, opening each database with `open`: for tests that need a database no engine gives.
Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const ConnectOptions& connect, OpenedDatabases* state, OpenFor purpose,
              const DatabaseOpener& open);

}  // namespace cimport::db

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/engine.h"
#include "util/file_system.h"
#include "util/result.h"
#include "util/status.h"

namespace cimport::run {

// What the databases are opened for.
enum class OpenFor {
  kRun,    // a run: the target is backed up, both are open for writing
  kCheck,  // a check of a run: both are open read-only and nothing is written; `backupFile` names the backup
           // a run's opening would make now
};

// Opens one database file that db::ExamineFile examined, as db::OpenDatabase does (which is what OpenDB
// uses).
using DatabaseOpener = std::function<Result<std::unique_ptr<db::Database>>(
    FileSystem& fs, const db::OpenableFile& file, bool exclusive, bool read_only,
    const db::ConnectOptions& how)>;

class OpenedPair;

// OpenDB (below), opening each database with `open`: for tests that need a database no engine gives.
Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const db::ConnectOptions& connect, OpenedPair* pair, OpenFor purpose,
              const DatabaseOpener& open, const std::function<bool()>& before_backup = {});

// The two complaint databases a run, a check or an undo works on, and what their opening learnt and holds.
//
// OpenDB fills one: it then owns the two databases and the locks, and either both databases are open and
// `gDBOpen` is true, or neither is held and `gDBOpen` is false (OpenDB and Close keep it so). One made from
// two databases opened elsewhere (the check's working copies, the self-test's, a benchmark's) only points at
// them.
class OpenedPair {
 public:
  OpenedPair() = default;
  // Points at `source` and `target`, which the caller keeps open for as long as this is used.
  OpenedPair(db::Database* source, db::Database* target, std::string backup, std::string source_folder,
             std::string target_folder, db::ConnectOptions how)
      : dbSource(source),
        dbTarget(target),
        backupFile(std::move(backup)),
        sourceFolder(std::move(source_folder)),
        targetFolder(std::move(target_folder)),
        connect(std::move(how)) {}
  OpenedPair(const OpenedPair&) = delete;
  OpenedPair& operator=(const OpenedPair&) = delete;
  // Closes what it owns and is still open, source first.
  ~OpenedPair() { (void)Close(); }

  db::Database* dbSource = nullptr;
  db::Database* dbTarget = nullptr;
  // The backup the opening made of the target (for a check, the one a run's opening would make now); target
  // files a run replaces are kept beside it. Empty when none was made.
  std::string backupFile;
  // The folders whose ScanDocs, Photos and Notes a run copies between and whose source folder gets the audit
  // file, ending in a separator; empty means the folder of the database file (a check runs on copies of the
  // databases but looks at the real folders).
  std::string sourceFolder;
  std::string targetFolder;
  // How the two were opened (the password and the engines): a check opens its working copies the same way.
  db::ConnectOptions connect;
  // True once OpenDB has opened both.
  bool gDBOpen = false;

  // Closes the databases it owns, the source, then the target, and releases them and the locks; `gDBOpen`
  // becomes false and the facts above are cleared. Both are closed even when the first refuses; the result is
  // the first refusal. Idempotent.
  Status Close();

  // Hands each database it owns to `wrap` with its role ("source", then "target") and keeps what `wrap` gives
  // back in its place: for tests that watch what is done with the databases.
  using Wrapper =
      std::function<std::unique_ptr<db::Database>(std::unique_ptr<db::Database> db, const char* role)>;
  void WrapDatabases(const Wrapper& wrap);

 private:
  friend Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
                       const db::ConnectOptions& connect, OpenedPair* pair, OpenFor purpose,
                       const DatabaseOpener& open, const std::function<bool()>& before_backup);

  std::unique_ptr<db::Database> ownedSource_;
  std::unique_ptr<db::Database> ownedTarget_;
  // The locks that keep other runs off the two databases and the source's audit file while they are open.
  std::vector<std::unique_ptr<FileLock>> locks_;
};

// Backs the database file `targetDBFileName`, of the format `format`, up under the first free number beside
// it (see BackupNumberFree), created exclusively, and names the backup in `backup`. With `name_only` nothing
// is written: `backup` is the name a backup would get now. An error names the file and why (every name
// taken).
Status BackUpDatabase(FileSystem& fs, const std::string& targetDBFileName, db::FileFormat format,
                      bool name_only, std::string* backup);

// Backs the target file up under the first free number beside it, then leaves the source and the target open,
// shared and for writing, with `connect` (";PWD=..."), in `pair`.
//
// Databases that `pair` still holds from an earlier call are closed first, source then target, so the backup
// is taken of the target as it stands on disk and no stale handle survives. Before anything is copied:
// both files must be ordinary database files that this program can open and write (and their folders
// writable), they must not be one file under two names, and the locks on both databases and on the source's
// audit file are taken (another run holding one is refused at once). Both databases are then opened, which
// rolls back what a program that died left half written, and only then is the target backed up. The backup
// is created exclusively under the first free number (see BackupNumberFree), never through a link or over a
// name that appeared meanwhile. Each file's format is read once, when it is checked, and that is what opens
// it and backs it up.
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
//
// `before_backup`, when given, is asked once every check above has passed and both databases are open, just
// before the backup: false ends the opening there as a failure does (nothing backed up, open or locked), with
// a kStopped status that says the opening was given up. The command line asks the run's confirmations so.
Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const db::ConnectOptions& connect, OpenedPair* pair, OpenFor purpose = OpenFor::kRun,
              const std::function<bool()>& before_backup = {});

}  // namespace cimport::run

/*
 * Opens a source and a target database as a pair, after copying the target to a numbered backup,
 * and closes them as a pair. OpenDB first closes whatever `state` holds, then checks both files,
 * finds a free backup name, copies, and opens the source and the target. The results stay in local
 * variables until both opens succeed, so a failure at any step leaves `state` closed.
 */
#include "db/open_db.h"

#include <utility>

#include "db/engine.h"

namespace cimport::db {
namespace {

// The highest count worth trying: 1000 gives ".000", and every count after it repeats a name already tried.
constexpr int kLastBackupCount = 1000;

// An error about the `role` database ("source" or "target") that always names its file.
Status CannotOpen(const char* role, const std::string& path, const Status& cause) {
  std::string message = std::string("Cannot open the ") + role + " database";
  // The path is added only when the cause lacks it: "A.mdb is missing" gives "...source database:
  // A.mdb is missing", and "is missing" gives "...source database A.mdb: is missing".
  if (!path.empty() && cause.message().find(path) == std::string::npos) message += " " + path;
  return cause.WithMessage(message + ": " + cause.message());
}

}  // namespace

std::string BackupFileName(const std::string& targetDBFileName, int count) {
  // The leading zeros guarantee at least three characters to cut from: 7 makes "0007" and then
  // "007", 1000 makes "0001000" and then "000".
  std::string digits = "000" + std::to_string(count);
  return targetDBFileName + "." + digits.substr(digits.size() - 3);
}

Status OpenedDatabases::Close() {
  Status first;
  for (std::unique_ptr<Database>* db : {&dbSource, &dbTarget}) {
    if (*db == nullptr) continue;
    Status s = (*db)->Close();
    // Keeps the earliest failure while the loop goes on to the other database.
    if (first.ok()) first = s;
    // Released even when Close failed, so a later call skips it as null.
    db->reset();
  }
  gDBOpen = false;
  backupFile.clear();
  return first;
}

Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const std::string& connect, OpenedDatabases* state) {
  Status closed = state->Close();
  if (!closed.ok())
    return closed.WithMessage("Cannot close the databases opened before: " + closed.message());

  // A file that cannot be opened is refused before it is backed up.
  Status source_ok = CheckOpenable(fs, impDBFileName);
  if (!source_ok.ok()) return CannotOpen("source", impDBFileName, source_ok);
  Status target_ok = CheckOpenable(fs, targetDBFileName);
  if (!target_ok.ok()) return CannotOpen("target", targetDBFileName, target_ok);

  int count = 1;
  std::string backup = BackupFileName(targetDBFileName, count);
  // With .001 and .002 taken, the loop stops at 3. The limit is tested only after its own name
  // proved taken, so .000 is tried too.
  while (fs.IsOrdinaryFile(backup)) {
    if (count == kLastBackupCount) {
      return Status::IOError("Cannot back up the target database " + targetDBFileName +
                             ": every backup name from " + BackupFileName(targetDBFileName, 1) + " to " +
                             BackupFileName(targetDBFileName, 999) + ", and " +
                             BackupFileName(targetDBFileName, kLastBackupCount) +
                             ", is taken; move old backups away and pick the target again");
    }
    ++count;
    backup = BackupFileName(targetDBFileName, count);
  }

  Status copied = BackupDatabaseFile(fs, targetDBFileName, backup);
  if (!copied.ok()) {
    return copied.WithMessage("Cannot back up the target database " + targetDBFileName + " to " + backup +
                              ": " + copied.message());
  }

  Result<std::unique_ptr<Database>> source =
      OpenDatabase(fs, impDBFileName, /*exclusive=*/false, /*read_only=*/false, connect);
  if (!source.ok()) return CannotOpen("source", impDBFileName, source.status());
  Result<std::unique_ptr<Database>> target =
      OpenDatabase(fs, targetDBFileName, /*exclusive=*/false, /*read_only=*/false, connect);
  // The source is still held only by a local here; it is closed and that result dropped, so that
  // the target's error is the one reported.
  if (!target.ok()) {
    (void)(*source)->Close();
    return CannotOpen("target", targetDBFileName, target.status());
  }

  state->dbSource = std::move(*source);
  state->dbTarget = std::move(*target);
  state->backupFile = std::move(backup);
  state->gDBOpen = true;
  return Status::OK();
}

}  // namespace cimport::db

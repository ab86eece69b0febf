#include "run/opening.h"

#include <utility>

#include "run/file_names.h"
#include "util/path.h"

namespace cimport::run {
namespace {

// The highest count worth trying: 1000 gives ".000", and every count after it repeats a name already tried.
constexpr int kLastBackupCount = 1000;

// An error about the `role` database ("source" or "target") that always names its file.
Status CannotOpen(const char* role, const std::string& path, const Status& cause) {
  std::string message = std::string("Cannot open the ") + role + " database";
  if (!path.empty() && cause.message().find(path) == std::string::npos) message += " " + path;
  return cause.WithMessage(message + ": " + cause.message());
}

}  // namespace

Status OpenedPair::Close() {
  Status first;
  for (std::unique_ptr<db::Database>* db : {&ownedSource_, &ownedTarget_}) {
    if (*db == nullptr) continue;
    Status s = (*db)->Close();
    if (first.ok()) first = s;
    db->reset();
  }
  locks_.clear();
  dbSource = nullptr;
  dbTarget = nullptr;
  gDBOpen = false;
  backupFile.clear();
  sourceFolder.clear();
  targetFolder.clear();
  connect = db::ConnectOptions();
  return first;
}

void OpenedPair::WrapDatabases(const Wrapper& wrap) {
  if (ownedSource_ != nullptr) dbSource = (ownedSource_ = wrap(std::move(ownedSource_), "source")).get();
  if (ownedTarget_ != nullptr) dbTarget = (ownedTarget_ = wrap(std::move(ownedTarget_), "target")).get();
}

Status BackUpDatabase(FileSystem& fs, const std::string& targetDBFileName, db::FileFormat format,
                      bool name_only, std::string* backup) {
  backup->clear();
  const std::string target_folder = FolderOf(targetDBFileName);
  std::vector<std::string> names;
  Status listed = fs.ListFolder(target_folder, &names);
  if (!listed.ok()) {
    return listed.WithMessage("Cannot back up the target database " + targetDBFileName + ": " +
                              listed.message());
  }
  for (int count = 1; count <= kLastBackupCount; ++count) {
    if (!BackupNumberFree(names, targetDBFileName, count)) continue;
    std::string name = BackupFileName(targetDBFileName, count);
    if (name_only) {
      *backup = name;
      return Status::OK();
    }
    Status copied = db::BackupDatabaseFile(fs, targetDBFileName, format, name);
    if (copied.ok()) {
      *backup = name;
      return Status::OK();
    }
    // A name that appeared since the folder was listed is taken: the next number is tried. A failed backup
    // leaves nothing of its own behind, so a name that is there now is someone else's.
    if (!fs.ListFolder(target_folder, &names).ok() || BackupNumberFree(names, targetDBFileName, count)) {
      return copied.WithMessage("Cannot back up the target database " + targetDBFileName + " to " + name +
                                ": " + copied.message());
    }
  }
  return Status::IOError("Cannot back up the target database " + targetDBFileName +
                         ": every backup name from " + BackupFileName(targetDBFileName, 1) + " to " +
                         BackupFileName(targetDBFileName, 999) + ", and " +
                         BackupFileName(targetDBFileName, kLastBackupCount) +
                         ", is taken; move old backups away and pick the target again");
}

Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const db::ConnectOptions& connect, OpenedPair* pair, OpenFor purpose,
              const std::function<bool()>& before_backup) {
  return OpenDB(
      fs, impDBFileName, targetDBFileName, connect, pair, purpose,
      [](FileSystem&, const db::OpenableFile& file, bool exclusive, bool read_only,
         const db::ConnectOptions& how) {
        // A check's look at the real files leaves nothing beside them; its working copies open as `how` says.
        return read_only ? db::OpenToRead(file, how) : db::OpenDatabase(file, exclusive, read_only, how);
      },
      before_backup);
}

Status OpenDB(FileSystem& fs, const std::string& impDBFileName, const std::string& targetDBFileName,
              const db::ConnectOptions& connect, OpenedPair* pair, OpenFor purpose,
              const DatabaseOpener& open, const std::function<bool()>& before_backup) {
  const bool read_only = purpose == OpenFor::kCheck;
  Status closed = pair->Close();
  if (!closed.ok())
    return closed.WithMessage("Cannot close the databases opened before: " + closed.message());
  // A run backs the target's file up and keeps the audit file and the documents' folders beside the files.
  if (!connect.odbc_connect.empty()) {
    return Status::InvalidArgument(
        "A database reached by an ODBC connect string cannot be imported from or into: a run needs the "
        "database "
        "files, beside which the backup, the audit file and the documents' folders are kept");
  }

  // Everything that can be known before a backup is checked first, so a refused pick leaves no backup.
  // What each file is, read once: it opens the file and backs it up.
  Result<db::OpenableFile> source_file = db::ExamineFile(fs, impDBFileName, connect);
  if (!source_file.ok()) return CannotOpen("source", impDBFileName, source_file.status());
  Result<db::OpenableFile> target_file = db::ExamineFile(fs, targetDBFileName, connect);
  if (!target_file.ok()) return CannotOpen("target", targetDBFileName, target_file.status());

  FileId source_id, target_id;
  if (fs.Identify(impDBFileName, &source_id).ok() && fs.Identify(targetDBFileName, &target_id).ok() &&
      source_id == target_id) {
    return Status::InvalidArgument("The source " + impDBFileName + " and the target " + targetDBFileName +
                                   " are the same database file: pick another target");
  }
  for (auto [role, path] : {std::pair{"source", &impDBFileName}, std::pair{"target", &targetDBFileName}}) {
    std::string folder = FolderOf(*path);
    if (folder.empty()) folder = "./";
    if (!fs.IsWritable(*path))
      return Status::IOError(std::string("The ") + role + " database " + *path +
                             " cannot be written by this user: a run writes to it");
    if (!fs.IsWritable(folder))
      return Status::IOError("The folder " + folder + " of the " + role +
                             " database cannot be written by this user: a run writes files there");
  }

  // A journal beside a database that the engine would not ignore is a change a program left half written, or
  // is still writing. An opening for a run rolls the first back; a check, which writes nothing, cannot, and
  // says so.
  if (purpose == OpenFor::kCheck) {
    for (auto [role, file] : {std::pair{"source", &*source_file}, std::pair{"target", &*target_file}}) {
      const std::string* path = &file->path;
      Result<db::JournalState> journal = db::JournalOf(*file);
      if (!journal.ok()) return CannotOpen(role, *path, journal.status());
      if (*journal != db::JournalState::kNone) {
        return Status::IOError(std::string("Cannot check with the ") + role + " database " + *path +
                               ": it holds a change that a program left half written, or is writing now (" +
                               *path +
                               "-journal). A check writes nothing, so it cannot roll that back; an "
                               "import's opening would. Check again once no program is writing it.");
      }
    }
  }

  // Each database is locked as a file, so that a second name of it (a link, a hard link, another path to
  // the same share) meets the same lock; the audit file, shared by the sources of one folder, by its name.
  std::vector<std::unique_ptr<FileLock>> locks;
  for (const std::string* db : {&impDBFileName, &targetDBFileName}) {
    Result<std::unique_ptr<FileLock>> lock = fs.LockFileItself(*db);
    if (!lock.ok()) return lock.status().WithMessage("Cannot open the databases: " + lock.status().message());
    locks.push_back(std::move(*lock));
  }
  // A check writes its audit file elsewhere, and makes no lock file beside the databases either.
  if (purpose == OpenFor::kRun) {
    Result<std::unique_ptr<FileLock>> audit_lock = fs.LockFile(AuditLockFile(impDBFileName));
    if (!audit_lock.ok())
      return audit_lock.status().WithMessage("Cannot open the databases: " + audit_lock.status().message());
    locks.push_back(std::move(*audit_lock));
  }

  // Opening proves each file is a database this user can write, and rolls back what a killed run left.
  Result<std::unique_ptr<db::Database>> source =
      open(fs, *source_file, /*exclusive=*/false, read_only, connect);
  if (!source.ok()) return CannotOpen("source", impDBFileName, source.status());
  (*source)->PreferLowMemory();  // read through in order; the target's random writes are what a cache serves
  Result<std::unique_ptr<db::Database>> target =
      open(fs, *target_file, /*exclusive=*/false, read_only, connect);
  if (!target.ok()) {
    (void)(*source)->Close();
    return CannotOpen("target", targetDBFileName, target.status());
  }
  auto close_both = [&]() {
    (void)(*source)->Close();
    (void)(*target)->Close();
  };

  // A database a run could not write to (a driver that only reads) would fail the run's first write, after
  // the backup and its manifest: it is refused now, when nothing has been made.
  if (purpose == OpenFor::kRun) {
    std::string refused;
    Status first;
    const struct {
      const char* role;
      const std::string& path;
      const db::Database& db;
    } opened[] = {{"source", impDBFileName, **source}, {"target", targetDBFileName, **target}};
    for (const auto& [role, path, db] : opened) {
      Status writable = db.CanWrite();
      if (writable.ok()) continue;
      if (first.ok()) first = writable;
      if (!refused.empty()) refused += " ";
      refused += std::string("A run cannot write to the ") + role + " database";
      if (writable.message().find(path) == std::string::npos) refused += " " + path;
      refused += ": " + writable.message();
      if (refused.back() != '.') refused += '.';
    }
    if (!first.ok()) {
      close_both();
      return first.WithMessage(refused + " Nothing was backed up or written.");
    }
  }

  if (before_backup && !before_backup()) {
    close_both();
    return Status::Stopped("The opening of " + impDBFileName + " and " + targetDBFileName +
                           " was given up before the backup: nothing was backed up");
  }

  std::string backup;
  Status backed_up =
      BackUpDatabase(fs, targetDBFileName, target_file->format, purpose == OpenFor::kCheck, &backup);
  if (!backed_up.ok()) {
    close_both();
    return backed_up;
  }

  pair->ownedSource_ = std::move(*source);
  pair->ownedTarget_ = std::move(*target);
  pair->dbSource = pair->ownedSource_.get();
  pair->dbTarget = pair->ownedTarget_.get();
  pair->backupFile = std::move(backup);
  pair->sourceFolder.clear();
  pair->targetFolder.clear();
  pair->locks_ = std::move(locks);
  pair->connect = connect;
  pair->gDBOpen = true;
  return Status::OK();
}

}  // namespace cimport::run

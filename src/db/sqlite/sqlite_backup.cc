#include "db/sqlite/sqlite_database.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "db/sqlite/sqlite_connection.h"

namespace cimport::db::sqlite {
namespace {

// The copied header still says "write-ahead log" (bytes 18 and 19 are 2), which would make the backup keep a
// log beside it once opened. Every page is in the file itself, so it is marked as a database with a rollback
// journal (1 and 1), as a change of journal mode would; only the file made for the backup is touched.
Status MarkRollbackJournal(FileSystem& fs, const std::string& path, const FileId& made) {
  const char rollback[2] = {1, 1};
  Status s = fs.WriteAt(path, made, 18, std::string_view(rollback, sizeof rollback));
  if (!s.ok()) return Status::IOError("cannot finish the backup: " + s.message());
  return s;
}

}  // namespace

Status BackupSqliteFile(FileSystem& fs, const std::string& from, const std::string& to) {
  Result<std::shared_ptr<Connection>> src = ConnectToRead(from);
  if (!src.ok()) return src.status();
  sqlite3* db = (*src)->handle();

  std::string journal;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK) {
      StmtPtr s(raw);
      if (sqlite3_step(raw) == SQLITE_ROW)
        journal = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    }
  }
  // A file read alone, as it stands (no log beside it), tells its log by its header only.
  if (!EqualsNoCase(journal, "wal") && !KeepsWriteAheadLog(from)) {
    // The file alone holds every committed row: a plain copy under a read lock is complete and fast.
    if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      return (*src)->Error("backing up " + from);
    }
    Status s = fs.CopyFile(from, to);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return s;
  }

  // The rows in the write-ahead log are copied page by page through the engine, into a file made here
  // exclusively (never through a link) that the engine then fills, keeping no journal of its own beside it.
  FileId made;
  CIMPORT_RETURN_IF_ERROR(fs.CreateFileLike(from, to, &made));
  Status s;
  {
    Result<std::shared_ptr<Connection>> dst = Connect(to, SQLITE_OPEN_READWRITE, /*no_follow=*/true);
    if (!dst.ok()) {
      s = dst.status();
    } else {
      sqlite3_exec((*dst)->handle(), "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
      sqlite3_backup* b = sqlite3_backup_init((*dst)->handle(), "main", db, "main");
      if (b == nullptr) {
        s = (*dst)->Error("backing up " + from + " to " + to);
      } else {
        int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) s = (*dst)->Error("backing up " + from + " to " + to);
      }
      (*dst)->Close();
    }
  }
  (*src)->Close();
  if (s.ok()) s = MarkRollbackJournal(fs, to, made);
  if (!s.ok()) (void)fs.RemoveFile(to);
  return s;
}

}  // namespace cimport::db::sqlite

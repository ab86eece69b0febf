#include "db/sqlite/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "db/sqlite/sqlite_connection.h"

namespace cimport::db::sqlite {
namespace {

// The copied header still says "write-ahead log" (bytes 18 and 19 are 2), which would make the backup keep a
// log beside it once opened. Every page is in the file itself, so it is marked as a database with a rollback
// journal (1 and 1), as a change of journal mode would; only the file made for the backup is touched.
Status MarkRollbackJournal(const std::string& path, const FileId& made) {
  int fd = ::open(EngineFileName(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  struct stat st;
  const unsigned char rollback[2] = {1, 1};
  Status s;
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != made.device ||
      static_cast<std::uint64_t>(st.st_ino) != made.inode) {
    s = Status::IOError("cannot back up to " + path + ": another file took its name while it was written");
  } else if (::pwrite(fd, rollback, sizeof rollback, 18) != static_cast<ssize_t>(sizeof rollback)) {
    s = Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  }
  if (::close(fd) != 0 && s.ok())
    s = Status::IOError("cannot finish the backup " + path + ": " + std::strerror(errno));
  return s;
}

}  // namespace

Status BackupSqliteFile(FileSystem& fs, const std::string& from, const std::string& to) {
  Result<std::shared_ptr<Connection>> src = Connect(from, SQLITE_OPEN_READONLY);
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
  if (!EqualsNoCase(journal, "wal")) {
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
  if (s.ok()) s = MarkRollbackJournal(to, made);
  if (!s.ok()) (void)fs.RemoveFile(to);
  return s;
}

}  // namespace cimport::db::sqlite

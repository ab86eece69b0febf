#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::context {

// Turns a moment into the host's general date form: the short date and, unless it is exactly midnight, one
// blank and the time with seconds.
class DateTimeFormat {
 public:
  virtual ~DateTimeFormat() = default;
  virtual std::string General(const LocalDateTime& when) = 0;
};

// The host's regional short date and time formats (LC_TIME of the environment).
DateTimeFormat* HostDateTimeFormat();

// The audit file of one run: "Import.Aud" in the source database's folder, created afresh by every run.
//
// Every line is its text, at once the date and time of writing, then CR LF twice. A control character in the
// text is written visibly (VisibleControls: \r, \n, \t, \xNN), so that a text keeps to its one line. Lines
// for rows that are not yet committed are held (Hold) and written only when the caller has committed them
// (ReleaseHeld), so the file never names a row that a crash could still take away; a held line keeps the
// moment it was held.
//
// Once a write has failed, the log stays failed: every later call returns that first error.
class AuditLog {
 public:
  // `fs`, `clock` and `format` must outlive the log.
  AuditLog(FileSystem& fs, Clock& clock, DateTimeFormat& format);
  ~AuditLog();

  // Creates or empties `path` and writes its first line, "Audit File Opened".
  Status Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Writes a one-text line now. There must be no held lines.
  Status Write(std::string_view text);
  // Writes the two-text line: `first`, blanks up to the next 14-character print zone, `second`.
  Status WriteTwo(std::string_view first, std::string_view second);

  // Holds a line until ReleaseHeld, or drops it with DropHeld.
  void Hold(std::string_view text);
  Status ReleaseHeld();
  // Sets aside the room the held lines need, so that ReleaseHeld after a commit does not meet a full disk.
  Status ReserveHeld();
  void DropHeld() { held_.clear(); }
  bool has_held() const { return !held_.empty(); }

  // Closes the file; held lines are dropped.
  Status Close();

  // The first write error, or ok.
  const Status& failure() const { return failure_; }

 private:
  std::string Line(std::string_view text);
  Status Append(const std::string& bytes);

  FileSystem& fs_;
  Clock& clock_;
  DateTimeFormat& format_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  std::string held_;
  Status failure_;
  bool stamp_valid_ = false;
  LocalDateTime stamp_time_;
  std::string stamp_;  // the date and time text of stamp_time_
};

// The first print-zone start after the end of a text of `length` characters.
std::size_t NextPrintZone(std::size_t length);

}  // namespace cimport::context

#include "context/audit_log.h"

#include <cassert>
#include <ctime>

#include "util/visible_text.h"

namespace cimport::context {
namespace {

constexpr std::size_t kPrintZone = 14;
constexpr char kLineEnd[] = "\r\n\r\n";

}  // namespace

std::size_t NextPrintZone(std::size_t length) { return (length / kPrintZone + 1) * kPrintZone; }

AuditLog::AuditLog(FileSystem& fs, Clock& clock, DateTimeFormat& format)
    : fs_(fs), clock_(clock), format_(format) {}

AuditLog::~AuditLog() { (void)Close(); }

Status AuditLog::Open(const std::string& path) {
  (void)Close();
  failure_ = Status::OK();
  path_ = path;
  Result<std::unique_ptr<WritableFile>> file = fs_.NewWritableFile(path);
  if (!file.ok()) return failure_ = file.status();
  file_ = std::move(*file);
  return Write("Audit File Opened");
}

std::string AuditLog::Line(std::string_view text) {
  LocalDateTime now = clock_.Now();
  if (!stamp_valid_ || !(now == stamp_time_)) {
    stamp_ = format_.General(now);  // the same second reads the same: formatted once
    stamp_time_ = now;
    stamp_valid_ = true;
  }
  // A text from a database (a row's key, an account's name) may hold a CR or LF: written as it is, it would
  // end the line and forge the next one.
  std::string line = VisibleControls(text);
  line.reserve(line.size() + stamp_.size() + 4);
  line.append(stamp_).append(kLineEnd);
  return line;
}

Status AuditLog::Append(const std::string& bytes) {
  if (!failure_.ok()) return failure_;
  if (!file_) return failure_ = Status::IOError("the audit file is not open");
  Status s = file_->Append(bytes);
  if (s.ok()) s = file_->Flush();
  if (!s.ok()) failure_ = Status::IOError("cannot write the audit file " + path_ + ": " + s.message());
  return failure_;
}

Status AuditLog::Write(std::string_view text) {
  assert(held_.empty() && "held lines must be released before a line is written");
  return Append(Line(text));
}

Status AuditLog::WriteTwo(std::string_view first, std::string_view second) {
  std::string text = VisibleControls(first);  // the zone is counted on the text as it is written
  text.resize(NextPrintZone(text.size()), ' ');
  text += second;
  return Write(text);
}

void AuditLog::Hold(std::string_view text) { held_ += Line(text); }

Status AuditLog::ReleaseHeld() {
  if (held_.empty()) return failure_;
  Status s = Append(held_);
  held_.clear();
  return s;
}

Status AuditLog::ReserveHeld() {
  if (!failure_.ok()) return failure_;
  if (!file_) return failure_ = Status::IOError("the audit file is not open");
  Status s = file_->Reserve(held_.size());
  if (!s.ok()) return Status::IOError("cannot write the audit file " + path_ + ": " + s.message());
  return s;
}

Status AuditLog::Close() {
  held_.clear();
  if (!file_) return Status::OK();
  Status s = file_->Close();
  file_.reset();
  if (!s.ok() && failure_.ok())
    failure_ = Status::IOError("cannot write the audit file " + path_ + ": " + s.message());
  return s;
}

}  // namespace cimport::context

#include "transfer/step_frame.h"

namespace cimport::transfer {

namespace {

// What an audit line held costs beside its text: the date and time it is written with.
constexpr std::size_t kLineStamp = 24;

}  // namespace

RowGroup::RowGroup(db::Database& db, context::AuditLog& audit, int rows_per_group,
                   std::chrono::milliseconds max_open, std::size_t max_held_bytes)
    : db_(db),
      audit_(audit),
      rows_per_group_(rows_per_group > 0 ? rows_per_group : db.RowsPerGroup()),
      max_open_(max_open),
      max_held_bytes_(max_held_bytes) {}

RowGroup::~RowGroup() { (void)Finish(); }

Status RowGroup::BeginRow() {
  if (open_) return Status::OK();
  CIMPORT_RETURN_IF_ERROR(db_.BeginTransaction());
  open_ = true;
  rows_ = 0;
  held_bytes_ = 0;
  opened_at_ = std::chrono::steady_clock::now();
  return Status::OK();
}

void RowGroup::FilePlaced(FileSystem& fs, const PlacedFile& placed) {
  if (placed.outcome != CopyOutcome::kCopied || !open_) return;
  fs_ = &fs;
  auto same = [](const Beneath& a, const Beneath& b) { return a.folder == b.folder && a.below == b.below; };
  if (folders_.empty() || !same(folders_.back().first, placed.to_folder) ||
      !same(folders_.back().second, placed.kept_folder)) {
    folders_.emplace_back(placed.to_folder, placed.kept_folder);
  }
  placed_.push_back({folders_.size() - 1, placed.to_name, placed.kept_name, placed.written});
  held_bytes_ += sizeof(Placed) + placed.to_name.size() + placed.kept_name.size();
}

void RowGroup::Note(std::string_view line) {
  if (open_) {
    audit_.Hold(line);
    held_bytes_ += line.size() + kLineStamp;
  } else {
    (void)audit_.Write(line);
  }
}

Status RowGroup::UndoFiles(Status why) {
  std::string undone;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    const auto& [to, kept] = folders_[it->folders];
    PlacedFile p;
    p.outcome = CopyOutcome::kCopied;
    p.to_folder = to;
    p.to_name = it->name;
    p.path = to.Path() + "/" + it->name;
    p.kept_folder = kept;
    p.kept_name = it->kept_name;
    if (!it->kept_name.empty()) p.kept_path = kept.Path() + "/" + it->kept_name;
    p.written = it->written;
    Status u = fs_->UndoCopy(p);
    if (!u.ok() && undone.empty()) undone = u.message();
  }
  placed_.clear();
  folders_.clear();
  if (!undone.empty())
    return why.WithMessage(why.message() +
                           "; the files of those rows could not all be taken back: " + undone);
  return why;
}

Status RowGroup::RowWritten(std::string_view audit_line) {
  if (!open_) return audit_.Write(audit_line);
  audit_.Hold(audit_line);
  held_bytes_ += audit_line.size() + kLineStamp;
  if (++rows_ >= rows_per_group_ || held_bytes_ >= max_held_bytes_ ||
      std::chrono::steady_clock::now() - opened_at_ >= max_open_)
    return Finish();
  return Status::OK();
}

Status RowGroup::RowDone() {
  if (open_ && (++rows_ >= rows_per_group_ || held_bytes_ >= max_held_bytes_ ||
                std::chrono::steady_clock::now() - opened_at_ >= max_open_)) {
    return Finish();
  }
  return Status::OK();
}

Status RowGroup::Finish() {
  if (!open_) return audit_.ReleaseHeld();
  open_ = false;
  if (!db_.InTransaction()) {
    // The engine gave the group up (a full disk, an I/O error): its rows are gone, so the audit must not name
    // them.
    audit_.DropHeld();
    return UndoFiles(Status::Engine("the last rows written to " + db_.path() +
                                    " were lost when the database refused them"));
  }
  // The audit must be able to name the group's rows before they are committed; if it cannot (a full disk),
  // the rows and their files are taken back, so nothing stays that the audit does not say.
  Status room = audit_.ReserveHeld();
  if (!room.ok()) {
    audit_.DropHeld();
    (void)db_.Rollback();
    return UndoFiles(
        room.WithMessage(room.message() + "; the last rows written to " + db_.path() + " were taken back"));
  }
  Status s = db_.Commit();
  if (!s.ok()) {
    audit_.DropHeld();
    return UndoFiles(s);
  }
  placed_.clear();
  folders_.clear();
  return audit_.ReleaseHeld();
}

Status CheckStop(context::RunContext& ctx) {
  if (!ctx.op->StopRequested()) return Status::OK();
  return Status::Stopped("the import was stopped by the operator");
}

Status RunTrapped(context::RunContext& ctx, RowGroup* group, const std::string& closing_line,
                  const std::function<Status(bool& result)>& body) {
  bool result = false;
  Status s = body(result);
  if (s.ok()) {
    return result ? s : Status::Engine("the step ended before its work was done: " + closing_line);
  }
  Status f = group ? group->Finish() : Status::OK();
  if (!f.ok() && ctx.audit->failure().ok()) (void)ctx.audit->Write("Error Occured: " + f.message());
  // A stop is no error of the step: it ends with its closing line alone.
  const bool stopped = s.code() == Status::Code::kStopped;
  if (!stopped) (void)ctx.audit->Write("Error Occured: " + s.message());
  (void)ctx.audit->Write(closing_line);
  if (stopped) return f.ok() ? s : f;
  return result ? Status::OK() : s;
}

}  // namespace cimport::transfer

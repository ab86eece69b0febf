#include "transfer/step_frame.h"

namespace cimport::transfer {

RowGroup::RowGroup(db::Database& db, run::AuditLog& audit, int rows_per_group,
                   std::chrono::milliseconds max_open)
    : db_(db), audit_(audit), rows_per_group_(rows_per_group), max_open_(max_open) {}

RowGroup::~RowGroup() { (void)Finish(); }

Status RowGroup::BeginRow() {
  if (open_) return Status::OK();
  CIMPORT_RETURN_IF_ERROR(db_.BeginTransaction());
  open_ = true;
  rows_ = 0;
  opened_at_ = std::chrono::steady_clock::now();
  return Status::OK();
}

Status RowGroup::RowWritten(std::string_view audit_line) {
  if (!open_) return audit_.Write(audit_line);
  audit_.Hold(audit_line);
  if (++rows_ >= rows_per_group_ || std::chrono::steady_clock::now() - opened_at_ >= max_open_)
    return Finish();
  return Status::OK();
}

Status RowGroup::RowDone() {
  if (open_ && (++rows_ >= rows_per_group_ || std::chrono::steady_clock::now() - opened_at_ >= max_open_)) {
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
    return Status::Engine("the last rows written to " + db_.path() +
                          " were lost when the database refused them");
  }
  Status s = db_.Commit();
  if (!s.ok()) {
    audit_.DropHeld();
    return s;
  }
  return audit_.ReleaseHeld();
}

bool RunTrapped(run::RunContext& ctx, RowGroup* group, const std::string& closing_line,
                const std::function<Status(bool& result)>& body) {
  bool result = false;
  Status s = body(result);
  if (s.ok()) return result;
  if (group) {
    Status f = group->Finish();
    if (!f.ok() && ctx.audit->failure().ok()) (void)ctx.audit->Write("Error Occured: " + f.message());
  }
  (void)ctx.audit->Write("Error Occured: " + s.message());
  (void)ctx.audit->Write(closing_line);
  return result;
}

}  // namespace cimport::transfer

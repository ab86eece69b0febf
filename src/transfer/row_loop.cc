/*
 * Carries a table step from its opening audit line to its closing one. RunTableStep opens both
 * recordsets, has the step configure a RowTransfer, and passes it to RunRows, which walks the
 * source and sends each row through TransferRow. ColumnCopier fills the target row by column name,
 * and the RowGroup shared by the whole step is told when each row begins and when it is written.
 * The callbacks in RowTransfer are where one step differs from another.
 */
#include "transfer/row_loop.h"

namespace cimport::transfer {

Status ValueText(const db::Recordset& rs, int ordinal, std::string* out) {
  db::Value v;
  CIMPORT_RETURN_IF_ERROR(rs.GetValue(ordinal, &v));
  if (!v.IsNull()) return v.ToText(out);
  // The column is named only when it is needed: this runs for every row.
  return v.ToText(
      out, "column " + rs.FieldName(ordinal) + (rs.TableName().empty() ? "" : " of table " + rs.TableName()));
}

// Looks the column up by name on each call; a loop over many rows does better to find the ordinal
// once and use the other overload.
Status ValueText(const db::Recordset& rs, std::string_view column, std::string* out) {
  Result<int> i = rs.FieldOrdinal(column);
  if (!i.ok()) return i.status();
  return ValueText(rs, *i, out);
}

long CountForProgress(db::Database& db, const Query& q) {
  Result<long> n = db.CountRows(q.sql, q.params);
  // The total only feeds the progress display, so a failed count becomes 0 and does not stop the
  // step.
  return n.ok() ? *n : 0;
}

Result<std::unique_ptr<db::Recordset>> OpenQuery(db::Database& db, const Query& q) {
  return db.OpenRecordset(q.sql, q.params);
}

// Maps each target ordinal to the source ordinal of the same name. With target columns (Account,
// compref) and source columns (compref, Account), the map is {1, 0}. A source column the target
// lacks is ignored, but a target column the source lacks is an error.
Status ColumnCopier::Prepare(const db::Recordset& source, const db::Recordset& target) {
  source_of_.clear();
  for (int i = 0; i < target.FieldCount(); ++i) {
    std::optional<int> s = source.FieldIndex(target.FieldName(i));
    if (!s) {
      std::string table = source.TableName().empty() ? target.TableName() : source.TableName();
      return Status::ItemNotFound("Item not found in this collection: column " + target.FieldName(i) +
                                  " is missing from the source table " + table);
    }
    source_of_.push_back(*s);
  }
  // Only the stamps asked for need their column to exist; Copy tests the same flags before it uses
  // a slot.
  auto ordinal = [&](bool wanted, const char* name, int* slot) -> Status {
    if (!wanted) return Status::OK();
    Result<int> i = target.FieldOrdinal(name);
    if (!i.ok()) return i.status();
    *slot = *i;
    return Status::OK();
  };
  CIMPORT_RETURN_IF_ERROR(ordinal(stamp_.LUseDate, "LUseDate", &LUseDate_));
  CIMPORT_RETURN_IF_ERROR(ordinal(stamp_.LastUser, "LastUser", &LastUser_));
  CIMPORT_RETURN_IF_ERROR(ordinal(stamp_.Account, "Account", &Account_));
  prepared_ = true;
  return Status::OK();
}

Status ColumnCopier::Copy(const db::Recordset& source, db::Recordset& target,
                          const context::RunContext& ctx) {
  // One map serves row after row, although a match opens a new target recordset each time. Only a
  // change in the number of target columns rebuilds it, so the column order must stay the same
  // between rows.
  if (!prepared_ || static_cast<int>(source_of_.size()) != target.FieldCount()) {
    CIMPORT_RETURN_IF_ERROR(Prepare(source, target));
  }
  db::Value v;
  for (std::size_t i = 0; i < source_of_.size(); ++i) {
    CIMPORT_RETURN_IF_ERROR(source.GetValue(source_of_[i], &v));
    CIMPORT_RETURN_IF_ERROR(target.SetValue(static_cast<int>(i), std::move(v)));
  }
  // The stamps come after the copy so that they overwrite the source's values; set earlier, the
  // account would be replaced by the source's.
  if (stamp_.LUseDate) CIMPORT_RETURN_IF_ERROR(target.SetValue(LUseDate_, db::Value::Text(ctx.LUseDate)));
  if (stamp_.LastUser) CIMPORT_RETURN_IF_ERROR(target.SetValue(LastUser_, db::Value::Text(ctx.LastUser)));
  if (stamp_.Account)
    CIMPORT_RETURN_IF_ERROR(target.SetValue(Account_, db::Value::Text(ctx.op->TargetAccount())));
  return Status::OK();
}

namespace {

// Picks or adds the target row for one source row, copies and stamps it, writes it, and records it.
Status TransferRow(context::RunContext& ctx, RowGroup& group, RowTransfer& t, ColumnCopier& copier,
                   db::Recordset* source, std::unique_ptr<db::Recordset>* matched) {
  CIMPORT_RETURN_IF_ERROR(group.BeginRow());
  db::Recordset* target = t.base_target;
  // Without a lookup the row is added even if the target already has one like it.
  bool look_up = t.match && (t.match_always || ctx.op->CheckForUpdates());
  bool editing = false;
  if (look_up) {
    Query q;
    CIMPORT_RETURN_IF_ERROR(t.match(*t.walk, *source, &q));
    Result<std::unique_ptr<db::Recordset>> rs = OpenQuery(*ctx.dbTarget, q);
    if (!rs.ok()) return rs.status();
    *matched = std::move(*rs);
    target = matched->get();
    // When nothing matches, the new row is added through the match recordset itself, and
    // base_target is not used.
    editing = target->RecordCount() > 0;
    CIMPORT_RETURN_IF_ERROR(editing ? target->Edit() : target->AddNew());
  } else {
    if (target == nullptr) return Status::InvalidArgument("no recordset to add rows through");
    CIMPORT_RETURN_IF_ERROR(target->AddNew());
  }
  Status s = copier.Copy(*source, *target, ctx);
  if (s.ok()) s = target->Update();
  if (!s.ok()) {
    target->CancelUpdate();  // the row under way is never written
    return s;
  }
  // Reached only after Update has succeeded, so a row that failed to write is not counted.
  ++(editing ? ctx.step_counts().rows_updated : ctx.step_counts().rows_added);
  // Comes before the audit line, so a failure here keeps the row from being reported as written.
  if (t.after_write) CIMPORT_RETURN_IF_ERROR(t.after_write(*source, group));
  std::string line;
  CIMPORT_RETURN_IF_ERROR(t.audit_line(*t.walk, *source, &line));
  return group.RowWritten(line);
}

}  // namespace

Status RunRows(context::RunContext& ctx, RowGroup& group, RowTransfer& t) {
  ColumnCopier copier(t.stamp);
  std::unique_ptr<db::Recordset> matched;  // the last match recordset, released when the next replaces it
  // Declared outside the loop so that a looked-up source row stays alive while TransferRow reads
  // it.
  std::unique_ptr<db::Recordset> looked_up;
  std::string key;
  long done = 0;
  for (; !t.walk->Eof(); ++done) {
    // Checked between rows, so a stop never interrupts a row half way.
    CIMPORT_RETURN_IF_ERROR(CheckStop(ctx));
    CIMPORT_RETURN_IF_ERROR(ValueText(*t.walk, t.progress_ordinal, &key));
    ctx.current_row = key;
    ctx.op->Progress(t.progress_prefix + key, true);
    // Reports the rows finished before this one: three rows give 0, 1 and 2, and the call after
    // the loop gives 3.
    ctx.op->RowProgress(done, t.total_rows);

    db::Recordset* source = t.walk;
    if (t.source_row) {
      // If source_row leaves this null, the row is passed over, yet the walk still advances and
      // the row counts as done.
      source = nullptr;
      CIMPORT_RETURN_IF_ERROR(t.source_row(*t.walk, &looked_up, &source));
    }
    if (source != nullptr) CIMPORT_RETURN_IF_ERROR(TransferRow(ctx, group, t, copier, source, &matched));
    // The walk moves on last because the match and audit callbacks read its current row.
    CIMPORT_RETURN_IF_ERROR(t.walk->MoveNext());
  }
  ctx.op->RowProgress(done, t.total_rows);
  return Status::OK();
}

Status RunTableStep(context::RunContext& ctx, const TableStep& step) {
  RowGroup group(*ctx.dbTarget, *ctx.audit);
  return RunTrapped(ctx, &group, step.closing_line, [&](bool& result) -> Status {
    context::AuditLog& audit = *ctx.audit;
    CIMPORT_RETURN_IF_ERROR(audit.Write(step.entry_line));

    ctx.op->Progress("Getting Target Recordset", false);
    auto rsTarget = OpenQuery(*ctx.dbTarget, step.target);
    if (!rsTarget.ok()) return rsTarget.status();

    ctx.op->Progress("Getting Source Recordset", false);
    auto rsSource = OpenQuery(*ctx.dbSource, step.source);
    if (!rsSource.ok()) return rsSource.status();

    // The target is already open by now, so a target that cannot be opened fails the step even
    // when there is nothing to copy.
    if ((*rsSource)->RecordCount() == 0) {
      CIMPORT_RETURN_IF_ERROR(step.no_records(audit));
      result = true;
      return Status::OK();
    }
    CIMPORT_RETURN_IF_ERROR((*rsSource)->MoveFirst());

    RowTransfer t;
    t.walk = rsSource->get();
    t.total_rows = CountForProgress(*ctx.dbSource, step.source);
    t.base_target = rsTarget->get();
    // The walk, total and base target are filled in first, so configure may still change them.
    CIMPORT_RETURN_IF_ERROR(step.configure(**rsSource, t));
    // The status is held rather than returned, so that after_rows also runs when a row has failed.
    Status rows = RunRows(ctx, group, t);
    if (t.after_rows) {
      Status after = t.after_rows();
      if (rows.ok())
        rows = after;
      else if (!after.ok())
        rows = rows.WithMessage(rows.message() + "; " + after.message());
    }
    CIMPORT_RETURN_IF_ERROR(rows);
    // Finishes the group only when both the rows and after_rows succeeded; the result turns true
    // after that.
    CIMPORT_RETURN_IF_ERROR(group.Finish());

    result = true;
    CIMPORT_RETURN_IF_ERROR(audit.Write(step.closing_line));
    (*rsSource)->Close();
    (*rsTarget)->Close();
    return Status::OK();
  });
}

}  // namespace cimport::transfer

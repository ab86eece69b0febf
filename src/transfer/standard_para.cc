/*
 * Copies standard paragraphs in two passes. The first runs twelve queries over the source's
 * Letters and appends the names found to AccountTransfer; the second reads those names back
 * without repeats and hands them to RunRows, which copies the matching Stanpara rows to the
 * target. The first pass must end before the second opens its query, which reads what was added.
 * The passes write to different databases, so they use separate row groups.
 */
#include "transfer/standard_para.h"

namespace cimport::transfer {

Status goTable(context::RunContext& ctx, RowGroup& group, const Query& sql) {
  // Selects nothing that is read: rows are added to AccountTransfer through it.
  auto rsTarget = ctx.dbSource->OpenRecordset("Select * from AccountTransfer where paragraph ='W'");
  if (!rsTarget.ok()) return rsTarget.status();
  auto rsSource = ctx.dbSource->OpenRecordset(sql.sql, sql.params);
  if (!rsSource.ok()) return rsSource.status();
  db::Recordset& from = **rsSource;
  db::Recordset& to = **rsTarget;
  // A slot that selects no rows adds nothing, and MoveFirst is not called on the empty recordset.
  if (from.RecordCount() > 0) {
    CIMPORT_RETURN_IF_ERROR(from.MoveFirst());
    db::Value v;
    std::string name;
    for (; !from.Eof();) {
      CIMPORT_RETURN_IF_ERROR(group.BeginRow());
      CIMPORT_RETURN_IF_ERROR(to.AddNew());
      CIMPORT_RETURN_IF_ERROR(from.GetValue(0, &v));
      CIMPORT_RETURN_IF_ERROR(v.ToText(&name, "paragraph slot of table Letters"));
      // The value goes over as it was read; its text form serves just current_row and the progress
      // line.
      CIMPORT_RETURN_IF_ERROR(to.SetValue(0, v));
      ctx.current_row = name;
      ctx.op->Progress("Transfering Temp Record: " + name, true);
      CIMPORT_RETURN_IF_ERROR(to.Update());
      // RowDone rather than RowWritten, because these rows have no audit line; it commits the
      // group once a limit is reached.
      CIMPORT_RETURN_IF_ERROR(group.RowDone());
      CIMPORT_RETURN_IF_ERROR(from.MoveNext());
    }
  }
  from.Close();
  to.Close();
  return Status::OK();
}

Status Populate_Temp_table(context::RunContext& ctx, RowGroup& group) {
  // The slot number becomes part of the column name, so it is built into the text while the
  // account is bound as a parameter: n = 3 reads para3 and tests Para3. A Null slot fails the
  // comparison and is left out.
  for (int n = 1; n <= 12; ++n) {
    const std::string slot = std::to_string(n);
    Query fill{"Select para" + slot + " as Paragraph from Letters where ucase(account) = ucase(?) and Para" +
                   slot + " <> ''",
               {db::Value::Text(ctx.op->SourceAccount())}};
    CIMPORT_RETURN_IF_ERROR(goTable(ctx, group, fill));
  }
  // One group spans the twelve slots, so rows short of a full group are still uncommitted here.
  return group.Finish();
}

Status StandardPara(context::RunContext& ctx) {
  RowGroup temp_rows(*ctx.dbSource, *ctx.audit);
  RowGroup group(*ctx.dbTarget, *ctx.audit);
  return RunTrapped(ctx, &group, "StandardPara Function Complete and Exit", [&](bool& result) -> Status {
    context::AuditLog& audit = *ctx.audit;
    CIMPORT_RETURN_IF_ERROR(audit.Write("StandardPara Function entered "));
    ctx.op->Progress("Populate Temp Table", false);
    CIMPORT_RETURN_IF_ERROR(audit.Write("StandardPara Function -Populate Temp Table"));
    Status filled = Populate_Temp_table(ctx, temp_rows);
    // RunTrapped finishes just the target's group, so this one is finished here; the first error
    // is the one reported.
    if (!filled.ok()) {
      (void)temp_rows.Finish();  // the names added so far stay in the source
      return filled;
    }

    ctx.op->Progress("Getting Standard Para's from Letters Recordset", false);
    // A name used in several slots or letters was appended once per use: twice in para1 and once
    // in para4 makes three rows, but one walked name.
    Query names{"Select  distinct Paragraph from AccountTransfer where Paragraph <> '' ", {}};
    auto rsMasterSource = OpenQuery(*ctx.dbSource, names);
    if (!rsMasterSource.ok()) return rsMasterSource.status();
    if ((*rsMasterSource)->RecordCount() == 0) {
      CIMPORT_RETURN_IF_ERROR(audit.Write("StandardPara Function Exit -  No Records"));
      // RunTrapped turns an ok return with result still false into an error, so this early end
      // must set it too.
      result = true;
      return Status::OK();
    }
    // The whole target table, used only to add rows when "Check For Updates" is not ticked.
    auto rsTarget = ctx.dbTarget->OpenRecordset("Select * from Stanpara");
    if (!rsTarget.ok()) return rsTarget.status();
    CIMPORT_RETURN_IF_ERROR((*rsMasterSource)->MoveFirst());

    const std::string lookup = "Select * from Stanpara where PlanName = ?";
    // Shared by source_row and match, so both databases are searched with the same text and the
    // same name.
    auto lookup_of = [&lookup](db::Recordset& walked, Query* q) -> Status {
      std::string name;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, "Paragraph", &name));
      *q = {lookup, {db::Value::Text(name)}};
      return Status::OK();
    };

    RowTransfer t;
    t.walk = rsMasterSource->get();
    t.total_rows = CountForProgress(*ctx.dbSource, names);
    t.base_target = rsTarget->get();
    t.progress_prefix = "Transfering StandardPara Record: ";
    t.progress_ordinal = 0;
    // A name without a paragraph row in the source is passed over.
    t.source_row = [&](db::Recordset& walked, std::unique_ptr<db::Recordset>* holder,
                       db::Recordset** row) -> Status {
      Query q;
      CIMPORT_RETURN_IF_ERROR(lookup_of(walked, &q));
      auto rsSource = OpenQuery(*ctx.dbSource, q);
      if (!rsSource.ok()) return rsSource.status();
      *holder = std::move(*rsSource);
      // The holder owns the recordset that the row pointer refers to, so it must be filled before
      // the pointer is taken.
      if ((*holder)->RecordCount() > 0) {
        CIMPORT_RETURN_IF_ERROR((*holder)->MoveFirst());
        *row = holder->get();
      }
      return Status::OK();
    };
    t.match = [&](db::Recordset& walked, db::Recordset&, Query* q) { return lookup_of(walked, q); };
    // Of the three stamps, LUseDate alone is set.
    t.stamp = Stamp{true, false, false};
    t.audit_line = [](db::Recordset&, db::Recordset& source, std::string* line) -> Status {
      std::string name;
      // The name is read from the first column of the copied row, not from the walked name.
      CIMPORT_RETURN_IF_ERROR(ValueText(source, 0, &name));
      *line = "StandardPara Record: : " + name + " Transfered";
      return Status::OK();
    };
    CIMPORT_RETURN_IF_ERROR(RunRows(ctx, group, t));
    CIMPORT_RETURN_IF_ERROR(group.Finish());

    // Once this is set, a later error other than a stop is still logged by RunTrapped but no
    // longer fails the step.
    result = true;
    CIMPORT_RETURN_IF_ERROR(audit.Write("StandardPara Function Complete and Exit"));
    (*rsTarget)->Close();
    (*rsMasterSource)->Close();
    return Status::OK();
  });
}

}  // namespace cimport::transfer

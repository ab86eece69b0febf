/*
 * Walks the distinct status codes of the source account's complaints and lets RunRows copy the
 * status row of each code to the target. The same lookup text serves both databases: once to fetch
 * the row to copy, once to find the row to change. A code without a source row ends the step with
 * an error, unlike a step that passes such rows over.
 */
#include "transfer/status.h"

#include "transfer/row_loop.h"

namespace cimport::transfer {

Status StatusCodes(context::RunContext& ctx) {
  RowGroup group(*ctx.dbTarget, *ctx.audit);
  return RunTrapped(ctx, &group, "Status Function Complete and Exit", [&](bool& result) -> Status {
    context::AuditLog& audit = *ctx.audit;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Status Function entered "));
    ctx.op->Progress("Getting Status Recordset", false);
    Query codes{"Select distinct Compstatus from complain where ucase(account) = ucase(?)",
                {db::Value::Text(ctx.op->SourceAccount())}};
    auto rsSource = OpenQuery(*ctx.dbSource, codes);
    if (!rsSource.ok()) return rsSource.status();
    // An account without complaints is a normal end, so result is set before returning ok.
    if ((*rsSource)->RecordCount() == 0) {
      CIMPORT_RETURN_IF_ERROR(audit.Write("Status Function Exit -  No Records"));
      result = true;
      return Status::OK();
    }
    CIMPORT_RETURN_IF_ERROR((*rsSource)->MoveFirst());

    const std::string lookup = "Select * from status where Compstatus = ?";
    auto code_of = [](db::Recordset& walked, std::string* code) {
      return ValueText(walked, "CompStatus", code);
    };

    // base_target stays null: with match_always set, new rows are added through the match's own
    // recordset.
    RowTransfer t;
    t.walk = rsSource->get();
    t.total_rows = CountForProgress(*ctx.dbSource, codes);
    t.progress_prefix = "Transfering Status Record: ";
    t.progress_ordinal = 0;
    // The code's row in the source must exist: moving to it fails when it does not.
    t.source_row = [&](db::Recordset& walked, std::unique_ptr<db::Recordset>* holder,
                       db::Recordset** row) -> Status {
      std::string code;
      CIMPORT_RETURN_IF_ERROR(code_of(walked, &code));
      auto rsMasterSource = OpenQuery(*ctx.dbSource, {lookup, {db::Value::Text(code)}});
      if (!rsMasterSource.ok()) return rsMasterSource.status();
      *holder = std::move(*rsMasterSource);
      // MoveFirst doubles as the existence check. Its message is extended with the code and the
      // database path, since the plain error would not tell which code was at fault; code X9 adds
      // "status code X9 has no row in table status of" and the path.
      if (Status moved = (*holder)->MoveFirst(); !moved.ok()) {
        return moved.WithMessage(moved.message() + ": status code " + code +
                                 " has no row in table status of " + ctx.dbSource->path());
      }
      *row = holder->get();
      return Status::OK();
    };
    // Looked up whatever "Check For Updates" says, so a status row is never added twice.
    t.match_always = true;
    t.match = [&](db::Recordset& walked, db::Recordset&, Query* q) -> Status {
      std::string code;
      CIMPORT_RETURN_IF_ERROR(code_of(walked, &code));
      *q = {lookup, {db::Value::Text(code)}};
      return Status::OK();
    };
    // LUseDate and LastUser are stamped; Account is not.
    t.stamp = Stamp{true, true, false};
    t.audit_line = [](db::Recordset& walked, db::Recordset&, std::string* line) -> Status {
      std::string code;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, 0, &code));
      *line = "Status Record: : " + code + " Transfered";
      return Status::OK();
    };
    CIMPORT_RETURN_IF_ERROR(RunRows(ctx, group, t));
    // Commits the last partial group, so its rows' audit lines come before the closing line.
    CIMPORT_RETURN_IF_ERROR(group.Finish());

    result = true;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Status Function Complete and Exit"));
    (*rsSource)->Close();
    return Status::OK();
  });
}

}  // namespace cimport::transfer

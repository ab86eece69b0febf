/*
 * Describes the copying of complaints as a TableStep and hands it to RunTableStep. The configure
 * callback finds the compRef column in the source recordset, then equips the RowTransfer with
 * callbacks that use that ordinal to build a row's match query and its audit line.
 */
#include "transfer/complaint_record.h"

#include "transfer/row_loop.h"

namespace cimport::transfer {

Status ComplaintRecord(context::RunContext& ctx) {
  TableStep step;
  step.entry_line = "ComplaintRecord Function entered";
  step.closing_line = "ComplaintRecord Function Complete and Exit";
  // Selects nothing on purpose: new complaints are added through it.
  step.target = {"Select * From complain  where compRef='ffffffff'", {}};
  // Both sides are upper-cased, so account "ab1" also selects rows stored as "AB1".
  step.source = {"Select * From complain  where ucase(account) = ucase(?) order by compRef",
                 {db::Value::Text(ctx.op->SourceAccount())}};
  step.no_records = [](context::AuditLog& audit) {
    return audit.Write("ComplaintRecord Function Exit - No Records");
  };
  step.configure = [&ctx](db::Recordset& source, RowTransfer& t) -> Status {
    Result<int> compRef = source.FieldOrdinal("compRef");
    if (!compRef.ok()) return compRef.status();
    // A plain int the callbacks below capture by value, since compRef is gone once configure
    // returns.
    int ref_column = *compRef;
    t.progress_prefix = "Transfering Complaint Record: ";
    t.progress_ordinal = ref_column;
    // Requires the target account as well as the reference, so the same compRef under another
    // account is no match.
    t.match = [&ctx, ref_column](db::Recordset& walked, db::Recordset&, Query* q) -> Status {
      std::string ref;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, ref_column, &ref));
      *q = {"Select * From complain  where ucase(compRef) = ucase(?) and ucase(Account) = ucase(?)",
            {db::Value::Text(ref), db::Value::Text(ctx.op->TargetAccount())}};
      return Status::OK();
    };
    t.audit_line = [ref_column](db::Recordset& walked, db::Recordset&, std::string* line) -> Status {
      std::string ref;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, ref_column, &ref));
      *line = "CompRef:" + ref + " Transfered";
      return Status::OK();
    };
    return Status::OK();
  };
  return RunTableStep(ctx, step);
}

}  // namespace cimport::transfer

/*
 * Describes the transfer of one lookup table as a TableStep and leaves the running of it to
 * RunTableStep. The two account queries select the rows, and the configure callback, called once
 * source rows are known to exist, supplies the match query and audit text. Both of these read the
 * key by its ordinal from the row being walked.
 */
#include "transfer/master_file_record.h"

#include "transfer/row_loop.h"

namespace cimport::transfer {

Status MasterFileRecord(context::RunContext& ctx, const std::string& TableName, int FieldKey) {
  Result<std::string> table = db::QuoteIdentifier(TableName);
  const std::string quoted = table.ok() ? *table : TableName;
  const std::string by_account = "Select * from " + quoted + " where ucase(account) = ucase(?)";

  TableStep step;
  step.entry_line = "MasterFileRecord Function entered for Table " + TableName;
  step.closing_line = "MasterFileRecord Function Complete and Exit";
  step.target = {by_account, {db::Value::Text(ctx.op->TargetAccount())}};
  step.source = {by_account, {db::Value::Text(ctx.op->SourceAccount())}};
  step.no_records = [&](context::AuditLog& audit) {
    return audit.WriteTwo("MasterFileRecord Function Exit - Table " + TableName, "+ - No Records");
  };
  step.configure = [&](db::Recordset& source, RowTransfer& t) -> Status {
    if (!table.ok()) return table.status();
    // Checked before the ordinal is used for the column name and for each row's key. An account
    // with no rows in the table never gets here, since the step ends earlier.
    if (FieldKey < 0 || FieldKey >= source.FieldCount()) {
      return Status::ItemNotFound("Item not found in this collection: column " + std::to_string(FieldKey) +
                                  " of table " + TableName);
    }
    // The key column's name comes from the row, so it is written as a quoted identifier.
    Result<std::string> key_column = db::QuoteIdentifier(source.FieldName(FieldKey));
    if (!key_column.ok()) return key_column.status();
    const std::string match_sql =
        "Select * from " + quoted + " where " + *key_column + " = ? and ucase(account) = ucase(?)";

    t.progress_prefix = "Transfering MasterFile " + TableName + " Record: ";
    // The progress text shows the column at ordinal 4, whatever FieldKey is; the audit line shows
    // the key.
    t.progress_ordinal = 4;
    // Runs after configure has returned, so the query text, a local there, is captured by value.
    t.match = [&ctx, FieldKey, match_sql](db::Recordset& walked, db::Recordset&, Query* q) -> Status {
      std::string key;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, FieldKey, &key));
      *q = {match_sql, {db::Value::Text(key), db::Value::Text(ctx.op->TargetAccount())}};
      return Status::OK();
    };
    t.audit_line = [&TableName, FieldKey](db::Recordset& walked, db::Recordset&,
                                          std::string* line) -> Status {
      std::string key;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, FieldKey, &key));
      *line = TableName + ": " + key + " Transfered";
      return Status::OK();
    };
    return Status::OK();
  };
  return RunTableStep(ctx, step);
}

}  // namespace cimport::transfer

#include "transfer/index_transfer.h"

#include "transfer/copy_queue.h"
#include "transfer/document_folders.h"
#include "transfer/file_copy.h"
#include "transfer/row_loop.h"

namespace cimport::transfer {
namespace {

// What tells the document index and the photo index apart.
struct IndexKind {
  const char* table;
  const char* name_column;
  const char* subfolder;
  const char* procedure;  // the procedure's name, which its texts carry
};

constexpr IndexKind kDocuments{"Docindx", "docname", kScanDocsFolder, "Docindx"};
constexpr IndexKind kPhotos{"PhotoIndx", "photoname", kPhotosFolder, "PhotoIndex"};

Status TransferIndex(context::RunContext& ctx, const IndexKind& kind) {
  const std::string procedure = kind.procedure;
  const std::string by_account =
      std::string("Select * from ") + kind.table + " where ucase(account) = ucase(?)";

  // The files are copied ahead of the rows, their names read ahead through a second walk of the same rows.
  CopyQueue copies(ctx, kind.subfolder);
  std::unique_ptr<db::Recordset> ahead;

  TableStep step;
  step.entry_line = procedure + " Function entered ";
  step.closing_line = procedure + " Function Complete and Exit";
  step.target = {by_account, {db::Value::Text(ctx.op->TargetAccount())}};
  step.source = {by_account, {db::Value::Text(ctx.op->SourceAccount())}};
  step.no_records = [procedure](context::AuditLog& audit) {
    return audit.Write(procedure + " Function Exit -  No Records");
  };
  step.configure = [&ctx, &kind, &step, &copies, &ahead, procedure](db::Recordset& source,
                                                                    RowTransfer& t) -> Status {
    Result<int> compref = source.FieldOrdinal("compref");
    if (!compref.ok()) return compref.status();
    Result<int> file = source.FieldOrdinal(kind.name_column);
    if (!file.ok()) return file.status();
    int compref_column = *compref, file_column = *file;
    const std::string match_sql = std::string("Select * from ") + kind.table +
                                  " where compref = ? and ucase(account) = ucase(?) and " + kind.name_column +
                                  " = ?";

    t.progress_prefix = "Transfering " + procedure + " Record: ";
    t.progress_ordinal = 4;
    t.match = [&ctx, compref_column, file_column, match_sql](db::Recordset& walked, db::Recordset&,
                                                             Query* q) -> Status {
      std::string ref, name;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, compref_column, &ref));
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, file_column, &name));
      *q = {match_sql,
            {db::Value::Text(ref), db::Value::Text(ctx.op->TargetAccount()), db::Value::Text(name)}};
      return Status::OK();
    };
    if (copies.WantsMore()) {
      // An engine that will not walk the rows twice at once leaves each file to be copied in its turn.
      Result<std::unique_ptr<db::Recordset>> rs = OpenQuery(*ctx.dbSource, step.source);
      if (rs.ok()) ahead = std::move(*rs);
    }
    // The file is the row's once the row is written, before the row's audit line; it was copied while the
    // rows before it were written. A row not written leaves no file: the copy is taken back.
    t.after_write = [&ctx, &copies, &ahead, file_column](db::Recordset& row, RowGroup& group) -> Status {
      std::string name;
      CIMPORT_RETURN_IF_ERROR(ValueText(row, file_column, &name));
      for (std::string later; ahead != nullptr && !ahead->Eof() && copies.WantsMore();) {
        // A row whose name cannot be read ahead ends the reading ahead; the step meets it in its turn.
        if (!ValueText(*ahead, file_column, &later).ok()) {
          ahead.reset();
          break;
        }
        copies.Ask(later);
        if (!ahead->MoveNext().ok()) ahead.reset();
      }
      PlacedFile placed;
      CIMPORT_RETURN_IF_ERROR(copies.Take(name, &placed));
      group.FilePlaced(*ctx.fs, placed);
      if (std::string note = NotReadLine(placed); !note.empty()) group.Note(note);
      return Status::OK();
    };
    t.after_rows = [&copies, &ahead]() {
      ahead.reset();
      return copies.Abandon();
    };
    t.audit_line = [procedure, file_column](db::Recordset& walked, db::Recordset&,
                                            std::string* line) -> Status {
      std::string name;
      CIMPORT_RETURN_IF_ERROR(ValueText(walked, file_column, &name));
      *line = procedure + ": " + name + " Transfered";
      return Status::OK();
    };
    return Status::OK();
  };
  return RunTableStep(ctx, step);
}

}  // namespace

Status Docindx(context::RunContext& ctx) { return TransferIndex(ctx, kDocuments); }
Status PhotoIndex(context::RunContext& ctx) { return TransferIndex(ctx, kPhotos); }

}  // namespace cimport::transfer

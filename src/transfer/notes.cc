#include "transfer/notes.h"

#include "transfer/document_folders.h"
#include "transfer/file_copy.h"
#include "transfer/get_name.h"
#include "transfer/row_loop.h"

namespace cimport::transfer {

Status Notes(context::RunContext& ctx) {
  return RunTrapped(ctx, nullptr, "Notes Function Complete and Exit", [&](bool& result) -> Status {
    context::AuditLog& audit = *ctx.audit;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function entered "));
    ctx.op->Progress("Getting Source Recordset", false);
    Query source{"Select compref from complain where ucase(account) = ucase(?)",
                 {db::Value::Text(ctx.op->SourceAccount())}};
    auto rsSource = OpenQuery(*ctx.dbSource, source);
    if (!rsSource.ok()) return rsSource.status();
    db::Recordset& rs = **rsSource;
    if (rs.RecordCount() == 0) {
      CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function Exit -  No Records"));
      result = true;
      return Status::OK();
    }
    CIMPORT_RETURN_IF_ERROR(rs.MoveFirst());
    long total = CountForProgress(*ctx.dbSource, source), done = 0;
    std::string ref, name;
    for (; !rs.Eof();) {
      CIMPORT_RETURN_IF_ERROR(CheckStop(ctx));
      CIMPORT_RETURN_IF_ERROR(ValueText(rs, 0, &ref));
      ctx.current_row = ref;
      ctx.op->Progress("Transfering Notes Record: " + ref, true);
      ctx.op->RowProgress(done++, total);
      CIMPORT_RETURN_IF_ERROR(Get_Name(ref, &name));
      PlacedFile placed;
      CIMPORT_RETURN_IF_ERROR(CopyNamedFile(ctx, kNotesFolder, name, &placed));
      if (std::string note = NotReadLine(placed); !note.empty()) CIMPORT_RETURN_IF_ERROR(audit.Write(note));
      CIMPORT_RETURN_IF_ERROR(audit.Write(" Notes: " + ref + " Transfered"));
      CIMPORT_RETURN_IF_ERROR(rs.MoveNext());
    }
    ctx.op->RowProgress(done, total);
    result = true;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function Complete and Exit"));
    rs.Close();
    return Status::OK();
  });
}

}  // namespace cimport::transfer

/*
 * Readies both databases before rows are copied; the target is changed first, so a failure there
 * leaves the source's tables untouched.
 */
#include "transfer/table_preparation.h"

namespace cimport::transfer {

Status cSetSea2(context::RunContext& ctx) {
  Status s = ctx.dbTarget->tableDefs().SetAllowZeroLength("cSetSea2", "Tagger", true);
  if (!s.ok()) return s.WithMessage("The target database cannot be prepared: " + s.message());

  db::TableDefs& defs = ctx.dbSource->tableDefs();
  s = defs.Refresh();
  int count = defs.Count();
  for (int i = 0; s.ok() && i < count; ++i) {
    if (defs.Name(i) == "AccountTransfer") {
      s = defs.Delete("AccountTransfer");
      // Stop at once: the count was taken before the deletion, so going on could index past the
      // end.
      break;
    }
  }
  if (s.ok()) {
    db::TableDef table{"AccountTransfer", {}};
    table.CreateField("Paragraph", db::kTextField);
    s = defs.Append(table);
  }
  if (!s.ok()) {
    return s.WithMessage("The temporary table AccountTransfer of the source database cannot be made: " +
                         s.message());
  }
  return Status::OK();
}

}  // namespace cimport::transfer

#pragma once

#include <string>

#include "context/run_context.h"
#include "transfer/row_loop.h"
#include "transfer/step_frame.h"

namespace cimport::transfer {

// Copies into the target the standard paragraphs (Stanpara rows) that the source account's letters name. The
// names are first gathered into the source's AccountTransfer table, which the run's preparation made empty.
Status StandardPara(context::RunContext& ctx);

// Appends to AccountTransfer the paragraph names of the twelve slots of the source account's letters, slot by
// slot.
Status Populate_Temp_table(context::RunContext& ctx, RowGroup& group);

// Appends the first column of every row `sql` selects in the source to AccountTransfer.
Status goTable(context::RunContext& ctx, RowGroup& group, const Query& sql);

}  // namespace cimport::transfer

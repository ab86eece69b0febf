#pragma once

#include "context/run_context.h"
#include "util/status.h"

namespace cimport::transfer {

// Prepares a run: the target's cSetSea2.Tagger is made to accept the empty text, and the source's
// AccountTransfer table is dropped when it exists and created again, empty, with its one text column
// Paragraph. An error names the database and what could not be done; the run must not go on after it.
Status cSetSea2(context::RunContext& ctx);

}  // namespace cimport::transfer

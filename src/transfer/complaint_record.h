#pragma once

#include "context/run_context.h"

namespace cimport::transfer {

// Copies every complaint of the source account, in ascending order of compRef, into the target account,
// keeping each complaint's reference. True when all were written or the account has none.
Status ComplaintRecord(context::RunContext& ctx);

}  // namespace cimport::transfer

#pragma once

#include "context/run_context.h"

namespace cimport::run {

// Makes sure the target account box's account exists as an active account of the target, and sets the stamps
// of the run (CretDate, LUseDate, LastUser). Finds an active row (nothing written), revives a deleted one, or
// creates the account from the source account's row (columns from ordinal 5 copied by position; one that
// cannot be copied is skipped). The error why, after the audit lines "Error Occured: " + why and "NewAccount
// Function Exit", when the source account has no row or the target row cannot be found, revived or written.
Status NewAccount(context::RunContext& ctx);

}  // namespace cimport::run

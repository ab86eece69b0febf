#pragma once

#include "context/run_context.h"

namespace cimport::transfer {

// Makes the target hold the status row of every status code that the source account's complaints use: each
// code's row is copied from the source, added when the target lacks it and overwritten when it has it. True
// on success.
Status StatusCodes(context::RunContext& ctx);

}  // namespace cimport::transfer

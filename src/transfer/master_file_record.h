#pragma once

#include <string>

#include "context/run_context.h"

namespace cimport::transfer {

// Copies the source account's rows of the lookup table `TableName` into the target account; `FieldKey` is the
// ordinal of the key column. True when every row was written or the account has none in the table.
Status MasterFileRecord(context::RunContext& ctx, const std::string& TableName, int FieldKey);

}  // namespace cimport::transfer

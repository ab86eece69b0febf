#pragma once

#include "context/run_context.h"

namespace cimport::transfer {

// Copy the source account's document (Docindx) or photo (PhotoIndx) index rows into the target account, and
// each indexed file from the source's ScanDocs or Photos folder into the target's. True on success.
Status Docindx(context::RunContext& ctx);
Status PhotoIndex(context::RunContext& ctx);

}  // namespace cimport::transfer

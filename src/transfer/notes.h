#pragma once

#include "context/run_context.h"

namespace cimport::transfer {

// Copies the note file of every complaint of the source account from the source's Notes folder to the
// target's, under the name Get_Name builds from the complaint's reference. Writes to neither database. True
// on success.
Status Notes(context::RunContext& ctx);

}  // namespace cimport::transfer

#pragma once

#include <string>

#include "context/audit_log.h"
#include "context/operator.h"
#include "db/database.h"
#include "run/opening.h"
#include "util/clock.h"
#include "util/file_system.h"

namespace cimport::run {

// How a run ended.
enum class RunOutcome {
  kCompleted,   // every step succeeded: "Import Completed"
  kDeclined,    // a confirmation was answered No; nothing was done
  kNotStarted,  // no databases open, or an empty account or user text; nothing was done
  kCancelled,   // the preparation, the audit file or a step failed; what was written before stays
  kStopped,     // the operator asked the run to stop; what was committed before the stop stays
};

// What a run needs of the machine. Not owned; each must outlive the run.
struct RunServices {
  FileSystem* fs = nullptr;
  Clock* clock = nullptr;
  context::DateTimeFormat* format = nullptr;
};

// The handler of "Go Ahead and Import": asks the two confirmations, prepares the run's tables, opens the
// audit file beside the source database and runs every step in its fixed order, ending at the first step that
// fails.
//
// `op.StopRequested()` is asked before every step (and, by the steps, before every row). Once it is true the
// run ends as stopped: the rows committed so far and their audit lines stay, the step under way writes its
// closing line, and the audit file gets "Import Stopped by the context::Operator" and is closed. A stop
// before the audit file is open ends with the message only, nothing written.
//
// With `confirmations` kAnswered the two questions are not asked again: the front end asked them through
// AskToProceed, before the opening, and both were answered Yes.
enum class Confirmations { kAsk, kAnswered };
RunOutcome cmdImport(const OpenedPair& open, context::Operator& op, const RunServices& services,
                     Confirmations confirmations = Confirmations::kAsk);

// The run's two confirmations, asked in order as cmdImport asks them: kCompleted once both are answered Yes,
// kDeclined at a No, kStopped (its message shown) when a stop is asked for or cuts an answer short. The
// command line asks them so before its opening, so that a run answered No leaves no backup.
RunOutcome AskToProceed(context::Operator& op);

}  // namespace cimport::run
